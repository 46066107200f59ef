#pragma once

#include <complex>
#include <functional>
#include <vector>

namespace brimza::stems
{
// Refines masked stems with a multichannel Wiener filter. A mask is the same
// for both channels, so it cannot tell a voice panned left from a guitar
// panned right where their spectra overlap; their stereo images can. Each
// stem j is modelled per bin and frame as a zero-mean Gaussian with power
// v_j(f,t) and a 2x2 spatial covariance R_j(f) that holds over a block of
// frames; its estimate is y_j = v_j R_j (sum_k v_k R_k)^-1 x. The first
// model comes from the masked mix: v_j = m_j^e times the mix's power, R_j
// the masked cross-spectra over the block normalised by their power. With
// e = 1 the mask counts as the share of the power it was trained to give,
// so where the stereo image tells the stems nothing (a mono song) the filter
// gives back the masks; e = 2 takes the masked magnitude's square, as
// separators that estimate magnitudes do. Each further iteration
// (expectation-maximisation) takes v and R from the previous estimates.
// Whatever the regularisation keeps back, x - sum y_j, goes back to the
// stems by their masks, so the four still add up to the mix.
class StereoWiener
{
public:
    using Complex = std::complex<float>;

    // Frame t of the block (0 .. frames - 1): both channels' spectra (the
    // same array twice for a mono song) and four masks of every bin, stem
    // after stem (`bins` values each).
    struct Frame
    {
        const Complex* left = nullptr;
        const Complex* right = nullptr;
        const float* masks = nullptr;
    };
    using FrameFunction = std::function<Frame (int t)>;

    // `regularisation`: a share of the mix's power in each bin added to the
    // diagonal of the mixture's covariance before it is inverted, so a bin
    // whose stems all share one direction is not amplified without bound.
    StereoWiener (int bins, int iterations, double regularisation, double maskExponent = 1.0);

    // Estimates the stems' spatial covariances over a block of frames: one
    // pass over the block per iteration.
    void estimate (int frames, const FrameFunction& frame);

    // Frame's four stems after the filter with the block's estimates:
    // out[j][0] left, out[j][1] right (`bins` bins each). Always finite for
    // finite spectra.
    void filter (const Frame& frame, Complex* const (&out)[4][2]) const;

    int iterations() const { return (int) models.size(); }

private:
    // The spatial covariance of a stem in one bin: Hermitian, real diagonal.
    struct Spatial
    {
        double ll = 1.0, rr = 1.0;
        std::complex<double> lr { 0.0, 0.0 };
    };
    // One iteration's spatial covariances: stem-major, `bins` per stem.
    using Model = std::vector<Spatial>;

    struct Accumulator
    {
        std::vector<double> ll, rr, power;
        std::vector<std::complex<double>> lr;
    };

    // A stem's power in the first model: its mask to `maskExponent`, times
    // the mix's power.
    double maskPower (double mask) const;
    // Runs the first `count` iterations on frame's bin k: the stems'
    // estimates into y[j] (left, right).
    void estimateBin (const Frame& frame, int k, int count, std::complex<double> (&y)[4][2]) const;

    int bins;
    double regularisation, maskExponent;
    std::vector<Model> models;
};
} // namespace brimza::stems
