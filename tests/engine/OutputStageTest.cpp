#include "engine/OutputStage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace brimza::output;

TEST (OutputStage, NormalisesPeakToTheCeilingAndKeepsQuieterBlocks)
{
    juce::AudioBuffer<float> b (2, 64);
    b.clear();
    b.setSample (0, 10, 2.0f);
    b.setSample (1, 20, -1.0f);
    normalisePeak (b);
    EXPECT_NEAR (b.getSample (0, 10), peakCeiling, 1e-6);
    EXPECT_NEAR (b.getSample (1, 20), -peakCeiling / 2, 1e-6);

    b.clear();
    b.setSample (1, 3, -0.5f);
    normalisePeak (b);
    EXPECT_EQ (b.getSample (1, 3), -0.5f);
}

TEST (OutputStage, KneeBendsAbove098AndZeroesNonFiniteSamples)
{
    juce::AudioBuffer<float> b (1, 6);
    const float in[] = { 0.5f, 0.98f, 0.99f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (int i = 0; i < 6; ++i)
        b.setSample (0, i, in[i]);

    // A NaN peak skips the normalisation; the knee still cleans up.
    normalisePeak (b);
    EXPECT_EQ (b.getSample (0, 3), -3.0f);
    softClip (b);

    EXPECT_EQ (b.getSample (0, 0), 0.5f);
    EXPECT_EQ (b.getSample (0, 1), 0.98f);
    EXPECT_GT (b.getSample (0, 2), 0.98f);
    EXPECT_LT (b.getSample (0, 2), 1.0f);
    EXPECT_NEAR (b.getSample (0, 2), 0.98f + 0.02f * std::tanh (0.5f), 1e-6);
    EXPECT_LT (b.getSample (0, 3), -0.98f);
    EXPECT_GE (b.getSample (0, 3), -1.0f);
    EXPECT_EQ (b.getSample (0, 4), 0.0f);
    EXPECT_EQ (b.getSample (0, 5), 0.0f);
}
