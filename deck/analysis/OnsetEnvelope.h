#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace brimza
{
// The onsets of a piece of music, per frame of `hop` samples: a three-band
// spectral flux (low, middle and high one-pole bands and the level), with the
// local mean removed and scaled to unit energy, beside the raw flux of the
// low band (kicks, bass), a snare flux (snares, claps) and the level.
struct OnsetEnvelope
{
    static constexpr int hop = 128;

    std::vector<float> onset, low, snare, loudness;
    double fps = 0.0;
    bool valid = false; // false for silence
};

// One or two channels of `audio` (the first two when there are more).
OnsetEnvelope onsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate);
} // namespace brimza
