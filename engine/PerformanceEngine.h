#pragma once

#include "engine/PerformanceState.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza
{
// The effect and gesture engine. Holds pointers to the performance model and
// the parameter tree; everything the audio thread needs is allocated in
// prepare().
class PerformanceEngine
{
public:
    PerformanceEngine (PerformanceState& state, juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int maximumBlockSize, int numChannels);
    void process (juce::AudioBuffer<float>& buffer);

private:
    PerformanceState& state;
    juce::AudioProcessorValueTreeState& parameters;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int channels = 2;
};
} // namespace brimza
