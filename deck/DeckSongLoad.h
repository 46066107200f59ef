#pragma once

// The deck's background song load: its job and the hand-over of its result
// to the message thread. Used by StandaloneDeck only.
#include "deck/StandaloneDeck.h"

#include <juce_events/juce_events.h>

#include <optional>

namespace brimza
{
// One load, built off the message thread in two steps: first what makes the
// song playable (its reader, identity and buffered start), then what the
// analysis brings (overview, lead-in, tempo, grid, cover art).
class StandaloneDeck::SongLoadJob : public juce::Thread
{
public:
    SongLoadJob (StandaloneDeck& d, const juce::File& f, std::function<void (const SongLoadOutcome&)> callback,
                 SongLoadOptions o, juce::uint32 n)
        : juce::Thread ("BrimzaPlug song load"), deck (d), file (f), done (std::move (callback)), options (std::move (o)),
          number (n), channels (d.preparedChannels)
    {
    }

    ~SongLoadJob() override
    {
        signalThreadShouldExit();
        stopThread (-1); // an analysis step cannot be interrupted; it ends by itself
        // The read-ahead leaves its thread before its reader goes.
        feed.reset();
        readAhead.reset();
        readerSource.reset();
    }

    void run() override;

    StandaloneDeck& deck;
    const juce::File file;
    std::function<void (const SongLoadOutcome&)> done;
    SongLoadOptions options;
    const juce::uint32 number;
    const int channels;

    std::atomic<int> stage { (int) LoadProgress::Stage::decoding };
    std::atomic<float> fraction { 0.0f };
    // Set once the playable part (or the error) is ready, then once all is.
    std::atomic<bool> playable { false }, finished { false };

    // The playable part, read by the message thread once `playable` is set.
    juce::String error;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<ReadAheadSource> readAhead;
    DeckTransport::PreparedFeed feed;
    double sampleRate = 0.0, tagBpm = 0.0;
    juce::String identity;

    // The analysis, read by the message thread once `finished` is set; the
    // overview and lead-in already with the playable part when the options
    // ask for the lead-in first (overviewFirst).
    std::unique_ptr<Overview> overview;
    bool overviewFirst = false;
    double leadIn = 0.0, bpm = 120.0, beatOffset = 0.0;
    juce::Image artwork;
    bool analysed = false;

    // Message thread: the song generation its playable part was installed
    // as; its analysis only applies while that song is still the deck's.
    juce::uint32 installedAs = 0;
    // Message thread: until when the old song may fade before the swap.
    juce::uint32 fadeDeadline = 0;

private:
    void work();
    // The overview and the lead-in from the analysis reader; false when the
    // load was abandoned meanwhile.
    bool findOverview();
    std::unique_ptr<juce::AudioFormatReader> analysisReader;
};

// One file for a sample slot or a tag, opened and analysed off the message
// thread.
class StandaloneDeck::PlayerLoadJob : public juce::Thread
{
public:
    // For sample slot `s`. `tempo` > 0: a bank's file reopened with the tempo
    // its table keeps, not analysed; its table is not written.
    PlayerLoadJob (StandaloneDeck& d, int s, int b, const juce::File& f, std::function<void (bool)> callback,
                   double tempo = 0.0)
        : PlayerLoadJob (d, s, b, -1, f, std::move (callback), tempo)
    {
    }

    // For tag `t`, with its overview; `keptTrim`, when given, is the trim it
    // takes once loaded (kept inside the file), else it plays whole.
    static std::unique_ptr<PlayerLoadJob> forTag (StandaloneDeck& d, int t, const juce::File& f,
                                                  std::function<void (bool)> callback, std::optional<TagTrim> keptTrim)
    {
        std::unique_ptr<PlayerLoadJob> job (new PlayerLoadJob (d, -1, -1, t, f, std::move (callback), 0.0));
        job->trim = keptTrim;
        return job;
    }

    ~PlayerLoadJob() override
    {
        signalThreadShouldExit();
        stopThread (-1);
        feed.reset();
        readAhead.reset();
        readerSource.reset();
    }

    void run() override;
    bool isTag() const noexcept { return tag >= 0; }
    Player& target() const noexcept { return isTag() ? deck.tags[(size_t) tag] : deck.samples[(size_t) slot]; }

    StandaloneDeck& deck;
    const int slot, bank; // the bank that was active when the file was chosen; -1 for a tag
    const int tag;        // -1 for a sample slot
    const juce::File file;
    std::function<void (bool)> done;
    const int channels;
    const bool reload;
    std::optional<TagTrim> trim; // a tag's
    std::atomic<bool> finished { false };

    // Read by the message thread once `finished` is set. `error` is the
    // reason alone ("the file is empty").
    juce::String error;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<ReadAheadSource> readAhead;
    DeckTransport::PreparedFeed feed;
    std::unique_ptr<Overview> overview; // a tag's
    double sampleRate = 0.0, bpm = 120.0, beatOffset = 0.0;
    juce::uint32 fadeDeadline = 0; // message thread

private:
    PlayerLoadJob (StandaloneDeck& d, int s, int b, int t, const juce::File& f, std::function<void (bool)> callback,
                   double tempo)
        : juce::Thread (t >= 0 ? "BrimzaPlug tag load" : "BrimzaPlug sample load"), deck (d), slot (s), bank (b), tag (t),
          file (f), done (std::move (callback)), channels (d.preparedChannels), reload (tempo > 0.0)
    {
        if (reload)
            bpm = tempo;
    }
};

// Brings finished steps of loads to the message thread, and comes back while
// the playing song fades out before the new one takes its place.
class StandaloneDeck::SongLoadInstaller : public juce::AsyncUpdater, private juce::Timer
{
public:
    explicit SongLoadInstaller (StandaloneDeck& d) : deck (d) {}
    ~SongLoadInstaller() override
    {
        stopTimer();
        cancelPendingUpdate();
    }

    void handleAsyncUpdate() override { deck.advanceSongLoads(); }
    void comeBackSoon() { startTimer (2); }

private:
    void timerCallback() override
    {
        stopTimer();
        deck.advanceSongLoads();
    }

    StandaloneDeck& deck;
};

} // namespace brimza
