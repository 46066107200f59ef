#pragma once

#include "SeparatorSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace brimza::stems
{
// The four stems of a mix, each with the mix's channels and length.
struct StemBuffers
{
    juce::AudioBuffer<float> vocals, drums, bass, other;
};

// Told the fraction done (0..1) now and then; answers false to stop.
using ProgressFunction = std::function<bool (float fractionDone)>;

// Splits a mono or stereo mix into vocals, drums, bass and other with soft
// time-frequency masks (see StemSeparator.cpp). The four stems add up to the
// mix. False when `progress` asked to stop; `out` is then incomplete.
bool separateStems (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                    const ProgressFunction& progress, StemBuffers& out);
} // namespace brimza::stems
