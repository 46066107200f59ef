// The analysis' own resampler, low pass and buffers against what they stand
// in for: the framework's Lagrange interpolator and IIR filter, bit for bit,
// since every tempo and grid the deck shows comes through them.
#include "deck/analysis/LagrangeResampler.h"
#include "deck/analysis/LargeBuffer.h"
#include "deck/analysis/LowEndSums.h"
#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/SeriesLowPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// Noise that fades into silence and stays there: the filters' states shrink
// below the framework's snapping threshold in the silent part.
std::vector<float> fadingNoise (int count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> v ((size_t) count, 0.0f);
    for (int i = 0; i < count / 2; ++i)
        v[(size_t) i] = value (random) * (1.0f - (float) i / (float) (count / 2));
    return v;
}

// Uneven blocks, so that state carried from block to block is exercised.
std::vector<int> unevenBlocks (int total)
{
    std::vector<int> blocks;
    const int sizes[] = { 1, 7, 4096, 333, 65536, 2, 1000 };
    for (int i = 0; total > 0; ++i)
    {
        const int b = std::min (total, sizes[i % 7]);
        blocks.push_back (b);
        total -= b;
    }
    return blocks;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (OnsetResampling, LagrangeMatchesTheFrameworkInterpolatorToTheBit)
{
    // File rates down to the analysis rate, and two up to it.
    for (const double fileRate : { 16000.0, 22050.0, 44100.0, 48000.0, 96000.0, 8000.0, 11025.0 })
    {
        const double ratio = fileRate / 11025.0;
        const auto input = fadingNoise (200000, 7);
        const int outputs = (int) ((input.size() - 8) / ratio);
        std::vector<float> ours ((size_t) outputs), theirs ((size_t) outputs);
        brimza::LagrangeResampler resampler;
        juce::LagrangeInterpolator interpolator;
        int oursTaken = 0, theirsTaken = 0, done = 0;
        for (const int block : unevenBlocks (outputs))
        {
            oursTaken += resampler.process (ratio, input.data() + oursTaken, ours.data() + done, block);
            theirsTaken += interpolator.process (ratio, input.data() + theirsTaken, theirs.data() + done, block);
            done += block;
        }
        EXPECT_EQ (oursTaken, theirsTaken) << fileRate;
        EXPECT_TRUE (sameBits (ours, theirs)) << fileRate;
    }
}

TEST (OnsetResampling, SeriesLowPassMatchesTwoFrameworkFiltersToTheBit)
{
    struct Case
    {
        double sampleRate, cutoff;
    };
    // The anti-alias filter before the analysis rate, and the low end's.
    for (const auto c : { Case { 16000.0, 0.45 * 11025.0 }, Case { 96000.0, 0.45 * 11025.0 }, Case { 44100.0, 120.0 },
                          Case { 8000.0, 120.0 } })
    {
        const auto coefficients = juce::IIRCoefficients::makeLowPass (c.sampleRate, c.cutoff);
        // Run in a pair with a filter cut an octave higher (as the low end's
        // two are), each gives what it gives on its own.
        const auto higher = juce::IIRCoefficients::makeLowPass (c.sampleRate, 2.0 * c.cutoff);
        const auto input = fadingNoise (300000, 11);
        auto ours = input, theirs = input, theirsHigher = input;
        std::vector<float> paired (input.size()), pairedHigher (input.size());
        brimza::SeriesLowPass series (coefficients), pairFirst (coefficients), pairSecond (higher);
        juce::IIRFilter first, second, firstHigher, secondHigher;
        first.setCoefficients (coefficients);
        second.setCoefficients (coefficients);
        firstHigher.setCoefficients (higher);
        secondHigher.setCoefficients (higher);
        int at = 0;
        for (const int block : unevenBlocks ((int) ours.size()))
        {
            series.processSamples (ours.data() + at, block);
            brimza::SeriesLowPass::processPair (pairFirst, pairSecond, input.data() + at, paired.data() + at,
                                                pairedHigher.data() + at, block);
            first.processSamples (theirs.data() + at, block);
            second.processSamples (theirs.data() + at, block);
            firstHigher.processSamples (theirsHigher.data() + at, block);
            secondHigher.processSamples (theirsHigher.data() + at, block);
            at += block;
        }
        EXPECT_TRUE (sameBits (ours, theirs)) << c.sampleRate << " Hz, cut at " << c.cutoff;
        EXPECT_TRUE (sameBits (paired, theirs)) << c.sampleRate << " Hz, cut at " << c.cutoff;
        EXPECT_TRUE (sameBits (pairedHigher, theirsHigher)) << c.sampleRate << " Hz, cut at " << 2.0 * c.cutoff;
        // The silent half ends silent in all.
        EXPECT_EQ (ours.back(), 0.0f);
        EXPECT_EQ (paired.back(), 0.0f);
        EXPECT_EQ (pairedHigher.back(), 0.0f);
    }
}

TEST (OnsetResampling, LowEndSumsTakenInTheOnsetsPassMatchTheirOwnPassToTheBit)
{
    // Rates with the resampling's low pass (where the low end's filters run
    // in its pass) and without it; lengths that end inside a block of the
    // low end's and inside one of the resampling's.
    for (const double sampleRate : { 8000.0, 16000.0, 22050.0, 44100.0, 96000.0 })
        for (const int seconds : { 7, 20 })
        {
            const int n = (int) (seconds * sampleRate) + 1234;
            auto noise = fadingNoise (n, 5);
            float* channel = noise.data();
            const juce::AudioBuffer<float> audio (&channel, 1, n);

            brimza::LowEndSums inPass (n, sampleRate), alone (n, sampleRate);
            const auto envelope = brimza::onsetEnvelope (audio, sampleRate, &inPass);
            ASSERT_TRUE (envelope.valid) << sampleRate;
            // The onsets themselves are those of the pass without them.
            const auto onsetsAlone = brimza::onsetEnvelope (audio, sampleRate);
            EXPECT_TRUE (sameBits (envelope.onset, onsetsAlone.onset)) << sampleRate << " Hz, " << seconds << " s";
            EXPECT_TRUE (sameBits (envelope.snare, onsetsAlone.snare)) << sampleRate << " Hz, " << seconds << " s";
            for (auto* sums : { &inPass, &alone })
                while (sums->done() < n)
                    sums->filterAndAdd (channel + sums->done(), std::min (brimza::LowEndSums::blockSize, n - sums->done()));
            const int frames = (int) envelope.onset.size();
            inPass.keepFrames (frames);
            alone.keepFrames (frames);
            const auto same = [] (const auto& a, const auto& b) {
                return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0;
            };
            EXPECT_TRUE (same (inPass.squares, alone.squares)) << sampleRate << " Hz, " << seconds << " s";
            EXPECT_TRUE (same (inPass.wideSquares, alone.wideSquares)) << sampleRate << " Hz, " << seconds << " s";
            EXPECT_TRUE (same (inPass.changes, alone.changes)) << sampleRate << " Hz, " << seconds << " s";
            EXPECT_TRUE (same (inPass.counts, alone.counts)) << sampleRate << " Hz, " << seconds << " s";
            // The sums hold the song: not all silent.
            EXPECT_GT (*std::max_element (alone.squares.begin(), alone.squares.end()), 0.0) << sampleRate;
        }
}

TEST (OnsetResampling, LargeBufferHoldsWhatItIsAskedForEitherSideOfTheLargePages)
{
    constexpr std::uintptr_t largePage = 2u << 20;
    // Below and at the size from which buffers are mapped on large pages,
    // one page exactly, just over one, and two minutes of a 96 kHz song.
    for (const std::size_t count : { std::size_t { 1 }, std::size_t { 65535 }, std::size_t { 65536 }, largePage / 4,
                                     largePage / 4 + 1, std::size_t { 11520000 } })
    {
        brimza::LargeBuffer buffer (count);
        ASSERT_EQ (buffer.size(), count);
        ASSERT_NE (buffer.data(), nullptr);
        // Every page of it can be written and read back.
        for (std::size_t i = 0; i < count; i += 1024)
            buffer[i] = (float) i;
        buffer[count - 1] = -1.0f;
        for (std::size_t i = 0; i + 1 < count; i += 1024)
            ASSERT_EQ (buffer[i], (float) i) << count;
        EXPECT_EQ (buffer[count - 1], -1.0f);
        if (count * sizeof (float) >= (1u << 18))
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer.data()) % largePage, 0u) << count;

        brimza::LargeBuffer moved (std::move (buffer));
        EXPECT_TRUE (buffer.empty());
        EXPECT_EQ (moved.size(), count);
        EXPECT_EQ (moved[count - 1], -1.0f);
    }
}
