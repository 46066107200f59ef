#pragma once

#include "engine/PerformanceEngine.h"
#include "engine/PerformanceState.h"
#include "support/ParameterHost.h"

#include <cmath>
#include <functional>
#include <random>

namespace brimza::test
{
// An engine with its model and parameter tree, prepared for 48 kHz stereo.
struct EngineFixture
{
    static constexpr double rate = 48000.0;

    explicit EngineFixture (int blockSize = 512, int channels = 2)
        : preparedBlock (blockSize)
    {
        engine.prepare (rate, blockSize, channels);
    }

    void setParameter (const juce::String& id, float plainValue)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float parameterValue (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    // Runs `audio` through the engine in place, in blocks of `blockSize`
    // samples (the prepared size by default); `beforeBlock` runs before each
    // block with the block's first sample index.
    void render (juce::AudioBuffer<float>& audio, double bpm = 120.0, int blockSize = 0,
                 const std::function<void (int)>& beforeBlock = {})
    {
        if (blockSize <= 0)
            blockSize = preparedBlock;
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, audio.getNumSamples() - start);
            if (beforeBlock)
                beforeBlock (start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            engine.process (view, midi, bpm);
        }
    }

    int preparedBlock;
    ParameterHost host;
    PerformanceState state;
    juce::AudioProcessorValueTreeState parameters { host, nullptr, "STATE", PerformanceState::createParameterLayout() };
    PerformanceEngine engine { state, parameters };
};

// Test signals, all channels alike unless said otherwise.
inline juce::AudioBuffer<float> makeSilence (int numSamples, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    b.clear();
    return b;
}

inline juce::AudioBuffer<float> makeSine (int numSamples, double hz, float amplitude, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / EngineFixture::rate));
    return b;
}

inline juce::AudioBuffer<float> makeNoise (int numSamples, float amplitude, int channels = 2, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, dist (rng));
    return b;
}

// A ramp whose value tells the sample index it was taken from:
// value = (index + 1) / scale.
inline juce::AudioBuffer<float> makeRamp (int numSamples, float scale, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (float) (i + 1) / scale);
    return b;
}

inline float peakOf (const juce::AudioBuffer<float>& b, int start = 0, int count = -1)
{
    if (count < 0)
        count = b.getNumSamples() - start;
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + count; ++i)
            peak = juce::jmax (peak, std::abs (b.getSample (ch, i)));
    return peak;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}
} // namespace brimza::test
