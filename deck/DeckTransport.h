#pragma once

#include "deck/DeckResampler.h"
#include "deck/ReadAheadSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace brimza
{
// Plays one of the deck's positionable sources (in practice its read-ahead
// source): start, stop, position, and the correction of the file's sample
// rate to the device's. Calls and meanings follow the framework's transport
// source, which the deck used before; this one exists because that one takes
// its lock in every audio callback and on every position read, so a message
// thread holding it (a stop, a seek, a position poll) made the audio thread
// wait.
//
// Here the play state is one atomic word, the source is an atomic pointer
// whose replacement waits (on the replacing thread) until no call is using
// the old one, and positions go straight to the source, whose own seeks are
// lock-free hand-overs. The audio side takes no lock and allocates nothing.
//
// stop() fades the next block out and, like the framework's, waits (up to a
// second) for the audio thread to have played that block, so that a caller may
// reposition at once without the old position being heard; the audio thread
// itself stops with stopFromAudioThread(), which does not wait.
class DeckTransport : public juce::PositionableAudioSource
{

public:
    DeckTransport() = default;
    ~DeckTransport() override;

    // Plays `source` (not owned; nullptr: none), correcting its sample rate
    // when `sourceSampleRate` is above 0. Stops the transport and rewinds the
    // new source. The read-ahead arguments of the framework's transport are
    // not supported (the deck reads ahead itself): pass 0 and nullptr.
    void setSource (juce::PositionableAudioSource* source, int readAheadSize = 0,
                    juce::TimeSliceThread* readAheadThread = nullptr, double sourceSampleRate = 0.0,
                    int maxNumChannels = 2);

    // What setSource installs, built and prepared ahead: a loader prepares it
    // on its own thread (any thread, while the transport's device set-up
    // does not change) so that installing it with setPreparedSource is a
    // pointer swap. Opaque outside the transport.
    struct Feed;
    struct FeedDeleter
    {
        void operator() (Feed*) const;
    };
    using PreparedFeed = std::unique_ptr<Feed, FeedDeleter>;
    PreparedFeed prepareSource (juce::PositionableAudioSource* source, double sourceSampleRate, int maxNumChannels = 2) const;
    // Control thread: stops the transport and plays `prepared` (null: nothing).
    void setPreparedSource (PreparedFeed prepared);

    void start();
    void stop();
    // Asks for the fading stop that stop() waits for, without waiting; a
    // caller stopping several transports asks each, then waits once with
    // waitUntilStopped.
    void requestStop() noexcept;
    void waitUntilStopped() const;
    // Audio thread: stops at once, without the fade and without waiting.
    void stopFromAudioThread() noexcept;
    // Audio thread: completes a stop() that no rendered block has completed
    // (for players the block does not pull while they are not playing).
    void settleStop() noexcept;
    bool isPlaying() const noexcept { return state.load() == playing; }
    // A stop() is waiting for the audio thread to play its fading block.
    bool isStopping() const noexcept { return state.load() == stopping; }

    // Seconds at the device rate; setPosition does nothing while the
    // transport has no device rate.
    void setPosition (double seconds);
    double getCurrentPosition() const;
    double getLengthInSeconds() const;
    bool hasStreamFinished() const;

    // Samples at the device rate.
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Samples of the fade-out a stop() plays.
    static constexpr int fadeOutSamples = 256;

private:
    enum State
    {
        stopped,
        playing,
        stopping // stop() asked, the fading block not yet played
    };


    // Marks a call that uses the feed, so that setSource can wait it out.
    struct FeedUse
    {
        explicit FeedUse (const DeckTransport& t) noexcept : owner (t) { owner.users.fetch_add (1); }
        ~FeedUse() { owner.users.fetch_sub (1); }
        Feed* get() const noexcept { return owner.feed.load(); }
        const DeckTransport& owner;
    };

    double sourceToDevice (const Feed& f) const noexcept;
    void prepareFeed (Feed& f) const;

    std::atomic<Feed*> feed { nullptr };
    PreparedFeed ownedFeed; // the control thread's handle on `feed`
    mutable std::atomic<int> users { 0 };
    std::atomic<int> state { stopped };
    std::atomic<double> deviceRate { 0.0 };
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> prepared { false };
    const Feed* lastPulled = nullptr; // audio thread: the feed the previous block played, if it played

    JUCE_DECLARE_NON_COPYABLE (DeckTransport)
};
} // namespace brimza
