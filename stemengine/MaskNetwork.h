#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace brimza::stems
{
// The trained mask network of the stem engine, read from its model file
// (safetensors: a little-endian 64-bit header length, a JSON header naming
// each tensor's type, shape and byte range, then the data). For every frame
// of the mix's spectrum it takes band magnitudes (mid and side) of that
// frame and `context` frames either side, and gives every band four masks,
// vocals, drums, bass and other, that add up to one.
//
// The arithmetic is written out here rather than run through a tensor
// library: the network is four small layers, and plain loops keep the engine
// free of a run-time dependency several hundred megabytes large.
class MaskNetwork
{
public:
    // False, with `error` saying what is wrong, when the file is missing,
    // damaged or of another kind.
    bool load (const juce::File& file, juce::String& error);

    double modelRate = 44100.0; // the rate the network was trained at
    int fftSize = 4096;         // at `modelRate`; other rates scale it to keep the frames' duration
    int context = 3;
    int bands = 0;
    std::vector<float> bandEdgesHz; // bands + 1 edges

    int featureSize() const { return 2 * bands; }
    int frameWidth() const { return frameOut; }

    // One frame's features (featureSize() values: log band magnitudes of mid
    // then side) to its hidden values (frameWidth()).
    void encodeFrame (const float* features, float* hidden) const;

    // The four masks of every band (stem-major: 4 x bands) of the frame whose
    // neighbours' hidden values `hiddenAround` holds (2 context + 1 frames,
    // oldest first; nullptr for a frame before or after the song).
    void masks (const float* const* hiddenAround, float* out) const;

private:
    int frameOut = 0, hidden = 0;
    std::vector<float> mean, inverseStd;
    // Weights stored input-major (transposed), so each layer is a sum of
    // scaled rows that the compiler vectorises without reordering sums.
    std::vector<float> frameW, frameB, contextW, contextB, innerW, innerB, outW, outB;
};
} // namespace brimza::stems
