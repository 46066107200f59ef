#pragma once

#include <array>
#include <vector>

namespace brimza
{
// The tempo of an onset envelope and its metrical level: the beat a
// listener taps, not the bar, the half-bar or the eighth notes.
struct TempoChoice
{
    double bpm = 120.0;
    double score = -1.0; // strength of the pulse; not above 0 when nothing repeats
    // With a backbeat: the frame of a snare beat, modulo `beatsPerSnare`
    // beats (the downbeat is on another beat, with the kick). Else -1.
    double snarePhase = -1.0;
    // Beats from one snare to the next: two on a backbeat, four when the
    // snare falls once a bar (half-time feels).
    int beatsPerSnare = 2;
};

// Per frame (`fps` frames per second): the onset strength of all bands, the
// flux of the low band (kick drums, bass) and a snare flux (snares, claps).
struct OnsetBands
{
    const std::vector<float>& onset;
    const std::vector<float>& low;
    const std::vector<float>& snare;
};

// The tempo is exact to a fraction of a percent on steady music.
TempoChoice chooseTempo (const OnsetBands& bands, double fps);

// What the metrical-level choice sees of one candidate level: the strongest
// pulse and its x2, x3, x4, x1.5, x4/3 relatives (and their inverses) within
// the tapping range, each described by how the onsets of each band fall on
// and between its beats. The level chosen is the candidate with the largest
// weighted sum of its features; bench/TempoLevelFit.cpp fits the weights.
constexpr int levelFeatureCount = 23;

struct LevelCandidate
{
    double bpm = 0.0;
    std::array<double, levelFeatureCount> features {};
};

struct LevelCandidates
{
    double pulseScore = -1.0; // the pulse's strength (TempoChoice::score)
    std::vector<LevelCandidate> levels;
};

LevelCandidates describeLevels (const OnsetBands& bands, double fps);
} // namespace brimza
