#include "control/MidiMapping.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

using namespace brimza::midi;

namespace
{
juce::String mapWith (const juce::String& elements, const juce::String& schema = "\"schemaVersion\": 1, ")
{
    return "{" + schema + "\"mappings\": [" + elements + "]}";
}

juce::String element (const char* target, int type, int channel, int number, int hash = 0)
{
    return juce::String::formatted ("{\"targetParameterId\": \"%s\", \"type\": %d, \"channel\": %d, \"number\": %d, \"sourceHash\": %d}",
                                    target, type, channel, number, hash);
}
} // namespace

TEST (MidiMapFile, ExportedMapReimportsToTheSameSlots)
{
    MidiMappingSet set;
    set.add (makeSourceKey (typeNoteOn, 0, 36), 0, pad1, 1, 2);
    set.add (makeSourceKey (typeController, 3, 7), 0, masterOutput, 0, 0);
    set.add (makeSourceKey (typePitchBend, 15, 0), 0, fx2X, 0, 1);
    set.slots[0].minimum = 0.25f;
    set.slots[0].invert = true;

    MidiMappingSet again;
    ASSERT_TRUE (mappingsFromJson (mappingsToJson (set), again));
    ASSERT_EQ (again.numUsed(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (again.slots[(size_t) i].sourceKey.load(), set.slots[(size_t) i].sourceKey.load());
        EXPECT_EQ (again.slots[(size_t) i].targetWord.load(), set.slots[(size_t) i].targetWord.load());
    }
    EXPECT_EQ (again.slots[0].minimum.load(), 0.0f);
    EXPECT_FALSE (again.slots[0].invert.load());
    EXPECT_FALSE (mappingsToJson (set).containsChar ('\n'));
}

TEST (MidiMapFile, InvalidFilesAreRejectedWholeAndLeaveTheMap)
{
    juce::StringArray many;
    for (int i = 0; i < 129; ++i)
        many.add (element ("brimza.pad.1", 1, 1, i));

    const juce::String rejected[] = {
        mapWith (many.joinIntoString (",")),
        mapWith (element ("brimza.pad.1", 1, 1, 36) + "," + element ("brimza.unknown", 1, 1, 37)),
        mapWith (element ("brimza.pad.1", 2, 1, 36)),
        mapWith (element ("brimza.pad.1", 3, 1, 120)),
        mapWith (element ("brimza.pad.1", 1, 1, 36), "\"schemaVersion\": 2, "),
        mapWith (element ("brimza.pad.1", 1, 1, 36), ""),
        "[1, 2]",
        "not json at all",
        mapWith ("5"),
    };

    MidiMappingSet set;
    set.add (makeSourceKey (typeNoteOn, 0, 40), 0, deckPlay, 0, 0);
    for (const auto& text : rejected)
    {
        EXPECT_FALSE (mappingsFromJson (text, set)) << text;
        EXPECT_EQ (set.numUsed(), 1);
        EXPECT_EQ (set.slots[0].target(), (int) deckPlay);
    }

    EXPECT_TRUE (mappingsFromJson (mapWith (""), set));
    EXPECT_EQ (set.numUsed(), 0);
}

TEST (MidiMapFile, LaterElementsWinAndChannelsClamp)
{
    MidiMappingSet set;
    ASSERT_TRUE (mappingsFromJson (mapWith (element ("brimza.pad.1", 1, 1, 36) + "," + element ("brimza.pad.1", 1, 1, 37)), set));
    ASSERT_EQ (set.numUsed(), 1);
    EXPECT_EQ (set.slots[0].number(), 37);

    ASSERT_TRUE (mappingsFromJson (mapWith (element ("brimza.pad.1", 1, 1, 36, 0) + "," + element ("brimza.pad.2", 1, 1, 36, 7)), set));
    ASSERT_EQ (set.numUsed(), 1);
    EXPECT_EQ (set.slots[0].target(), (int) pad2);

    ASSERT_TRUE (mappingsFromJson (mapWith (element ("brimza.pad.1", 1, 1, 36, 5) + "," + element ("brimza.pad.2", 1, 1, 36, 7)), set));
    EXPECT_EQ (set.numUsed(), 2);

    struct
    {
        int given, stored;
    } channels[] = { { 0, 0 }, { -3, 0 }, { 1, 0 }, { 16, 15 }, { 40, 15 } };
    for (auto c : channels)
    {
        ASSERT_TRUE (mappingsFromJson (mapWith (element ("brimza.scene", 3, c.given, 10)), set));
        EXPECT_EQ (set.slots[0].channel(), c.stored) << c.given;
    }
}

TEST (MidiMapFile, TargetLabels)
{
    EXPECT_EQ (targetLabel (masterOutput), "MASTER");
    EXPECT_EQ (targetLabel (fx3Cycle), "FX 3 CYCLE");
    EXPECT_EQ (targetLabel (fx1Active), "FX 1 ON");
    EXPECT_EQ (targetLabel (fx4Wet), "FX 4 WET");
    EXPECT_EQ (targetLabel (pad16), "PAD 16");
    EXPECT_EQ (targetLabel (trigger5), "TRIGGER 5");
    EXPECT_EQ (targetLabel (loopClear), "CLEAR LOOP");
    EXPECT_EQ (targetLabel (songLoad), "LOAD SONG");
    EXPECT_EQ (targetLabel (load3), "LOAD 3");
    EXPECT_EQ (targetLabel (uiMikroPreset), "RETIRED MAPPING");
    EXPECT_EQ (targetLabel (recordToggle), "RECORD");
    EXPECT_EQ (targetLabel (cueBankToggle), "CUE BANK A/B");
    EXPECT_EQ (targetLabel ((Target) 68), "MIDI CONTROL");
    EXPECT_STREQ (ids[67], "brimza.cue.bank.toggle");
}

TEST (MidiMapFile, TreeFormKeepsTheMapsRules)
{
    juce::ValueTree tree ("MIDI_MAPPINGS");
    tree.setProperty ("schemaVersion", 1, nullptr);
    const auto child = [&tree] (const char* target, int type, int channel, int index, int source = 0) {
        juce::ValueTree m ("MAPPING");
        m.setProperty ("target", target, nullptr);
        m.setProperty ("type", type, nullptr);
        m.setProperty ("channel", channel, nullptr);
        m.setProperty ("index", index, nullptr);
        m.setProperty ("source", source, nullptr);
        tree.appendChild (m, nullptr);
    };
    child ("brimza.pad.2", 1, 0, 36);
    child ("brimza.nowhere", 6, 40, 20000); // unknown target becomes MASTER; channel and index clamp
    child ("brimza.scene", 2, 0, 1);        // note off never maps: skipped
    child ("brimza.scene", 3, 0, 120);      // channel-mode controller: skipped
    child ("brimza.pad.3", 1, 0, 36, 9);    // same source, other input: the any-input mapping goes

    MidiMappingSet set;
    set.loadFromTree (tree);
    ASSERT_EQ (set.numUsed(), 2);
    EXPECT_EQ (set.slots[1].target(), (int) masterOutput);
    EXPECT_EQ (set.slots[1].channel(), 15);
    EXPECT_EQ (set.slots[1].number(), 16383);
    EXPECT_EQ (set.slots[1].takeover(), 1) << "a missing takeover reads as 1";
    EXPECT_EQ (set.slots[0].target(), (int) pad3) << "the freed lowest slot is taken again";
    EXPECT_EQ (set.slots[0].sourceHash.load(), 9);

    // Any other schema is not read at all.
    tree.setProperty ("schemaVersion", 2, nullptr);
    MidiMappingSet other;
    other.loadFromTree (tree);
    EXPECT_EQ (other.numUsed(), 0);
}

TEST (MidiEvents, MessagesAreDescribedForTheMap)
{
    struct
    {
        juce::MidiMessage message;
        int type, channel, number;
        float value;
    } cases[] = {
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 127), typeNoteOn, 2, 60, 1.0f },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 64), typeNoteOn, 0, 60, 64.0f * (1.0f / 127.0f) },
        { juce::MidiMessage (0x90, 61, 0), typeNoteOff, 0, 61, 0.0f },
        { juce::MidiMessage::noteOff (16, 62, (juce::uint8) 50), typeNoteOff, 15, 62, 0.0f },
        { juce::MidiMessage::controllerEvent (2, 7, 127), typeController, 1, 7, 1.0f },
        { juce::MidiMessage::pitchWheel (1, 16383), typePitchBend, 0, 0, 1.0f },
        { juce::MidiMessage::pitchWheel (1, 0), typePitchBend, 0, 0, 0.0f },
        { juce::MidiMessage::channelPressureChange (5, 127), typeChannelPressure, 4, 0, 1.0f },
        { juce::MidiMessage::aftertouchChange (1, 40, 0), typePolyPressure, 0, 40, 0.0f },
        { juce::MidiMessage::programChange (1, 127), typeProgramChange, 0, 127, 1.0f },
        { juce::MidiMessage::midiClock(), typeClock, 0, 0, 0.0f },
        { juce::MidiMessage::midiStart(), typeStart, 0, 0, 0.0f },
        { juce::MidiMessage::midiStop(), typeStop, 0, 0, 0.0f },
        { juce::MidiMessage::midiContinue(), typeContinue, 0, 0, 0.0f },
        { juce::MidiMessage::createSysExMessage ("abc", 3), typeSysex, 0, 0, 0.0f },
        { juce::MidiMessage (0xfe), typeOther, 0, 0, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto e = describeMidiEvent (c.message.getRawData(), c.message.getRawDataSize());
        SCOPED_TRACE (c.message.getDescription().toStdString());
        EXPECT_EQ (e.type, c.type);
        EXPECT_EQ (e.channel, c.channel);
        EXPECT_EQ (e.number, c.number);
        EXPECT_FLOAT_EQ (e.value, c.value);
        EXPECT_EQ (e.sourceKey(), makeSourceKey (c.type, c.channel, c.number));
    }

    // A truncated message reads as zeros past its end.
    const juce::uint8 cut[] = { 0xb0 };
    EXPECT_EQ (describeMidiEvent (cut, 1).number, 0);
    EXPECT_EQ (describeMidiEvent (nullptr, 0).type, (int) typeOther);
}
