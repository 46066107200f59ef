#include "NetworkSeparator.h"

#include "RealFft.h"
#include "StereoWiener.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace brimza::stems
{
using Complex = RealFft::Complex;

bool separateWithNetwork (const juce::AudioBuffer<float>& mix, double sampleRate, const MaskNetwork& network,
                          const ProgressFunction& progress, const StemSink& sink, const DrumBassSplit& split,
                          const WienerOptions& wiener)
{
    const int channels = mix.getNumChannels();
    const int length = mix.getNumSamples();
    if (channels == 0 || length == 0)
        return true;

    // Frames of the network's duration at this rate: a multiple of four
    // samples, hops of a quarter frame.
    const int size = std::max (64, 4 * (int) std::lround (network.fftSize * sampleRate / network.modelRate / 4.0));
    const int hop = size / 4;
    const int bins = size / 2 + 1;
    // Frame t covers samples t * hop - size + hop .. t * hop + hop - 1, so
    // every sample lies in exactly four frames.
    const int frames = (length + size - hop + hop - 1) / hop;
    const auto frameStart = [&] (int t) { return t * hop - size + hop; };

    std::vector<float> window ((size_t) size);
    for (int n = 0; n < size; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / size));
    // Hann analysis and synthesis at a quarter-frame hop overlap-add to 1.5;
    // the inverse transform is not normalised.
    const float synthesisScale = 1.0f / (1.5f * (float) size);

    // Band of each bin; bins past the last edge join the last band.
    const int bands = network.bands;
    std::vector<int> bandOf ((size_t) bins);
    std::vector<float> binsInBand ((size_t) bands, 0.0f);
    for (int k = 0; k < bins; ++k)
    {
        const double hz = k * sampleRate / size;
        const auto it = std::upper_bound (network.bandEdgesHz.begin(), network.bandEdgesHz.end(), (float) hz);
        const int b = juce::jlimit (0, bands - 1, (int) (it - network.bandEdgesHz.begin()) - 1);
        bandOf[(size_t) k] = b;
        binsInBand[(size_t) b] += 1.0f;
    }

    const float* left = mix.getReadPointer (0);
    const float* right = mix.getReadPointer (std::min (1, channels - 1));

    RealFft fft (size);
    // The masks are taken a piece of up to `piece` frames at a time (the
    // network reads its weights once for many frames); a piece needs the
    // features of the frames its masks reach either side. The pieces are of
    // equal length, so the last is no scrap of a few frames: the Wiener
    // filter estimates its covariances over the blocks of a piece. Rings of
    // the frames that are still needed: spectra of both channels from the
    // current frame to the last analysed, features from the piece's reach
    // before it; slot t % ring holds frame t.
    const bool filtering = wiener.iterations > 0;
    const int blockFrames = std::max (1, (int) std::lround (wiener.blockSeconds * sampleRate / hop));
    const int piece = [&] {
        const int most = filtering ? std::max (512, blockFrames) : 512;
        const int pieces = (frames + most - 1) / most;
        return (frames + pieces - 1) / pieces;
    }();
    const int reach = network.reach(), features = network.featureSize();
    const int spectrumRing = piece + reach, featureRing = piece + 2 * reach;
    std::vector<Complex> specL ((size_t) spectrumRing * (size_t) bins), specR ((size_t) spectrumRing * (size_t) bins);
    std::vector<float> featureRows ((size_t) featureRing * (size_t) features), power ((size_t) (2 * bands));
    auto spectrumOf = [&] (std::vector<Complex>& v, int t) { return v.data() + (size_t) (t % spectrumRing) * (size_t) bins; };
    auto featuresOf = [&] (int t) { return featureRows.data() + (size_t) (t % featureRing) * (size_t) features; };

    auto analyse = [&] (int t) {
        const int start = frameStart (t);
        Complex* outs[2] = { spectrumOf (specL, t), spectrumOf (specR, t) };
        const float* ins[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int n = 0; n < size; ++n)
            {
                const int i = start + n;
                fft.time[n] = (i >= 0 && i < length) ? ins[ch][i] * window[(size_t) n] : 0.0f;
            }
            fft.forward (outs[ch]);
        }
        std::fill (power.begin(), power.end(), 0.0f);
        for (int k = 0; k < bins; ++k)
        {
            const Complex l = outs[0][k], r = outs[1][k];
            const int b = bandOf[(size_t) k];
            power[(size_t) b] += std::norm (0.5f * (l + r));
            power[(size_t) (bands + b)] += std::norm (0.5f * (l - r));
        }
        float* row = featuresOf (t);
        for (int b = 0; b < bands; ++b)
        {
            const float n = std::max (1.0f, binsInBand[(size_t) b]);
            row[b] = std::log (std::sqrt (power[(size_t) b] / n + 1.0e-10f) + 1.0e-2f);
            row[bands + b] = std::log (std::sqrt (power[(size_t) (bands + b)] / n + 1.0e-10f) + 1.0e-2f);
        }
    };
    int analysed = 0, pieceFirst = 0, pieceEnd = 0;
    std::vector<float> pieceFeatures ((size_t) featureRing * (size_t) features);
    std::vector<float> pieceMasks ((size_t) piece * (size_t) (4 * bands));

    // Overlap-add accumulators of the three resynthesised stems: sample
    // frameStart (t) + n at index n while frame t is added.
    juce::AudioBuffer<float> accumulate[3];
    for (auto& a : accumulate)
    {
        a.setSize (channels, size + hop);
        a.clear();
    }
    juce::AudioBuffer<float> chunk[4];
    for (auto& piece : chunk)
        piece.setSize (channels, hop);

    // The low bins whose drum and bass masks follow the hand-made ones, and
    // how far (the crossover's weight).
    std::vector<float> splitWeight;
    if (split.masks != nullptr && split.hz > 0.0)
        for (int k = 0; k < bins; ++k)
        {
            const double hz = k * sampleRate / size;
            const double x = std::log2 (std::max (hz, 1.0) / split.hz) / (split.octaves * 0.25);
            const float w = (float) (1.0 / (1.0 + std::exp (x)));
            if (w < 1.0e-3f)
                break;
            splitWeight.push_back (w);
        }
    const int splitBins = (int) splitWeight.size();

    // The low bins: drums and bass together as the network has them,
    // shared between them as the hand-made masks around this frame's centre
    // share them, as far as those are sure (a share near a half says
    // little), and only where they see what the network cannot. On a kick
    // over a held bass note the network hands the kick to the bass; the
    // masks see the hit plainly in its first frames, as the power it brought
    // into the bin. Later in its decay, or between the bass note's overtone
    // lines, a held bass note looks much like a kick's body to them: followed
    // there, they cost recordings more drums and bass than they gave, and
    // the network is the better judge. The drums' share of the two in each
    // low bin into `drumShare`.
    auto shareLowBins = [&] (int t, const float* masks, float* drumShare) {
        for (int k = 0; k < splitBins; ++k)
        {
            const int b = bandOf[(size_t) k];
            const float drums = masks[(size_t) (bands + b)], bass = masks[(size_t) (2 * bands + b)];
            const float both = drums + bass;
            const auto theirs = split.masks->shareAt (frameStart (t) + size / 2, k * sampleRate / size);
            float d = drums;
            if (theirs.drums >= 0.0f)
            {
                const float move = splitWeight[(size_t) k] * std::abs (2.0f * theirs.drums - 1.0f)
                                   * (theirs.drums * both - drums);
                d += move * (move > 0.0f ? theirs.forDrums : theirs.forBass);
            }
            d = juce::jlimit (0.0f, both, d);
            drumShare[k] = both > 0.0f ? d / both : 0.5f;
        }
    };
    // Frame t's four masks of every bin, stem after stem, with or without
    // the low-band split.
    std::vector<float> lowShare ((size_t) std::max (1, splitBins));
    auto masksOfBins = [&] (int t, bool withSplit, float* out) {
        const float* masks = pieceMasks.data() + (size_t) (t - pieceFirst) * (size_t) (4 * bands);
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < bins; ++k)
                out[(size_t) s * (size_t) bins + (size_t) k] = masks[(size_t) s * (size_t) bands + (size_t) bandOf[(size_t) k]];
        if (withSplit && splitBins > 0)
        {
            shareLowBins (t, masks, lowShare.data());
            for (int k = 0; k < splitBins; ++k)
            {
                const float both = out[(size_t) bins + (size_t) k] + out[(size_t) (2 * bins + k)];
                out[(size_t) bins + (size_t) k] = lowShare[(size_t) k] * both;
                out[(size_t) (2 * bins + k)] = both - lowShare[(size_t) k] * both;
            }
        }
    };

    std::unique_ptr<StereoWiener> filter;
    if (filtering)
        filter = std::make_unique<StereoWiener> (bins, wiener.iterations, wiener.regularisation, wiener.maskExponent);
    // The masks the filter sees: the split's, or the network's own when its
    // drums and bass are shared by the split afterwards.
    const bool splitAfterFilter = filtering && wiener.beforeSplit && splitBins > 0;
    int blockEnd = 0;
    std::vector<float> binMasks ((size_t) (4 * bins)), blockMasks ((size_t) (4 * bins));
    std::vector<Complex> stemSpectra ((size_t) (8 * bins));
    Complex* const stemOut[4][2] = {
        { stemSpectra.data(), stemSpectra.data() + bins },
        { stemSpectra.data() + 2 * bins, stemSpectra.data() + 3 * bins },
        { stemSpectra.data() + 4 * bins, stemSpectra.data() + 5 * bins },
        { stemSpectra.data() + 6 * bins, stemSpectra.data() + 7 * bins },
    };

    std::vector<Complex> stemSpec ((size_t) bins);
    constexpr int reportEvery = 32;

    for (int t = 0; t < frames; ++t)
    {
        if (t % reportEvery == 0 && progress && ! progress ((float) t / (float) frames))
            return false;
        if (t == pieceEnd)
        {
            pieceFirst = t;
            pieceEnd = std::min (frames, t + piece);
            const int last = std::min (frames, pieceEnd + reach);
            while (analysed < last)
                analyse (analysed++);
            const int from = std::max (0, pieceFirst - reach);
            for (int u = from; u < last; ++u)
                std::copy_n (featuresOf (u), features, pieceFeatures.data() + (size_t) (u - from) * (size_t) features);
            network.masksOfFrames (pieceFeatures.data(), pieceFirst, pieceEnd - pieceFirst, frames, pieceMasks.data());
        }
        if (filtering && t == blockEnd)
        {
            // Blocks of about equal length within the piece, whose spectra
            // are all analysed by now.
            const int pieceFrames = pieceEnd - pieceFirst;
            const int blocks = std::max (1, (int) std::lround ((double) pieceFrames / blockFrames));
            const int first = t;
            blockEnd = std::min (pieceEnd, t + (pieceFrames + blocks - 1) / blocks);
            filter->estimate (blockEnd - first, [&] (int u) {
                masksOfBins (first + u, ! splitAfterFilter, blockMasks.data());
                return StereoWiener::Frame { spectrumOf (specL, first + u), spectrumOf (specR, first + u),
                                             blockMasks.data() };
            });
        }

        const Complex* spectra[2] = { spectrumOf (specL, t), spectrumOf (specR, t) };
        masksOfBins (t, ! splitAfterFilter, binMasks.data());
        if (filtering)
        {
            filter->filter ({ spectra[0], spectra[1], binMasks.data() }, stemOut);
            if (splitAfterFilter)
            {
                shareLowBins (t, pieceMasks.data() + (size_t) (t - pieceFirst) * (size_t) (4 * bands), lowShare.data());
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < splitBins; ++k)
                    {
                        const Complex both = stemOut[1][ch][k] + stemOut[2][ch][k];
                        stemOut[1][ch][k] = lowShare[(size_t) k] * both;
                        stemOut[2][ch][k] = both - stemOut[1][ch][k];
                    }
            }
        }

        for (int s = 0; s < 3; ++s)
            for (int ch = 0; ch < channels; ++ch)
            {
                if (filtering)
                    std::copy_n (stemOut[s][ch], bins, stemSpec.data());
                else
                {
                    const float* m = binMasks.data() + (size_t) s * (size_t) bins;
                    for (int k = 0; k < bins; ++k)
                        stemSpec[(size_t) k] = spectra[ch][k] * m[k];
                }
                fft.inverse (stemSpec.data());
                float* dest = accumulate[s].getWritePointer (ch);
                for (int n = 0; n < size; ++n)
                    dest[n] += fft.time[n] * window[(size_t) n] * synthesisScale;
            }

        // No later frame reaches this frame's first hop of samples: hand
        // them on, then slide the accumulators by a hop.
        const int start = frameStart (t);
        const int from = std::max (0, start), to = std::min (length, start + hop);
        if (to > from)
        {
            const int count = to - from, offset = from - start;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* m = mix.getReadPointer (ch) + from;
                float* v = chunk[0].getWritePointer (ch);
                float* d = chunk[1].getWritePointer (ch);
                float* b = chunk[2].getWritePointer (ch);
                float* o = chunk[3].getWritePointer (ch);
                const float* av = accumulate[0].getReadPointer (ch) + offset;
                const float* ad = accumulate[1].getReadPointer (ch) + offset;
                const float* ab = accumulate[2].getReadPointer (ch) + offset;
                for (int i = 0; i < count; ++i)
                {
                    v[i] = av[i], d[i] = ad[i], b[i] = ab[i];
                    // The mix is finite; a stem that is not gives its
                    // sample to "other" rather than play.
                    if (! std::isfinite (v[i] + d[i] + b[i]))
                        v[i] = d[i] = b[i] = 0.0f;
                    o[i] = m[i] - v[i] - d[i] - b[i];
                }
            }
            if (! sink (from, count, chunk))
                return false;
        }
        for (auto& a : accumulate)
            for (int ch = 0; ch < channels; ++ch)
            {
                float* p = a.getWritePointer (ch);
                std::move (p + hop, p + size + hop, p);
                std::fill (p + size, p + size + hop, 0.0f);
            }
    }
    return ! progress || progress (1.0f);
}
} // namespace brimza::stems
