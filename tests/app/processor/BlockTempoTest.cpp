#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};
} // namespace

TEST (BlockTempo, HostTempoIsClampedAndAMissingTempoKeepsTheLastOne)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 128);
    FixedPlayHead head;
    p->setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 128);
    juce::MidiBuffer midi;

    struct
    {
        juce::Optional<double> host;
        double expected;
    } cases[] = { { 128.0, 128.0 }, { {}, 128.0 }, { 300.0, 240.0 }, { 0.0, 40.0 }, { {}, 40.0 }, { 90.5, 90.5 } };
    for (const auto& c : cases)
    {
        head.bpm = c.host;
        p->processBlock (buffer, midi);
        EXPECT_DOUBLE_EQ (p->currentTempo.load(), c.expected);
    }
    p->setPlayHead (nullptr);
}
