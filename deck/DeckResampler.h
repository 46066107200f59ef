#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

namespace brimza
{
// A variable-ratio resampling stage for the deck's players: pulls its input
// source and plays it `ratio` times faster (input samples per output sample).
//
// Written here rather than taken from the framework because the framework's
// resampling source guards its ratio with a lock that its audio callback
// takes every block. Here the ratio and the flush request are atomics that
// any thread may set; the audio side takes no lock and allocates nothing.
// The interpolation itself is the framework's 4-point Lagrange interpolator,
// with a second-order low-pass in front of it whenever the stage shrinks
// (ratio above 1), so that a pitched-up or high-rate file does not alias.
// At a ratio of exactly 1 the input passes straight through.
//
// Threads: construct, prepare and release on a control thread while no audio
// thread pulls the stage; getNextAudioBlock on one audio thread at a time.
class DeckResampler : public juce::AudioSource
{
public:
    // `maxRatio` is the highest ratio its buffers are sized for at prepare
    // time; a higher ratio still works, in smaller steps.
    DeckResampler (juce::AudioSource* input, int numChannels, double maxRatio = 1.0);

    void setResamplingRatio (double inputSamplesPerOutputSample) noexcept;
    double getResamplingRatio() const noexcept { return ratio.load(); }
    void setMaximumRatio (double maxRatio) noexcept;

    // Any thread: the next block starts afresh, forgetting what was pulled
    // ahead (a seek of the input must not play its old samples).
    void flushBuffers() noexcept { flushRequest.store (true); }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    int getNumChannels() const noexcept { return numChannels; }

private:
    struct Biquad
    {
        float v1 = 0.0f, v2 = 0.0f;
    };

    void reset() noexcept;
    void lowPass (int start, int count, double forRatio) noexcept;
    void resampleChunk (const juce::AudioSourceChannelInfo& info, int offset, int count, double forRatio) noexcept;

    juce::AudioSource* const input;
    const int numChannels;
    double maximumRatio = 1.0;

    std::atomic<double> ratio { 1.0 };
    std::atomic<bool> flushRequest { false };

    // Audio side only (sized by prepareToPlay).
    juce::AudioBuffer<float> pulled; // input pulled ahead, `held` samples from the front
    juce::AudioBuffer<float> spill;  // output of channels the caller's buffer lacks
    int held = 0;
    bool passingThrough = true;
    std::vector<juce::LagrangeInterpolator> interpolators;
    std::vector<Biquad> filters;
    double filterRatio = 0.0;
    juce::IIRCoefficients filterCoefficients;

    JUCE_DECLARE_NON_COPYABLE (DeckResampler)
};
} // namespace brimza
