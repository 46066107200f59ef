#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza
{
// Tempo and first downbeat of a piece of music from its onsets: a whole-mix
// multi-band spectral flux at one internal rate (OnsetEnvelope.h); the tempo
// a listener taps from its periodicity and the low band (TempoLevel.h); the
// constant beat grid that best fits the onsets; and a downbeat choice from
// harmonic change and the low band.
class MusicalTiming
{
public:
    struct Result
    {
        double bpm = 120.0;
        double beatOffset = 0.0; // seconds from the start to the first downbeat, below one bar
        bool valid = false;
    };

    // Analyses the first `maxSeconds` of the reader from sample 0; where the
    // song runs longer, its first `wholeSeconds` refit the grid's tempo and
    // phase (a tempo fitted on two minutes drifts by the end of a club
    // track). Changes nothing else; an invalid result holds 120 BPM and
    // offset 0.
    static Result analyse (juce::AudioFormatReader& reader, double maxSeconds, double wholeSeconds = 0.0);

    // Rounding helpers shared with the energy estimator: ties to even (the
    // framework's integer rounding) and ties away from zero.
    static int nearest (double x) noexcept { return juce::roundToInt (x); }
    static juce::int64 nearestAway (double x) noexcept;
};

// The plain estimator behind the onset analysis, for files where neither a
// tempo tag nor the analysis gives an answer: autocorrelation of the level
// flux of the first 90 s (first channel, frames of 512 samples) over 70..180
// BPM. Returns the tempo and sets `beatOffset` to the strongest phase, or to
// 0 when nothing correlates; 120 BPM and 0 for short or silent files.
double estimateTempoFromEnergy (juce::AudioFormatReader& reader, double& beatOffset);
} // namespace brimza
