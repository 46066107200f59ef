// The processor's global MIDI map: import, pad colours and the map kept
// between runs in "GlobalMidiMappings.json".
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace brimza::midi;
using namespace brimza::test;

namespace
{
juce::String mapText (const juce::String& elements)
{
    return "{\"schemaVersion\": 1, \"mappings\": [" + elements + "]}";
}
} // namespace

TEST (MidiMapProcessor, ImportReplacesTheMapAndEndsLearnOnlyWhenTheTextIsValid)
{
    auto p = makeStandaloneProcessor();
    p->midiMappings.clear();
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 40), 0, deckPlay, 0, 0);
    p->learnMode.store (true);
    p->learnTarget.store (pad1);
    p->motorResendNeeded.store (false);
    p->ledLitNote[3] = 12;

    EXPECT_FALSE (p->importMidiMappings (mapText (R"({"targetParameterId": "brimza.pad.1", "type": 2, "channel": 1, "number": 36})")));
    EXPECT_EQ (p->midiMappings.numUsed(), 1);
    EXPECT_TRUE (p->learnMode.load());
    EXPECT_EQ (p->ledLitNote[3], 12);

    EXPECT_TRUE (p->importMidiMappings (mapText (
        R"({"targetParameterId": "brimza.pad.1", "type": 1, "channel": 2, "number": 36, "minimum": 0.3},)"
        R"({"targetParameterId": "brimza.master.output", "type": 4, "channel": 1, "number": 0})")));
    ASSERT_EQ (p->midiMappings.numUsed(), 2);
    EXPECT_EQ (p->midiMappings.slots[0].target(), (int) pad1);
    EXPECT_EQ (p->midiMappings.slots[0].channel(), 1);
    EXPECT_EQ (p->midiMappings.slots[0].minimum.load(), 0.0f);
    EXPECT_EQ (p->midiMappings.slots[1].target(), (int) masterOutput);
    EXPECT_FALSE (p->learnMode.load());
    EXPECT_EQ (p->learnTarget.load(), -1);
    EXPECT_TRUE (p->motorResendNeeded.load());
    EXPECT_EQ (p->ledLitNote[3], -1);
}

TEST (MidiMapProcessor, PadColoursCycleWithinEightForTheSelectedTarget)
{
    auto p = makeStandaloneProcessor();
    p->selectedMappingTarget.store (cueBankToggle);
    p->padColours[cueBankToggle].store (7);
    p->ledSentColour.fill (5);
    p->cycleMidiPadColour();
    EXPECT_EQ (p->padColours[cueBankToggle].load(), 0);
    EXPECT_EQ (p->ledSentColour[0], -1) << "every LED is sent again";

    p->cycleMidiPadColour (-1);
    EXPECT_EQ (p->padColours[cueBankToggle].load(), 7);

    // A selection beyond the table changes the last target.
    p->selectedMappingTarget.store (90);
    p->padColours[cueBankToggle].store (0);
    p->cycleMidiPadColour (-1);
    EXPECT_EQ (p->padColours[cueBankToggle].load(), 7);
}

TEST (MidiMapProcessor, TheMapAndColoursComeBackInTheNextRun)
{
    {
        auto p = makeStandaloneProcessor();
        p->midiMappings.clear();
        p->midiMappings.add (makeSourceKey (typeController, 3, 7), 0, masterOutput, 0, 1);
        p->midiMappings.add (makeSourceKey (typeNoteOn, 9, 36), 5, pad11, 3, 2);
        p->padColours[pad11].store (4);
    }

    auto again = makeStandaloneProcessor();
    ASSERT_EQ (again->midiMappings.numUsed(), 2);
    EXPECT_EQ (again->midiMappings.slots[0].sourceKey.load(), makeSourceKey (typeController, 3, 7));
    EXPECT_EQ (again->midiMappings.slots[1].sourceHash.load(), 5);
    EXPECT_EQ (again->midiMappings.slots[1].takeover(), 2);
    EXPECT_EQ (again->padColours[pad11].load(), 4);

    // The file is one line, without the live learn state.
    const auto text = again->getGlobalMidiSettingsFile().loadFileAsString();
    EXPECT_FALSE (text.trim().containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\"colour67\""));
}
