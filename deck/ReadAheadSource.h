#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace brimza
{
// Plays a positionable source through a ring of audio decoded ahead of the
// play position on a background time-slice thread, so the audio thread never
// decodes a file.
//
// Neither side ever waits for the other on the audio side: the audio thread
// takes no lock, not even a spin lock. The buffered range is published as
// one atomic word (start and length packed together); the background decodes
// into a scratch buffer of its own, and before it overwrites ring slots that
// the published range still covers it first publishes a range without them
// and then waits for a copy the audio thread may have begun before that to
// end (the `reading` flag). The background may wait for the audio thread,
// never the other way round.
//
// Seeks are a one-word hand-over: any thread stores the target, and the
// background decodes the first samples from there into a landing buffer of
// their own, published like the ring, while the ring goes on holding what
// follows the current play position. The audio thread takes a seek at the
// first pull that finds its target buffered; until then (a few milliseconds,
// a block or two at most unless the decode stalls) it plays on from where it
// was, and it lands as far past the target as it played on, so that players
// seeked together stay together. A jump outside the buffered audio is thus
// heard late by at most that, never as a silent block. A paused player that
// is positioned and then started finds its audio waiting in the landing.
// Samples not buffered play as silence; those inside the file are counted
// (getDropouts(), getSeekGaps()).
//
// Cue starts: given a set of song times (PrerollTimes, written by any
// thread), the background also keeps the first samples from each of them
// decoded in a slot of its own. A seek whose target a slot holds is taken
// by the very next pull, from its exact sample, and the ring goes on from
// where the slot ends. Slots are sized when the source is prepared and
// rewritten only by the background, published and guarded like the landing;
// one that the play position is still inside is not rewritten until the ring
// has caught up.
//
// Threads: construct, prepare, release and destroy on one control thread
// while no audio thread pulls this source; getNextAudioBlock, the position
// calls and the counters are safe from any thread, getNextAudioBlock from one
// at a time. The wrapped source must outlive this object; the destructor (and
// releaseResources) take this source off the thread, waiting for a decode in
// progress to finish.
class ReadAheadSource : public juce::PositionableAudioSource, private juce::TimeSliceClient
{
public:
    static constexpr int maxChunk = 2048;  // samples decoded per background call at most
    static constexpr int idlePollMs = 2;   // background poll interval when the ring is full
    static constexpr int prefillTimeoutMs = 2000;
    static constexpr int landingSamples = 16384; // decoded from a seek's target before the audio thread takes it
    // How long a seek whose target is not yet buffered may play on from the
    // old position; then it lands anyway, short of audio.
    static constexpr int maxSeekWaitSamples = 8192;

    // Samples a cue start slot keeps decoded before and from its time. The
    // margin before it absorbs the rounding of seconds to positions.
    static constexpr int prerollMargin = 256;

    // Blocks short of audio (see getDropouts and getSeekGaps), and seeks
    // taken at once from a cue start slot. A source also adds them to the
    // `sharedCounts` it is given: an owner's totals that outlive its sources.
    struct Counts
    {
        std::atomic<int> dropouts { 0 }, seekGaps { 0 }, prerolledSeeks { 0 };
    };

    // The song times, in seconds, whose first samples are kept decoded; a
    // negative (or not finite) time is none. Owned by whoever sets them, and
    // read by every source that is given it, each at its own sample rate.
    struct PrerollTimes
    {
        static constexpr int count = 10; // the nine cues and the loop start
        PrerollTimes()
        {
            for (auto& t : seconds)
                t.store (-1.0);
        }
        std::array<std::atomic<double>, count> seconds;
    };

    ReadAheadSource (juce::PositionableAudioSource* source, juce::TimeSliceThread& thread, int bufferSamples,
                     int numChannels, Counts* sharedCounts = nullptr);

    // Keeps the starts of `times` decoded, `slotSamples` source samples each
    // (from prerollMargin before the time), at `sourceSampleRate`. Call
    // before prepareToPlay, on the control thread; `times` must outlive this.
    void setPrerollTimes (const PrerollTimes* times, double sourceSampleRate, int slotSamples);
    ~ReadAheadSource() override;

    // Allocates the ring and the scratch buffer, registers on the thread and
    // waits (up to prefillTimeoutMs) until a quarter second, or half the ring,
    // is buffered from the current position.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool shouldLoop) override;

    // The pulling thread's next block takes a pending seek even when its
    // target is not buffered yet, rather than playing on: for a player that
    // starts, where what it played last is no longer heard.
    void takeNextSeekAtOnce() noexcept { seekAtOnce = true; }

    // Blocks that played silence, for lack of buffered audio, where the file
    // had audio, while playing on after the first whole block since the last
    // seek: the read-ahead fell behind.
    int getDropouts() const { return counts.dropouts.load(); }
    // Blocks after a seek, up to its first whole block, that were not
    // (wholly) buffered yet: the seek's latency.
    int getSeekGaps() const { return counts.seekGaps.load(); }
    int getPrerolledSeeks() const { return counts.prerolledSeeks.load(); }
    // Samples buffered, in the ring, the landing or a cue start slot, from
    // the position the next block plays (a pending seek's target) onwards; 0
    // when none is.
    int getBufferedAhead() const;
    // True when a cue start slot is wholly decoded and holds a block of
    // `blockSamples` from `seconds` on (at this source's rate), so a jump
    // there lands at once and plays on until the ring has caught up.
    bool isPrerolled (double seconds, int blockSamples) const;

private:
    // The buffered range [start, start + length) in one word, so that the
    // audio thread never sees the start of one range with the end of another.
    static constexpr int lengthBits = 24;
    static std::uint64_t pack (juce::int64 start, juce::int64 length) noexcept
    {
        return ((std::uint64_t) start << lengthBits) | (std::uint64_t) length;
    }
    static juce::int64 startOf (std::uint64_t range) noexcept { return (juce::int64) (range >> lengthBits); }
    static juce::int64 endOf (std::uint64_t range) noexcept
    {
        return startOf (range) + (juce::int64) (range & ((1u << lengthBits) - 1));
    }

    static constexpr juce::int64 noSeek = -1;

    int useTimeSlice() override;
    bool readNextChunk();
    bool fillLanding();
    void copyRange (std::uint64_t buffered, const float* const* channels, int size, juce::int64 pos,
                    const juce::AudioSourceChannelInfo& info, bool& covered) const;
    // The published ranges, read once per pull so that a decision and the
    // copy it leads to see the same ones.
    struct Ranges
    {
        std::uint64_t ring = 0, landing = 0;
        std::array<std::uint64_t, PrerollTimes::count> slots {};
        bool holds (juce::int64 position) const noexcept;
        // Samples from `position` on that one run of these ranges covers.
        juce::int64 coveredFrom (juce::int64 position) const noexcept;
    };
    Ranges loadRanges() const noexcept;
    bool isBuffered (const Ranges& r, juce::int64 position, int count) const;
    bool inPrerollSlot (const Ranges& r, juce::int64 position, int count) const noexcept;
    bool fillPreroll();
    juce::int64 prerollStartFor (int slot) const;
    void publish (juce::int64 start, juce::int64 end);
    void waitForReaderToLeave() const;
    void decodeScratch (juce::int64 start, int length);
    void decodeInto (juce::int64 start, int length);
    juce::int64 wantedPosition() const;
    bool hasAudioAt (juce::int64 position) const;

    juce::PositionableAudioSource* const source;
    juce::TimeSliceThread& thread;
    const int samplesToBuffer;
    const int numChannels;

    juce::AudioBuffer<float> ring;    // read by the audio thread only within the published range
    juce::AudioBuffer<float> scratch; // background thread only
    juce::AudioBuffer<float> landing; // a seek target's first samples, from its slot 0 on

    std::atomic<std::uint64_t> range { 0 };
    std::atomic<std::uint64_t> landingRange { 0 }; // what `landing` holds, packed like `range`
    std::atomic<bool> reading { false }; // the audio thread is copying out of the ring or the landing
    // The ring's channels and length as the audio thread sees them; changed
    // only while this source is off the thread and not being pulled.
    float* const* ringChannels = nullptr;
    int ringSize = 0;
    float* const* landingChannels = nullptr;
    int landingSize = 0;

    std::atomic<juce::int64> playPosition { 0 }; // written by the pulling thread only
    std::atomic<juce::int64> pendingSeek { noSeek };
    std::atomic<bool> looping { false };

    // Cue start slots: `prerollChannels[i]` written by the background only,
    // read by the audio thread within `prerollRange[i]`.
    const PrerollTimes* prerollTimes = nullptr;
    double prerollRate = 0.0;
    int prerollSize = 0;
    int prerollSlots = 0; // slots allocated by prepareToPlay
    std::array<juce::AudioBuffer<float>, PrerollTimes::count> prerollBuffers;
    std::array<float* const*, PrerollTimes::count> prerollChannels {};
    std::array<std::atomic<std::uint64_t>, PrerollTimes::count> prerollRange {};

    Counts counts;
    Counts* const sharedCounts;
    bool wasLooping = false;   // background thread only
    bool awaitingSeek = false; // pulling thread only
    juce::int64 heldSeek = noSeek; // pulling thread only: the seek it plays on past, and for how long
    juce::int64 heldFor = 0;
    bool seekAtOnce = false; // pulling thread only
    bool prepared = false;
    double preparedRate = 0.0;
};
} // namespace brimza
