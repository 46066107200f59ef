// The roll and auto-loop pads, and the song start that waits for the stop
// tail, played on the processor.
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> preparedStandalone()
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    return p;
}

void runBlock (BrimzaPlugKORVANEAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

float rollDivision (BrimzaPlugKORVANEAudioProcessor& p)
{
    return p.parameters.getRawParameterValue ("rollDivision")->load();
}
} // namespace

TEST (KorvanePads, RollPadHoldsWhilePressedAndStepsTheDivisionWithShift)
{
    auto p = preparedStandalone();
    auto& e = p->engine;

    p->triggerPad (10, true, 1.0f, 0);
    EXPECT_TRUE (e.rollHeld.load());
    EXPECT_EQ (e.rollRemaining.load(), -1);
    p->triggerPad (10, false, 1.0f, 0);
    EXPECT_FALSE (e.rollHeld.load());

    // With Shift a press steps the division and leaves the roll alone; the
    // release still ends a roll that runs.
    EXPECT_EQ (rollDivision (*p), 16.0f);
    e.shiftHeld.store (true);
    p->triggerPad (10, true, 1.0f, 0);
    EXPECT_EQ (rollDivision (*p), 32.0f);
    EXPECT_FALSE (e.rollHeld.load());
    p->triggerPad (10, true, 1.0f, 0);
    EXPECT_EQ (rollDivision (*p), 1.0f);

    e.shiftHeld.store (false);
    p->triggerPad (10, true, 1.0f, 0);
    e.shiftHeld.store (true);
    p->triggerPad (10, false, 1.0f, 0);
    EXPECT_FALSE (e.rollHeld.load());
    EXPECT_EQ (rollDivision (*p), 1.0f);
}

TEST (KorvanePads, AutoLoopPadTogglesOnPressAndCountsTheMidiOffset)
{
    auto p = preparedStandalone();
    auto& e = p->engine;
    for (int i = 0; i < 100; ++i)
        runBlock (*p);

    // Without a quantise grid the loop starts at the song position, moved on
    // by the event's place in the block.
    e.quantizeBeats.store (0.0);
    e.deckPositionSeconds.store (10.0);
    p->triggerPad (11, true, 1.0f, 4800);
    EXPECT_TRUE (e.autoLoopActive.load());
    EXPECT_NEAR (e.loopStartSeconds.load(), 10.1, 1.0e-9);
    EXPECT_NEAR (e.loopEndSeconds.load(), 12.1, 1.0e-9); // one bar at 120 BPM

    p->triggerPad (11, false, 1.0f, 0);
    EXPECT_TRUE (e.autoLoopActive.load());
    p->triggerPad (11, true, 1.0f, 0);
    EXPECT_FALSE (e.autoLoopActive.load());
    EXPECT_NEAR (e.loopStartSeconds.load(), 10.1, 1.0e-9); // kept for the next press
}

TEST (KorvanePads, RollAndLoopNeedTheDeck)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    p->prepareToPlay (rate, block);

    p->triggerPad (10, true, 1.0f, 0);
    p->triggerPad (11, true, 1.0f, 0);
    EXPECT_FALSE (p->engine.rollHeld.load());
    EXPECT_FALSE (p->engine.autoLoopActive.load());
}

TEST (SongChangeTail, QueuedSongStartWaitsForTheStopTail)
{
    // The tail lasts 20160 samples: it ends inside the 40th block of 512.
    struct Case
    {
        const char* name;
        double time;
        bool withTail;
        bool clearsCapture;
        int firesInBlock; // 1-based; 0 = never
    };
    const Case cases[] = {
        { "after the tail", 1.5, true, true, 40 },
        { "no tail: at the end of the first block", 0.0, false, false, 1 },
        { "keeping the recording", 2.0, true, false, 40 },
        { "negative is no trigger", -0.5, false, true, 0 },
        { "NaN is no trigger", std::nan (""), false, true, 0 },
    };

    for (const auto& c : cases)
    {
        auto p = preparedStandalone();
        p->pendingSongTrigger.store (c.time);
        p->pendingTriggerClearsCapture.store (c.clearsCapture);
        p->engine.stopTailRequested.store (c.withTail);

        int firedIn = 0;
        for (int b = 1; b <= 45 && firedIn == 0; ++b)
        {
            runBlock (*p);
            if (p->pendingSongTrigger.load() == -1.0)
                firedIn = b;
        }
        EXPECT_EQ (firedIn, c.firesInBlock) << c.name;
        if (firedIn > 0)
        {
            EXPECT_EQ (p->engine.tailRemaining.load(), 0) << c.name;
            EXPECT_EQ (p->engine.recorderReset.load(), c.clearsCapture) << c.name;
            EXPECT_FALSE (p->pendingTriggerClearsCapture.load()) << c.name;
        }
        else
        {
            EXPECT_FALSE (p->engine.recorderReset.load()) << c.name;
        }
    }
}
