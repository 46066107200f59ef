// The rack on the audio thread: engagement, ramps, limits, the duck, the
// inserts' view of the block, and the processor's output stage after it.
#include "fxrack/FxBusRack.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"
#include "support/FakeInsert.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimza;
using namespace brimza::test;

namespace
{
using FxSlots = std::array<bool, FxBusRack::numFxSlotBuses>;

// A rack prepared for 48 kHz stereo with helpers to run blocks through it.
struct RackFixture
{
    explicit RackFixture (int blockSize = 512, double rate = 48000.0) { rack.prepare (rate, blockSize, 2); }

    std::shared_ptr<InsertProbe> load (int bus, int slot, float gain, float offset)
    {
        auto probe = std::make_shared<InsertProbe>();
        installInsert (rack, bus, slot, std::make_shared<FakeInsert> (gain, offset, probe));
        return probe;
    }

    // Engages exactly one bus: its FX slot or its gesture.
    static FxSlots slotsFor (int bus)
    {
        FxSlots s {};
        if (bus < 4)
            s[(size_t) bus] = true;
        return s;
    }
    static int gestureFor (int bus) { return bus >= 4 ? bus - 4 : -1; }

    bool run (juce::AudioBuffer<float>& block, const FxSlots& slots, int gesture)
    {
        return rack.process (block, midi, slots, gesture);
    }

    FxBusRack rack;
    juce::MidiBuffer midi;
};

juce::AudioBuffer<float> constantBlock (int n, float value, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, n);
    return b;
}
} // namespace

TEST (FxBusProcessing, FxSlotBusRampsInOverSixMillisecondsAndDropsOutAtOnce)
{
    for (const auto [rate, rampLength] : { std::pair { 48000.0, 288 }, { 44100.0, 264 } })
    {
        // Blocks of a third of the ramp: the gain reaches 0.7 after the third.
        const int n = rampLength / 3;
        RackFixture f (n, rate);
        f.rack.buses[1].y.store (1.0f);
        f.load (1, 0, 0.0f, 0.2f); // a constant 0.2 whatever comes in

        const float expectedGain[] = { 0.7f / 3, 1.4f / 3, 0.7f, 0.7f };
        for (int k = 0; k < 4; ++k)
        {
            auto block = makeSilence (n);
            ASSERT_TRUE (f.run (block, f.slotsFor (1), -1));
            const float g0 = k == 0 ? 0.0f : expectedGain[k - 1], g1 = expectedGain[k];
            EXPECT_NEAR (f.rack.buses[1].gain.getCurrentValue(), g1, 1e-5f) << rate << " block " << k;

            // Linear slope across the block, then the duck.
            const float duck = 1.0f / std::sqrt (1.0f + 0.5f * (g0 * g0 + g1 * g1));
            for (int i : { 0, n / 2, n - 1 })
                EXPECT_NEAR (block.getSample (1, i), 0.2f * (g0 + (g1 - g0) * (float) i / (float) n) * duck, 1e-5f);
        }

        // Switching the FX slot off silences the return in the very next block.
        auto block = makeSilence (n);
        EXPECT_FALSE (f.run (block, {}, -1));
        EXPECT_EQ (peakOf (block), 0.0f);
        EXPECT_EQ (f.rack.buses[1].gain.getCurrentValue(), 0.0f);
    }
}

TEST (FxBusProcessing, ReturnsAreLimitedByTheInputPeak)
{
    struct Case
    {
        int bus;
        float inputLevel, insertOutput, expectedReturnPeak;
    };
    const Case cases[] = {
        { 2, 0.0f, 0.5f, 0.25f },     // silent block: the floor of an FX slot bus
        { 6, 0.0f, 0.5f, 0.08f },     // and of a gesture bus
        { 1, 0.1f, 0.2f, 0.2f },      // under the limit: untouched
        { 3, 0.4f, 0.9f, 0.6f },      // 1.5 x input peak
        { 8, 0.4f, 0.9f, 0.488f },    // 1.22 x input peak
        { 0, 0.9f, 0.95f, 0.70713f }, // loud blocks: the ceiling
        { 9, 0.9f, 0.95f, 0.70713f },
    };

    for (const auto& c : cases)
    {
        RackFixture f;
        f.load (c.bus, 0, 0.0f, c.insertOutput);
        auto block = constantBlock (512, c.inputLevel);
        EXPECT_TRUE (f.run (block, f.slotsFor (c.bus), f.gestureFor (c.bus)));
        EXPECT_NEAR (peakOf (f.rack.buses[(size_t) c.bus].buffer), c.expectedReturnPeak, 1e-5f) << "bus " << c.bus;
    }
}

