#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace brimza
{
// A two-minute ring of the engine's input. Written and read only on the audio
// thread (the views and the pad actions read the two counters). Every index
// handed to it may be negative or beyond the ring: it wraps. Only samples
// that were recorded since the last clear() are ever read back; everything
// else reads as silence, so forgetting the recording costs nothing on the
// audio thread.
class PerformanceRecorder
{
public:
    static constexpr double lengthSeconds = 120.0;

    // Sizes the ring for the rate and channel count (storage is kept when the
    // size is unchanged), zeroes it and forgets what was recorded.
    void prepare (double sampleRate, int numChannels);

    // Forgets the recording; the ring keeps its storage.
    void clear() noexcept;

    // Appends the first numSamples samples of the block.
    void record (const juce::AudioBuffer<float>& block, int numSamples) noexcept;

    // Copies `count` samples (all that is left after destStart when count is
    // negative or too large) of the `length`-sample segment that starts at
    // ring index `start`, beginning `phase` samples into it and wrapping back
    // to its first sample after its last.
    void readLoopedAbsolute (int start, int length, int phase, juce::AudioBuffer<float>& dest, int destStart, int count) const noexcept;

    // One recorded sample; silence for an index that holds no recording.
    float sampleAt (int channel, juce::int64 index) const noexcept;

    // Linear interpolation between the two recorded neighbours of `position`.
    float readInterpolated (int channel, double position) const noexcept;

    // Ring index of the oldest recorded sample.
    int oldestIndex() const noexcept;

    int wrap (juce::int64 index) const noexcept;
    int getLength() const noexcept { return length; }
    int getNumChannels() const noexcept { return buffer.getNumChannels(); }

    juce::AudioBuffer<float> buffer;
    std::atomic<int> writePosition { 0 };
    std::atomic<int> recordedSamples { 0 };
    double sampleRate = 44100.0;

private:
    bool isRecorded (int ringIndex) const noexcept;

    int length = 0;
};
} // namespace brimza
