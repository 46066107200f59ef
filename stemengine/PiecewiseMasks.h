#pragma once

#include "NetworkSeparator.h"

namespace brimza::stems
{
// The hand-made masks (separateStems) run on overlapping pieces of the song
// rather than on all of it, so that memory follows the length of a piece,
// not of the song: the masks keep a whole spectrogram and the four stems of
// what they are given. Neighbouring pieces overlap by 2 x `overlapSeconds`
// and are cross-faded there; both pieces' stems add up to the mix, so the
// faded ones do too. The stems go to `sink` in order as they are finished.
// False when `progress` or `sink` asked to stop.
bool separateStemsInPieces (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                            const ProgressFunction& progress, const StemSink& sink);
} // namespace brimza::stems
