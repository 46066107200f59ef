#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
struct SketchPads : ::testing::Test
{
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> p = brimza::test::makeStandaloneProcessor();
    brimza::SketchModeEngine& sketch = p->sketchEngine;

    // At 48 kHz and 120 BPM a sixteenth note is 6000 samples.
    void recordAtStep (double step)
    {
        sketch.prepare (48000.0, 2);
        sketch.bpm = 120.0;
        sketch.playing = true;
        sketch.recordArmed = true;
        sketch.position = (juce::int64) std::llround (step * 6000.0);
    }
};
} // namespace

TEST_F (SketchPads, PressesAndReleasesSetTheirMasksAndOnlyArmedPressesRecord)
{
    p->triggerSketchPad (3, true);
    p->triggerSketchPad (3, false);
    p->triggerSketchPad (16, true);
    p->triggerSketchPad (-1, true);
    EXPECT_EQ (sketch.pressedPads.load(), 1 << 3);
    EXPECT_EQ (sketch.releasedPads.load(), 1 << 3);
    EXPECT_FALSE (sketch.clipHasSteps[0].load()); // not armed: nothing recorded

    recordAtStep (5);
    sketch.recordArmed = false;
    p->triggerSketchPad (2, true);
    EXPECT_EQ (sketch.pattern[0][2][5].load(), 0); // playing but not armed

    sketch.recordArmed = true;
    sketch.precountRemaining = 100;
    p->triggerSketchPad (2, true);
    EXPECT_EQ (sketch.pattern[0][2][5].load(), 0); // the count-in records nothing

    sketch.precountRemaining = 0;
    sketch.currentClip = 3;
    sketch.selectedSource = 6;
    p->triggerSketchPad (2, true);
    EXPECT_EQ (sketch.pattern[3][2][5].load(), 1);
    EXPECT_EQ (sketch.sources[3][2][5].load(), 6);
    EXPECT_EQ (sketch.chopFlags[3][2][5].load(), 0);
    EXPECT_TRUE (sketch.clipHasSteps[3].load());

    // Hit-lane pads go to the drum grid in the pad bank, to the chop lane in a chop bank.
    p->triggerSketchPad (9, true);
    EXPECT_EQ (sketch.drumPattern[3][9][5].load(), 1);
    EXPECT_EQ (sketch.pattern[3][9][5].load(), 0);
    sketch.activeBank = 2;
    p->triggerSketchPad (10, true);
    EXPECT_EQ (sketch.pattern[3][10][5].load(), 1);
    EXPECT_EQ (sketch.chopFlags[3][10][5].load(), 1);
}

TEST_F (SketchPads, RecordedStepFollowsTheTimingMode)
{
    struct
    {
        double at;
        int timing, step;
    } cases[] = {
        { 3.3, 1, 3 }, { 3.6, 1, 4 }, { 3.9, 0, 3 }, { 130.2, 2, 127 }, { 2.5, 2, 3 }, { 3.5, 2, 4 }, { 0.2, 2, 0 },
    };
    for (auto c : cases)
    {
        EXPECT_EQ (brimza::SketchModeEngine::quantisedStep (c.at * 6000.0, 48000.0, 120.0, c.timing), c.step)
            << c.at << " timing " << c.timing;
    }

    recordAtStep (3.6);
    sketch.timing = 1;
    p->triggerSketchPad (1, true);
    EXPECT_EQ (sketch.pattern[0][1][4].load(), 1);
}