TEST (FxBusProcessing, ReturnsDuckTheMixAndLaterBusesHearEarlierOnes)
{
    // Bus 0 at 0.7 (after its ramp) returns a constant; bus 4 at 0.46 either
    // returns its own constant or passes on what reaches it, bus 0's return.
    for (const bool passThrough : { false, true })
    {
        RackFixture f;
        f.rack.buses[0].y.store (1.0f);
        f.rack.buses[4].y.store (1.0f);
        f.load (0, 0, 0.0f, 0.05f);
        f.load (4, 0, passThrough ? 1.0f : 0.0f, passThrough ? 0.0f : 0.05f);

        const FxSlots slots { true, false, false, false };
        auto warmUp = makeSilence (512);
        f.run (warmUp, slots, 0);

        auto block = makeSilence (512);
        ASSERT_TRUE (f.run (block, slots, 0));
        const float bus0 = 0.05f * 0.7f;
        const float bus4 = passThrough ? bus0 * 0.46f : 0.05f * 0.46f;
        const float duck = 1.0f / std::sqrt (1.0f + 0.49f + 0.2116f);
        EXPECT_NEAR (block.getSample (0, 100), (bus0 + bus4) * duck, 1e-6f) << passThrough;
        EXPECT_NEAR (block.getSample (1, 511), (bus0 + bus4) * duck, 1e-6f) << passThrough;
    }
}

TEST (FxBusProcessing, EngagementFollowsTheFxSlotsAndTheRunningGesture)
{
    RackFixture f;
    f.rack.buses[7].y.store (0.5f);
    for (int bus = 4; bus < 10; ++bus)
    {
        f.load (bus, 0, 1.0f, 0.0f);
        f.rack.buses[(size_t) bus].buffer.setSample (0, 3, 0.3f); // leftovers of an earlier block
    }
    f.rack.buses[5].engaged.store (true); // a pad's direct toggle holds only until the block

    auto block = constantBlock (512, 0.1f);
    f.run (block, { false, true, false, true }, 3);

    for (int bus = 0; bus < 10; ++bus)
        EXPECT_EQ (f.rack.buses[(size_t) bus].engaged.load(), bus == 1 || bus == 3 || bus == 7) << bus;

    // The gesture bus starts at its level at once; the others are silent and clean.
    EXPECT_FLOAT_EQ (f.rack.buses[7].gain.getCurrentValue(), 0.46f * 0.5f);
    EXPECT_FALSE (f.rack.buses[7].gain.isSmoothing());
    for (int bus : { 4, 5, 6, 8, 9 })
    {
        EXPECT_EQ (f.rack.buses[(size_t) bus].gain.getCurrentValue(), 0.0f) << bus;
        EXPECT_EQ (peakOf (f.rack.buses[(size_t) bus].buffer), 0.0f) << bus;
    }
}

