#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brimza::output
{
// The level every path of the instrument is normalised to: a little below
// -3 dBFS, so that a bus return or a Sketch voice stack never clips the device.
constexpr float peakCeiling = 0.70713f;

// Scales the whole buffer so its peak is at most `ceiling`. A buffer marked
// clear, without channels, or holding a NaN is left alone.
void normalisePeak (juce::AudioBuffer<float>& buffer, float ceiling = peakCeiling);

// Replaces non-finite samples with 0 and bends samples above 0.98 into a
// tanh knee that approaches 1.0. Marks the buffer not clear.
void softClip (juce::AudioBuffer<float>& buffer);
} // namespace brimza::output
