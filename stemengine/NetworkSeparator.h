#pragma once

#include "MaskNetwork.h"
#include "StemSeparator.h"

namespace brimza::stems
{
// Receives the stems a piece at a time, in order: `count` samples from
// `start` of each of the four stems (vocals, drums, bass, other; buffers of
// the mix's channels, valid from sample 0 to `count`). Answers false to stop.
using StemSink = std::function<bool (int start, int count, const juce::AudioBuffer<float> (&stems)[4])>;

// Splits a mono or stereo mix with the trained mask network: a short-time
// Fourier transform whose frames last as long as the network's at any rate,
// four masks per band that add up to one, and the three first stems
// resynthesised by overlap-add; "other" is the mix minus them, so the four
// add up to the mix. Only a few frames are held at a time, and the stems go
// to `sink` as they are finished. False when `progress` or `sink` asked to
// stop.
//
// With a `split`, the network's drums and bass together are shared between
// them in the low band as the hand-made masks share them, as far as those
// are sure; the four masks still add up to one.
struct DrumBassSplit
{
    const LowBandMasks* masks = nullptr;
    double hz = 0.0;      // below about this frequency
    double octaves = 0.5; // width of the crossover
};

// With `iterations` above zero, the masked stems are refined by a stereo
// Wiener filter (StereoWiener.h) whose spatial covariances are estimated over
// blocks of about `blockSeconds`; `beforeSplit` filters the network's own
// masks and shares the filtered drums and bass by the low-band split after
// it, instead of filtering the split's masks; `regularisation` and
// `maskExponent` as StereoWiener takes them.
struct WienerOptions
{
    int iterations = 0;
    double blockSeconds = 10.0;
    double regularisation = 0.001;
    bool beforeSplit = false;
    double maskExponent = 1.0;
};
bool separateWithNetwork (const juce::AudioBuffer<float>& mix, double sampleRate, const MaskNetwork& network,
                          const ProgressFunction& progress, const StemSink& sink, const DrumBassSplit& split = {},
                          const WienerOptions& wiener = {});
} // namespace brimza::stems
