#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace brimza
{
// How much the harmony changes at each beat of a grid: per beat, the pitch
// class profile of the audio from that beat to the next, and its cosine
// distance to the previous beat's (0 for the first beat). Chords and bass
// notes change on bar lines far more often than between them, while the
// drums repeat on every beat; this is what tells the first beat of a bar
// from the third when both carry a kick.
//
// `firstBeat` and `beatLength` are in samples; beats that do not fit whole
// in the audio are left out. Each beat's profile sums `windowsPerBeat`
// windows of 4096 samples, one starting at each equal step through the beat.
std::vector<double> harmonicChangePerBeat (const juce::AudioBuffer<float>& audio, double sampleRate, double firstBeat,
                                           double beatLength, int windowsPerBeat = 3);
} // namespace brimza
