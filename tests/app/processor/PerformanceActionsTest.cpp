// Pad actions of the Korvane surface, played on the processor.
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace brimza::test;

TEST (KorvanePads, FxSlotPadsToggleOrHold)
{
    struct Case { int holdMode; std::vector<std::pair<bool, bool>> pressesAndExpected; };
    // (down, fxActive after the event)
    const Case cases[] = {
        { 0, { { true, true }, { false, true }, { true, false }, { false, false } } },
        { 1, { { true, true }, { false, false }, { true, true }, { false, false } } },
    };

    for (int pad : { 0, 1, 3 })
    {
        for (const auto& c : cases)
        {
            auto p = makeStandaloneProcessor();
            p->performanceState.holdMode.store (c.holdMode);
            for (const auto& [down, expected] : c.pressesAndExpected)
            {
                p->triggerPad (pad, down, 1.0f, 0);
                EXPECT_EQ (p->performanceState.fxActive[(size_t) pad].load(), expected) << "pad " << pad << " hold " << c.holdMode;
                EXPECT_EQ (p->fxRack.buses[(size_t) pad].engaged.load(), expected) << "bus of pad " << pad;
            }
            EXPECT_EQ (p->engine.lastPad.load(), pad);
        }
    }
}

TEST (KorvanePads, BrakePadOnlyEngages)
{
    for (int holdMode : { 0, 1 })
    {
        auto p = makeStandaloneProcessor();
        p->performanceState.holdMode.store (holdMode);
        for (bool down : { true, false, true, false })
        {
            p->triggerPad (2, down, 1.0f, 0);
            EXPECT_TRUE (p->performanceState.fxActive[2].load()) << holdMode;
        }
    }
}

TEST (KorvanePads, GesturePadsStartStopAndPickTheirLength)
{
    auto p = makeStandaloneProcessor();
    auto& e = p->engine;

    // From the initial counter the first start is gesture 0's variant 4:
    // 6 beats.
    p->triggerPad (4, true, 1.0f, 0);
    EXPECT_EQ (e.activeGesture.load(), 0);
    EXPECT_EQ (e.gestureLengthBeats.load(), 6.0f);
    EXPECT_TRUE (e.gestureResetRequested.load());
    p->triggerPad (4, false, 1.0f, 0);
    EXPECT_EQ (e.activeGesture.load(), 0);

    // The same pad again stops it.
    const auto generation = e.gestureGeneration.load();
    p->triggerPad (4, true, 1.0f, 0);
    EXPECT_EQ (e.activeGesture.load(), -1);
    EXPECT_EQ (e.gestureGeneration.load(), generation + 1);

    // Another pad while one runs: stop, then start the other fresh.
    p->triggerPad (5, true, 1.0f, 0);
    EXPECT_EQ (e.activeGesture.load(), 1);
    e.gestureElapsed.store (1234);
    e.gestureLength.store (5000);
    const auto before = e.gestureGeneration.load();
    p->triggerPad (6, true, 1.0f, 0);
    EXPECT_EQ (e.activeGesture.load(), 2);
    EXPECT_EQ (e.gestureGeneration.load(), before + 2);
    EXPECT_EQ (e.gestureElapsed.load(), 0);
    EXPECT_EQ (e.gestureLength.load(), 0);
    EXPECT_EQ (e.lastPad.load(), 6);

    // Every started length is one of the two variants.
    for (int i = 0; i < 24; ++i)
    {
        p->triggerPad (4 + i % 6, true, 1.0f, 0);
        const auto beats = e.gestureLengthBeats.load();
        EXPECT_TRUE (beats == 4.0f || beats == 6.0f) << beats;
    }
}

TEST (KorvanePads, PadsOutsideTheGridAndInSketchModeLeaveTheSurfaceAlone)
{
    auto p = makeStandaloneProcessor();
    for (int pad : { -1, 16, 100 })
        p->triggerPad (pad, true, 1.0f, 0);

    p->appMode.store (1);
    for (int pad = 0; pad < 10; ++pad)
        p->triggerPad (pad, true, 1.0f, 0);

    for (const auto& active : p->performanceState.fxActive)
        EXPECT_FALSE (active.load());
    for (const auto& bus : p->fxRack.buses)
        EXPECT_FALSE (bus.engaged.load());
    EXPECT_EQ (p->engine.activeGesture.load(), -1);
    EXPECT_EQ (p->engine.lastPad.load(), -1);
}

TEST (KorvanePads, APressChangesTheNextBlock)
{
    // HARD CLIP at full amount (tanh (16 x) / 4) on a 0.5 tone: after the
    // pad press the processor's next blocks peak near 0.25.
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 512);
    p->performanceState.fxPreset[0].store (4);
    p->engine.fxX[0].store (1.0f);
    p->engine.fxY[0].store (0.96f);

    juce::MidiBuffer midi;
    auto block = makeSine (512, 375.0, 0.5f);
    p->processBlock (block, midi);
    EXPECT_GT (peakOf (block), 0.45f);

    p->triggerPad (0, true, 1.0f, 0);
    for (int i = 0; i < 4; ++i)
    {
        block = makeSine (512, 375.0, 0.5f);
        p->processBlock (block, midi);
    }
    EXPECT_NEAR (peakOf (block), std::tanh (8.0f) / 4.0f * 0.96f + 0.5f * 0.04f, 0.01f);
}

TEST (KorvanePads, PadsZeroToNineEngageTheirFxBus)
{
    for (int holdMode : { 0, 1 })
    {
        auto p = makeStandaloneProcessor();
        p->performanceState.holdMode.store (holdMode);
        for (int pad = 0; pad < 10; ++pad)
        {
            const auto& engaged = p->fxRack.buses[(size_t) pad].engaged;
            p->triggerPad (pad, true, 1.0f, 0);
            EXPECT_TRUE (engaged.load()) << "press, pad " << pad << " hold " << holdMode;
            p->triggerPad (pad, false, 1.0f, 0);
            EXPECT_EQ (engaged.load(), holdMode == 0) << "release, pad " << pad << " hold " << holdMode;
            p->triggerPad (pad, true, 1.0f, 0);
            EXPECT_EQ (engaged.load(), holdMode == 1) << "second press, pad " << pad << " hold " << holdMode;
        }

        // The other pads leave the buses as they are.
        for (int pad = 10; pad < 16; ++pad)
            p->triggerPad (pad, true, 1.0f, 0);
        for (size_t b = 0; b < 10; ++b)
            EXPECT_EQ (p->fxRack.buses[b].engaged.load(), holdMode == 1) << b;
    }
}
