#pragma once

#include "SeparatorSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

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

// The masks' drums and bass in the lowest bins, frame by frame. There they
// follow the kick (its hits found across the song, its typical decay) and
// the bass note's overtone lines, which the mask network, seeing a few
// frames of coarser bands, does not.
struct LowBandMasks
{
    int size = 0, hop = 0, frames = 0, bins = 0; // frames of `size` samples every `hop`; bins 0 .. bins - 1
    double rate = 0.0;
    std::vector<float> drums, bass;              // per frame, per bin
    // Per frame, per bin: in the first frames of a kick hit, the share of
    // the bin's power that was not there just before the hit; 0 elsewhere.
    std::vector<float> attack;
    // Per frame: the bass note's pitch in Hz, 0 where none was found; and
    // how wide (standard deviation, Hz) its overtone lines count as its own.
    std::vector<float> bassPitch;
    double lineHz = 5.4;

    struct Share
    {
        float drums = -1.0f;   // the drums' share of drums and bass; negative where the masks give neither
        float forDrums = 0.0f; // how far the masks may be followed where they take from the bass for the drums
        float forBass = 0.0f;  // ... and where they take from the drums for the bass
    };
    // The masks' share of drums and bass at a frequency around a sample of
    // the song, and how far they can be trusted there.
    Share shareAt (double sample, double hz) const;
};

// The masks of the bins up to `topHz` only: the magnitudes of the low band
// are all it keeps, so it takes a whole song at once in little memory, and
// it makes no stems. False when `progress` asked to stop.
bool lowBandMasks (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                   double topHz, const ProgressFunction& progress, LowBandMasks& out);
} // namespace brimza::stems