TEST (FxBusProcessing, NothingRunsWhenTheRackOrBothSlotsAreBypassed)
{
    for (const bool rackBypass : { true, false })
    {
        RackFixture f;
        auto p0 = f.load (0, 0, 2.0f, 0.1f);
        auto p1 = f.load (0, 1, 2.0f, 0.1f);
        auto p6 = f.load (6, 0, 2.0f, 0.1f);
        if (rackBypass)
        {
            f.rack.rackBypassed.store (true);
        }
        else
        {
            // The bus is still marked live: the flags are read per slot in the block.
            for (auto& slot : f.rack.buses[0].slots)
                slot.bypassed.store (true);
            f.rack.buses[6].slots[0].bypassed.store (true);
        }

        // Out of range on purpose: the rack must not touch the block at all.
        auto block = makeSine (512, 440.0, 1.5f);
        const auto before = block;
        for (int k = 0; k < 3; ++k)
            EXPECT_FALSE (f.run (block, { true, false, false, false }, 2));

        EXPECT_EQ (p0->processCalls.load() + p1->processCalls.load() + p6->processCalls.load(), 0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (block.getSample (ch, i), before.getSample (ch, i));
    }
}

TEST (FxBusProcessing, SlotsRunInOrderOnTheBlockAndNodesThatDeclineAddNothing)
{
    RackFixture f;
    f.rack.buses[4].y.store (1.0f);
    f.load (4, 0, 0.0f, 0.05f); // replaces the input with 0.05
    f.load (4, 1, 0.5f, 0.0f);  // then halves it; the other order would give 0.05
    auto block = makeSilence (512);
    ASSERT_TRUE (f.run (block, {}, 0));
    EXPECT_NEAR (peakOf (f.rack.buses[4].buffer), 0.025f, 1e-7f);

    // A node that is not active declines every buffer: the bus adds nothing.
    RackFixture g;
    g.rack.buses[2].slots[0].node.store (std::make_shared<BrimzaPlugTorvix::HostedVST3Node>());
    g.rack.refreshLiveInsertState (2);
    auto quiet = constantBlock (512, 0.1f);
    EXPECT_FALSE (g.run (quiet, g.slotsFor (2), -1));
    EXPECT_EQ (g.rack.buses[2].gain.getCurrentValue(), 0.0f);
    EXPECT_EQ (quiet.getSample (0, 7), 0.1f);
}

TEST (FxBusProcessing, InsertsSeeExactlyTheBlocksSamples)
{
    RackFixture f (512);
    auto probe = f.load (5, 0, 1.0f, 0.0f);

    auto loud = constantBlock (512, 0.9f);
    f.run (loud, {}, 1);
    EXPECT_EQ (probe->lastNumSamples.load(), 512);

    // A shorter block is normal: the insert gets its 100 quiet samples and
    // nothing left from the loud block before.
    auto shortBlock = constantBlock (100, 0.01f);
    ASSERT_TRUE (f.run (shortBlock, {}, 1));
    EXPECT_EQ (probe->lastNumSamples.load(), 100);
    EXPECT_FLOAT_EQ (probe->lastInputPeak.load(), 0.01f);

    // A block larger than prepared (device change not prepared yet) silences the bus.
    auto tooLong = constantBlock (1024, 0.01f);
    EXPECT_FALSE (f.run (tooLong, {}, 1));
    EXPECT_EQ (probe->processCalls.load(), 2);
    EXPECT_EQ (tooLong.getSample (1, 1000), 0.01f);
}

TEST (FxBusProcessing, PrepareAndReleaseReachTheInserts)
{
    FxBusRack rack;
    auto probe = std::make_shared<InsertProbe>();
    installInsert (rack, 8, 1, std::make_shared<FakeInsert> (1.0f, 0.0f, probe));
    rack.buses[8].slots[1].bypassed.store (true); // prepared even when bypassed

    rack.prepare (96000.0, 0, 0);
    EXPECT_EQ (rack.preparedBlockSize, 1);
    EXPECT_EQ (rack.preparedChannels, 1);
    EXPECT_EQ (probe->preparedRate.load(), 96000.0);
    EXPECT_EQ (probe->preparedBlock.load(), 1);

    rack.prepare (48000.0, 256, 2);
    EXPECT_EQ (probe->prepareCalls.load(), 2);
    EXPECT_EQ (rack.buses[8].buffer.getNumChannels(), 2);
    EXPECT_EQ (rack.buses[8].buffer.getNumSamples(), 256);

    rack.release();
    EXPECT_EQ (probe->resetCalls.load(), 1);
}

TEST (FxBusProcessing, SteadyStateProcessingAllocatesNothing)
{
    RackFixture f (512);
    f.load (0, 0, 0.5f, 0.0f);
    f.load (0, 1, 1.0f, 0.01f);
    f.load (3, 0, 1.0f, 0.0f);
    f.load (9, 1, 0.8f, 0.0f);
    auto block = makeNoise (512, 0.3f);
    const FxSlots slots { true, false, false, true };
    f.run (block, slots, 5);

    AllocationCounter counter;
    for (int k = 0; k < 50; ++k)
    {
        f.run (block, slots, k % 2 == 0 ? 5 : -1);
        auto shortBlock = juce::AudioBuffer<float> (block.getArrayOfWritePointers(), 2, 0, 200);
        f.run (shortBlock, slots, 5);
    }
    EXPECT_EQ (counter.count(), 0u);
}

// The processor runs the buses after the effect engine and only then its
// output stage.
TEST (FxBusProcessing, ProcessorMixesAnEngagedBusAndNormalisesTheBlock)
{
    auto render = [] (bool withInsert) {
        auto p = makeStandaloneProcessor();
        p->prepareToPlay (48000.0, 512);
        if (withInsert)
        {
            p->fxRack.buses[0].y.store (1.0f);
            installInsert (p->fxRack, 0, 0, std::make_shared<FakeInsert> (1.0f, 0.0f));
        }
        p->performanceState.fxActive[0].store (true);

        juce::MidiBuffer midi;
        auto out = juce::AudioBuffer<float> (2, 512 * 4);
        const auto input = makeSine (512 * 4, 220.0, 0.7f);
        for (int k = 0; k < 4; ++k)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, k * 512, 512);
            p->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, k * 512, block, ch, 0, 512);
        }
        return out;
    };

    const auto dry = render (false);
    const auto wet = render (true);

    // Without an insert the engine's output passes through as it was.
    const float dryPeak = peakOf (dry, 1024);
    const float wetPeak = peakOf (wet, 1024);
    EXPECT_GT (dryPeak, 0.1f);
    EXPECT_GT (std::abs (wet.getSample (0, 1500) - dry.getSample (0, 1500)), 1e-3f);

    // Engine output near the ceiling plus the return: normalised back to it.
    EXPECT_NEAR (wetPeak, 0.70713f, 1e-4f);
    EXPECT_TRUE (allFinite (wet));
}
