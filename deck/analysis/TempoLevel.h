#pragma once

#include "deck/analysis/OnsetEnvelope.h"

namespace brimza
{
// The tempo of an onset envelope at the level a listener taps, to within
// about 1%; BeatGrid.h makes it exact. 0 when nothing repeats.
//
// Periodicity: the envelope's autocorrelation, combed over one, two and four
// beats and weighed by a broad preference for tempos near 120 BPM. The
// candidates are then gathered into octave families (a tempo with its half
// and its double) and the strongest family is read in 70..140 BPM; a family
// at four thirds or three halves of it takes its place where that one has a
// clear backbeat and the strongest has none (a syncopated kick).
// Whether the song is at twice that is decided first by a backbeat (a snare
// on every other beat against the kick keeps it, a snare between every two
// beats doubles it), else by how evenly the onsets
// fall on the faster grid's beats: a song is at the faster tempo when each
// of its beats carries about as much as the next (a kick on every beat at
// 170 BPM, or kick and snare in turn), at the slower one when every other
// beat is clearly weaker (a ballad at 80 with eighth notes).
double chooseTempo (const OnsetEnvelope& envelope);

// How the envelope's onsets line up with a constant grid: the mean of
// `values`, smoothed over a few frames, at `phase`, `phase + period`, ...
// (in frames). Shared by the tempo choice and the grid fit.
double gridMean (const std::vector<float>& values, double period, double phase);

// The envelope's onsets smoothed for lining up with a grid: whole mix plus
// `lowWeight` times the low band, with a Gaussian of two frames.
std::vector<float> smoothedOnsets (const OnsetEnvelope& envelope, double lowWeight);
} // namespace brimza
