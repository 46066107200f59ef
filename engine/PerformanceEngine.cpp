#include "engine/PerformanceEngine.h"

namespace brimza
{
PerformanceEngine::PerformanceEngine (PerformanceState& s, juce::AudioProcessorValueTreeState& p)
    : state (s), parameters (p)
{
}

void PerformanceEngine::prepare (double rate, int maximumBlockSize, int numChannels)
{
    sampleRate = rate;
    blockSize = maximumBlockSize;
    channels = numChannels;
}

void PerformanceEngine::process (juce::AudioBuffer<float>&) {}
} // namespace brimza
