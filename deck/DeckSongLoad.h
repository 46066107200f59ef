#pragma once

// The deck's background song load: its job and the hand-over of its result
// to the message thread. Used by StandaloneDeck only.
#include "deck/StandaloneDeck.h"

#include <juce_events/juce_events.h>

namespace brimza
{
// One load: everything the song player needs, built off the message thread.
class StandaloneDeck::SongLoadJob : public juce::Thread
{
public:
    SongLoadJob (StandaloneDeck& d, const juce::File& f, std::function<void (const SongLoadOutcome&)> callback)
        : juce::Thread ("BrimzaPlug song load"), deck (d), file (f), done (std::move (callback)),
          channels (d.preparedChannels)
    {
    }

    ~SongLoadJob() override
    {
        signalThreadShouldExit();
        stopThread (-1); // an analysis cannot be interrupted; it ends by itself
        // The read-ahead leaves its thread before its reader goes.
        feed.reset();
        readAhead.reset();
        readerSource.reset();
    }

    void run() override;

    StandaloneDeck& deck;
    const juce::File file;
    std::function<void (const SongLoadOutcome&)> done;
    const int channels;

    std::atomic<int> stage { (int) LoadProgress::Stage::decoding };
    std::atomic<float> fraction { 0.0f };
    std::atomic<bool> finished { false };

    // Results, read by the message thread once `finished` is set.
    juce::String error;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<ReadAheadSource> readAhead;
    DeckTransport::PreparedFeed feed;
    std::unique_ptr<Overview> overview;
    double leadIn = 0.0, sampleRate = 0.0, bpm = 120.0, beatOffset = 0.0;
    juce::Image artwork;
    juce::String identity;

private:
    void work();
};

// Brings finished loads to the message thread.
class StandaloneDeck::SongLoadInstaller : public juce::AsyncUpdater
{
public:
    explicit SongLoadInstaller (StandaloneDeck& d) : deck (d) {}
    ~SongLoadInstaller() override { cancelPendingUpdate(); }

    void handleAsyncUpdate() override
    {
        deck.retireFinishedLoads();
        if (deck.songLoad != nullptr && deck.songLoad->finished.load())
        {
            auto job = std::move (deck.songLoad);
            deck.installLoadedSong (*job);
        }
    }

private:
    StandaloneDeck& deck;
};

} // namespace brimza
