#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brimza
{
// Copies the first numSamples samples of `source` into the ring `ring` from
// index `writeIndex` on, wrapping at the ring's end (channels: the smaller
// count). Returns the index after the last sample written.
inline int writeToRing (juce::AudioBuffer<float>& ring, int writeIndex, const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    const auto length = ring.getNumSamples();
    if (length <= 0)
        return 0;

    const auto channels = juce::jmin (source.getNumChannels(), ring.getNumChannels());
    numSamples = juce::jmin (numSamples, source.getNumSamples());
    int done = 0;
    while (done < numSamples)
    {
        const auto chunk = juce::jmin (numSamples - done, length - writeIndex);
        for (int ch = 0; ch < channels; ++ch)
            ring.copyFrom (ch, writeIndex, source, ch, done, chunk);
        done += chunk;
        writeIndex = (writeIndex + chunk) % length;
    }
    return writeIndex;
}
} // namespace brimza
