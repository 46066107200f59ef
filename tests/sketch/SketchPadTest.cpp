#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"
#include "control/MidiMapping.h"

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
    EXPECT_EQ (sketch.sources[3][2][5].load(), 2); // the pad's own source, not the selected one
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

TEST_F (SketchPads, RecordedStepFollowsTheTimingModeAndWrapsToTheClip)
{
    struct
    {
        double at;
        int timing, clipSteps, step;
    } cases[] = {
        { 3.3, 1, 32, 3 },   { 3.6, 1, 32, 4 },    { 3.9, 0, 32, 3 },   { 2.5, 2, 32, 3 },    { 3.5, 2, 32, 4 },
        { 0.2, 2, 32, 0 },   { 15.8, 2, 16, 0 },   { 15.8, 1, 16, 0 },  { 15.8, 0, 16, 15 },  { 20.2, 2, 16, 4 },
        { 130.2, 2, 128, 2 }, { 127.6, 0, 128, 127 }, { 70.5, 0, 32, 6 }, { 1e12, 0, 16, 0 },
    };
    for (auto c : cases)
    {
        EXPECT_EQ (brimza::SketchModeEngine::quantisedStep (c.at * 6000.0, 48000.0, 120.0, c.timing, c.clipSteps), c.step)
            << c.at << " timing " << c.timing << " of " << c.clipSteps;
    }
}

// Every hit recorded while armed sounds on the next pass of the clip, at its
// step and with its own pad's source, whoever played it (MIDI, keys, link)
// and whatever source the screen had selected.
TEST_F (SketchPads, EveryArmedHitSoundsOnTheNextPassWithItsOwnSource)
{
    constexpr int blockSize = 512, sixteenth = 6000;
    struct
    {
        double at;
        int timing, bars;
        bool loop;
        int pad, expectedStep;
    } cases[] = {
        { 20.2, 2, 1, false, 2, 4 }, // LOOP off, past the clip's end
        { 15.8, 2, 1, true, 5, 0 },  // TIGHT just before the loop point
        { 15.8, 1, 1, true, 1, 0 },  // LOOSE likewise
        { 15.8, 0, 1, true, 3, 15 }, // OFF keeps the step the press fell in
        { 70.5, 0, 2, false, 7, 6 },
        { 131.0, 1, 1, false, 0, 3 }, // beyond the last step of any clip
        { 9.4, 2, 2, false, 12, 9 },  // a drum pad
    };

    for (auto c : cases)
    {
        auto processor = brimza::test::makeStandaloneProcessor();
        auto& engine = processor->sketchEngine;
        processor->prepareToPlay (48000.0, blockSize);
        processor->appMode = 1;
        engine.bpm = 120.0;
        engine.clipBars[0] = c.bars;
        engine.loopEnabled = c.loop;
        engine.timing = c.timing;

        // Each source pad holds a short sample of its own level; the drum
        // pad a level no source has.
        for (int pad = 0; pad < 8; ++pad)
            engine.pads[(size_t) pad].sample = brimza::test::constantSample (engine, 0.01f * (float) (pad + 1), 1000);
        brimza::test::giveDrum (engine, 12, 0.2f, 1000);
        engine.selectedSource = 6;

        engine.playing = true;
        engine.recordArmed = true;
        engine.position = (juce::int64) std::llround (c.at * sixteenth);
        processor->triggerPad (c.pad, true, 1.0f, 0);
        processor->triggerPad (c.pad, false, 0.0f, 0);
        engine.recordArmed = false;

        // The blocks take the press; then the next pass from its start, with
        // every voice of the press silenced.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int b = 0; b < 4; ++b)
            processor->processBlock (buffer, midi);
        engine.stopAllRequest = true;
        engine.position = 0;
        engine.lastStep = -1;

        const int passLength = 16 * sixteenth * c.bars;
        int onset = -1;
        float level = 0.0f;
        for (int start = 0; start < passLength && onset < 0; start += blockSize)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int i = 0; i < blockSize && onset < 0; ++i)
                if (buffer.getSample (0, i) != 0.0f)
                {
                    onset = start + i;
                    level = buffer.getSample (0, i);
                }
        }

        // A step fires at the start of the first block that begins inside it.
        const int expectedOnset = (c.expectedStep * sixteenth + blockSize - 1) / blockSize * blockSize;
        const float expectedLevel = c.pad >= 8 ? 0.2f : 0.01f * (float) (c.pad + 1);
        EXPECT_EQ (onset, expectedOnset) << "pad " << c.pad << " at " << c.at;
        EXPECT_FLOAT_EQ (level, expectedLevel) << "pad " << c.pad << " at " << c.at;
    }
}

// Mapped MIDI notes reach the pads at the start of the audio block; a source
// pad records its own source. (A note mapped over the default range presses
// only from velocity 64 on.)
TEST_F (SketchPads, MappedMidiNotesRecordTheirPadsOwnSource)
{
    using namespace brimza::midi;
    p->prepareToPlay (48000.0, 512);
    p->appMode = 1;
    p->midiMappings.clear();
    const int notes[] = { 60, 61, 62 };
    const Target targets[] = { pad3, pad6, pad8 };
    for (int i = 0; i < 3; ++i)
        ASSERT_GE (p->midiMappings.add (makeSourceKey (typeNoteOn, 0, notes[i]), 0, targets[i], 0, 1), 0);

    const int velocities[] = { 127, 64, 100 };
    for (int i = 0; i < 3; ++i)
    {
        recordAtStep (4.0 + 2 * i);
        sketch.selectedSource = 6;
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, notes[i], (juce::uint8) velocities[i]), 0);
        juce::AudioBuffer<float> buffer (2, 512);
        p->processBlock (buffer, midi);

        const int pad = (int) targets[i] - (int) pad1;
        const auto step = (size_t) (4 + 2 * i);
        EXPECT_EQ (sketch.pattern[0][(size_t) pad][step].load(), 1) << "velocity " << velocities[i];
        EXPECT_EQ (sketch.sources[0][(size_t) pad][step].load(), pad) << "velocity " << velocities[i];
    }
}
