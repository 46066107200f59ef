#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace brimza
{
// Plays a positionable source through a ring of audio decoded ahead of the
// play position on a background time-slice thread, so the audio thread never
// decodes a file.
//
// The audio thread never waits for the background thread: the background
// decodes into a scratch buffer of its own without holding anything the audio
// thread takes, copies the result into a part of the ring the audio thread
// cannot be reading (outside the published valid range), and only then
// publishes the new valid range under a spin lock held for a few
// assignments. The audio thread only tries that lock, a bounded number of
// times; in the rare block in which every try fails it outputs silence
// (counted by getMissedBlocks()).
// Samples not yet buffered (after a seek, before the first fill) are silence.
//
// Seeks only store the new position: the background thread polls for work
// every couple of milliseconds rather than being woken, because waking it
// would take a lock on the seeking (possibly audio) thread.
//
// Threads: construct, prepare, release and destroy on one control thread
// while no audio thread pulls this source; getNextAudioBlock and the position
// calls are safe from the audio thread. The wrapped source must outlive this
// object; the destructor (and releaseResources) take this source off the
// thread, waiting for a decode in progress to finish.
class ReadAheadSource : public juce::PositionableAudioSource, private juce::TimeSliceClient
{
public:
    static constexpr int maxChunk = 2048;      // samples decoded per background call at most
    static constexpr int idlePollMs = 2;       // background poll interval when the ring is full
    static constexpr int prefillTimeoutMs = 2000;
    static constexpr int tryLockAttempts = 64; // on the audio thread, before a block is given up

    ReadAheadSource (juce::PositionableAudioSource* source, juce::TimeSliceThread& thread, int bufferSamples,
                     int numChannels);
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

    // Blocks the audio thread filled with silence because the background
    // thread was publishing at that very moment.
    int getMissedBlocks() const { return missedBlocks.load(); }
    // Samples buffered from the play position onwards (0 when it lies outside
    // the buffered range).
    int getBufferedAhead() const;

private:
    int useTimeSlice() override;
    bool readNextChunk();
    void decodeInto (juce::int64 start, int length);

    juce::PositionableAudioSource* const source;
    juce::TimeSliceThread& thread;
    const int samplesToBuffer;
    const int numChannels;

    juce::AudioBuffer<float> ring;    // read by the audio thread only within [validStart, validEnd)
    juce::AudioBuffer<float> scratch; // background thread only

    // Guards validStart/validEnd, and the audio thread holds it while copying
    // out of the ring so the background never shrinks the range under a copy.
    mutable juce::SpinLock rangeLock;
    juce::int64 validStart = 0, validEnd = 0;
    // The ring's channels and length as the audio thread sees them; changed
    // only while this source is off the thread and not being pulled.
    float* const* ringChannels = nullptr;
    int ringSize = 0;

    std::atomic<juce::int64> nextPlayPos { 0 };
    std::atomic<int> missedBlocks { 0 };
    bool wasLooping = false; // background thread only
    bool prepared = false;
    double preparedRate = 0.0;
};
} // namespace brimza
