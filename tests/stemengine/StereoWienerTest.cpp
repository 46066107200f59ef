// The stereo Wiener filter after the network's masks, on spectra made for
// it: what it can tell apart that a mask cannot, that its stems always add
// up to the mix, and that it leaves alone what space says nothing about.
#include "stemengine/StereoWiener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using brimza::stems::StereoWiener;
using Complex = StereoWiener::Complex;

namespace
{
constexpr int bins = 64, frames = 40;

// A block of stereo spectra with four masks for every bin, as the separator
// hands them to the filter.
struct Block
{
    std::vector<std::vector<Complex>> left, right;
    std::vector<std::vector<float>> masks;

    Block() : left (frames, std::vector<Complex> (bins)), right (left), masks (frames, std::vector<float> (4 * bins)) {}

    StereoWiener::Frame frame (int t) const { return { left[(size_t) t].data(), right[(size_t) t].data(), masks[(size_t) t].data() }; }

    void setMasks (const float (&m)[4])
    {
        for (auto& frame : masks)
            for (int j = 0; j < 4; ++j)
                std::fill_n (frame.begin() + j * bins, bins, m[j]);
    }
};

struct Filtered
{
    // stems[j][ch][t][k]
    std::vector<std::vector<std::vector<std::vector<Complex>>>> stems;
};

Filtered run (const Block& block, int iterations, double regularisation, double exponent)
{
    StereoWiener filter (bins, iterations, regularisation, exponent);
    filter.estimate (frames, [&] (int t) { return block.frame (t); });
    Filtered out;
    out.stems.assign (4, std::vector<std::vector<std::vector<Complex>>> (2, std::vector<std::vector<Complex>> (frames, std::vector<Complex> (bins))));
    for (int t = 0; t < frames; ++t)
    {
        Complex* const stems[4][2] = {
            { out.stems[0][0][(size_t) t].data(), out.stems[0][1][(size_t) t].data() },
            { out.stems[1][0][(size_t) t].data(), out.stems[1][1][(size_t) t].data() },
            { out.stems[2][0][(size_t) t].data(), out.stems[2][1][(size_t) t].data() },
            { out.stems[3][0][(size_t) t].data(), out.stems[3][1][(size_t) t].data() },
        };
        filter.filter (block.frame (t), stems);
    }
    return out;
}

Complex noise (std::mt19937& random, float level)
{
    std::normal_distribution<float> n (0.0f, level);
    return { n (random), n (random) };
}

// Energy of a - b over energy of b, in dB, across both channels.
double errorDb (const std::vector<std::vector<std::vector<Complex>>>& a, const std::vector<std::vector<std::vector<Complex>>>& b)
{
    double error = 0.0, energy = 0.0;
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t t = 0; t < a[ch].size(); ++t)
            for (size_t k = 0; k < a[ch][t].size(); ++k)
            {
                error += std::norm (a[ch][t][k] - b[ch][t][k]);
                energy += std::norm (b[ch][t][k]);
            }
    return 10.0 * std::log10 ((error + 1.0e-30) / (energy + 1.0e-30));
}

// Largest |sum of the stems - mix| against the largest |mix|.
double sumErrorDb (const Block& block, const Filtered& out)
{
    double worst = 0.0, loudest = 0.0;
    for (int t = 0; t < frames; ++t)
        for (int k = 0; k < bins; ++k)
            for (int ch = 0; ch < 2; ++ch)
            {
                const Complex x = ch == 0 ? block.left[(size_t) t][(size_t) k] : block.right[(size_t) t][(size_t) k];
                Complex sum;
                for (int j = 0; j < 4; ++j)
                    sum += out.stems[(size_t) j][(size_t) ch][(size_t) t][(size_t) k];
                worst = std::max (worst, (double) std::abs (sum - x));
                loudest = std::max (loudest, (double) std::abs (x));
            }
    if (loudest == 0.0)
        return worst == 0.0 ? -std::numeric_limits<double>::infinity() : 0.0;
    return 20.0 * std::log10 (worst / loudest);
}

bool allFinite (const Filtered& out)
{
    for (const auto& stem : out.stems)
        for (const auto& channel : stem)
            for (const auto& frame : channel)
                for (const auto& c : frame)
                    if (! std::isfinite (c.real()) || ! std::isfinite (c.imag()))
                        return false;
    return true;
}
} // namespace

TEST (StereoWiener, TwoPartsPannedApartAreToldApartWhereTheMasksCannotTellThem)
{
    // A voice mostly left and a guitar mostly right, both noise of one
    // spectrum. In a third of the bins one of them is alone and the masks
    // know it (0.8 of it); in the rest both sound equally loud and the masks
    // can only give each half of everything, 3 dB of error. The filter
    // learns from the whole block where each part sits between the channels
    // and takes them apart there too.
    std::mt19937 random (7);
    Block block;
    std::vector<std::vector<std::vector<Complex>>> voice (2, std::vector<std::vector<Complex>> (frames, std::vector<Complex> (bins)));
    auto guitar = voice;
    std::vector<std::vector<bool>> both (frames, std::vector<bool> (bins));
    for (int t = 0; t < frames; ++t)
        for (int k = 0; k < bins; ++k)
        {
            const int kind = (t * 7 + k * 3) % 3; // 0 voice alone, 1 guitar alone, 2 both
            both[(size_t) t][(size_t) k] = kind == 2;
            const Complex a = noise (random, kind == 1 ? 0.05f : 1.0f), b = noise (random, kind == 0 ? 0.05f : 1.0f);
            const float leak = 0.2f;
            voice[0][(size_t) t][(size_t) k] = a;
            voice[1][(size_t) t][(size_t) k] = leak * a;
            guitar[0][(size_t) t][(size_t) k] = leak * b;
            guitar[1][(size_t) t][(size_t) k] = b;
            block.left[(size_t) t][(size_t) k] = a + leak * b;
            block.right[(size_t) t][(size_t) k] = leak * a + b;
            const float vocals = kind == 0 ? 0.8f : kind == 1 ? 0.2f : 0.5f;
            block.masks[(size_t) t][(size_t) k] = vocals;
            block.masks[(size_t) t][(size_t) (3 * bins + k)] = 1.0f - vocals; // "other"
        }
    // The error of a stem in the bins where both parts sound.
    const auto errorWhereBothSound = [&] (const std::vector<std::vector<std::vector<Complex>>>& stem,
                                          const std::vector<std::vector<std::vector<Complex>>>& truth) {
        double error = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < frames; ++t)
                for (int k = 0; k < bins; ++k)
                    if (both[(size_t) t][(size_t) k])
                    {
                        error += std::norm (stem[(size_t) ch][(size_t) t][(size_t) k] - truth[(size_t) ch][(size_t) t][(size_t) k]);
                        energy += std::norm (truth[(size_t) ch][(size_t) t][(size_t) k]);
                    }
        return 10.0 * std::log10 (error / energy);
    };

    // The masks alone there.
    auto masked = voice;
    for (int ch = 0; ch < 2; ++ch)
        for (int t = 0; t < frames; ++t)
            for (int k = 0; k < bins; ++k)
                masked[(size_t) ch][(size_t) t][(size_t) k] = 0.5f * (ch == 0 ? block.left : block.right)[(size_t) t][(size_t) k];
    ASSERT_GT (errorWhereBothSound (masked, voice), -4.0);

    // Each iteration learns the stereo images better from the last one's stems.
    struct Case
    {
        int iterations;
        double exponent, mostError;
    };
    for (const Case c : { Case { 1, 1.0, -8.0 }, Case { 1, 0.75, -8.0 }, Case { 1, 2.0, -8.0 }, Case { 2, 1.0, -11.0 }, Case { 3, 1.0, -14.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.iterations << " iterations, mask exponent " << c.exponent);
        const auto out = run (block, c.iterations, 0.001, c.exponent);
        EXPECT_LT (errorWhereBothSound (out.stems[0], voice), c.mostError) << "the voice, by its side of the stereo image";
        EXPECT_LT (errorWhereBothSound (out.stems[3], guitar), c.mostError) << "the guitar, by the other side";
        double drums = 0.0;
        for (const auto& channel : out.stems[1])
            for (const auto& frame : channel)
                for (const auto& c : frame)
                    drums += std::norm (c);
        EXPECT_EQ (drums, 0.0) << "no drums where the masks give none";
        EXPECT_LT (sumErrorDb (block, out), -100.0) << "the stems add up to the mix";
        EXPECT_TRUE (allFinite (out));
    }
}

TEST (StereoWiener, WhereTheStereoImageTellsNothingTheMasksStandAndTheStemsAddUpToTheMix)
{
    // A mono song (both channels the same), a silent block and spectra far
    // louder than any song: every stem is finite and the four add up to the
    // mix. For the mono song every stem shares one direction, so with the
    // masks taken as the stems' powers the filter gives back the masks.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> share (0.0f, 1.0f);
    const auto masked = [&] (Block& block) {
        for (auto& frame : block.masks)
            for (int k = 0; k < bins; ++k)
            {
                float m[4], sum = 0.0f;
                for (auto& v : m)
                    sum += (v = share (random));
                for (int j = 0; j < 4; ++j)
                    frame[(size_t) (j * bins + k)] = m[j] / sum;
            }
    };
    struct Case
    {
        const char* what;
        float level;
        bool mono;
        double regularisation;
    };
    const Case cases[] = {
        { "mono", 1.0f, true, 0.01 },
        { "mono, no regularisation", 1.0f, true, 0.0 },
        { "silence", 0.0f, false, 0.01 },
        { "stereo at 1e30", 1.0e30f, false, 0.01 },
        { "stereo at 1e-30", 1.0e-30f, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Block block;
        masked (block);
        for (int t = 0; t < frames; ++t)
            for (int k = 0; k < bins; ++k)
            {
                block.left[(size_t) t][(size_t) k] = c.level * noise (random, 1.0f);
                block.right[(size_t) t][(size_t) k] = c.mono ? block.left[(size_t) t][(size_t) k] : c.level * noise (random, 1.0f);
            }
        const auto out = run (block, 1, c.regularisation, 1.0);
        ASSERT_TRUE (allFinite (out));
        EXPECT_LT (sumErrorDb (block, out), -100.0) << "the stems add up to the mix";
        if (! c.mono)
            continue;
        for (int j = 0; j < 4; ++j)
        {
            std::vector<std::vector<std::vector<Complex>>> mask (2, std::vector<std::vector<Complex>> (frames, std::vector<Complex> (bins)));
            for (int ch = 0; ch < 2; ++ch)
                for (int t = 0; t < frames; ++t)
                    for (int k = 0; k < bins; ++k)
                        mask[(size_t) ch][(size_t) t][(size_t) k] = block.masks[(size_t) t][(size_t) (j * bins + k)] * block.left[(size_t) t][(size_t) k];
            EXPECT_LT (errorDb (out.stems[(size_t) j], mask), -60.0) << "stem " << j;
        }
    }
}
