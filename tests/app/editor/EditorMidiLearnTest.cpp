// MIDI learn driven from the editor: arming, picking targets by clicking
// controls, the status shown, pad colours, and MIDI map files written and
// read through the file chooser.
#include "support/EditorActionFixture.h"
#include "support/JuceStringPrinting.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
class EditorMidiLearnTest : public EditorActionFixture
{
protected:
    juce::File folder = testFolder ("editor-midi-maps");

    // Three mappings of different kinds.
    void addMappings (midi::MidiMappingSet& set)
    {
        ASSERT_GE (set.add (midi::makeSourceKey (midi::typeNoteOn, 0, 36), 0, midi::pad1, 0, 1), 0);
        ASSERT_GE (set.add (midi::makeSourceKey (midi::typeController, 3, 7), 0, midi::masterOutput, 0, 2), 0);
        ASSERT_GE (set.add (midi::makeSourceKey (midi::typeNoteOn, 9, 40), 0, midi::trigger3, 1, 0), 0);
    }

    juce::String liveMap() { return midi::mappingsToJson (processor->midiMappings); }

    // Clicks MIDI SAVE or MIDI LOAD and answers the chooser with `file`.
    void saveAs (const juce::File& file)
    {
        click (button ("MIDI SAVE"));
        ASSERT_EQ (dialogs.choosers.size(), 1u);
        dialogs.answerChooser (file);
    }

    void loadFrom (const juce::File& file)
    {
        click (button ("MIDI LOAD"));
        ASSERT_EQ (dialogs.choosers.size(), 1u);
        dialogs.answerChooser (file);
    }
};
} // namespace

TEST_F (EditorMidiLearnTest, ClickedControlsPickTheirTargets)
{
    auto& panel = editor->deckPanel;
    struct Case
    {
        const char* source;
        std::function<void()> pick;
        int target; // -1: nothing picked
    };
    const std::vector<Case> cases {
        { "master fader", [&] { editor->masterSlider.onDragStart(); }, midi::masterOutput },
        { "sample trigger 1", [&] { panel.onLearnSampleTrigger (0); }, midi::trigger1 },
        { "sample trigger 5", [&] { panel.onLearnSampleTrigger (4); }, midi::trigger5 },
        { "sample trigger 6", [&] { panel.onLearnSampleTrigger (5); }, -1 },
        { "song load", [&] { panel.onLearnLoadTarget (-1); }, midi::songLoad },
        { "slot load 1", [&] { panel.onLearnLoadTarget (0); }, midi::load1 },
        { "slot load 4", [&] { panel.onLearnLoadTarget (3); }, midi::load4 },
        { "slot load 5", [&] { panel.onLearnLoadTarget (4); }, midi::load5 },
        { "slot load 8", [&] { panel.onLearnLoadTarget (7); }, midi::load5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.source);
        processor->learnTarget.store (-1);
        armMidiLearn();
        EXPECT_TRUE (panel.isLearnPending());
        EXPECT_TRUE (editor->padGrid.isLearnPending());

        c.pick();
        EXPECT_EQ (processor->learnTarget.load(), c.target);
        if (c.target >= 0)
        {
            EXPECT_FALSE (processor->learnAwaitingTarget.load());
            EXPECT_EQ (processor->getMidiLearnStatus(), "MOVE MIDI: " + midi::targetLabel ((midi::Target) c.target));
        }
    }
}

TEST_F (EditorMidiLearnTest, OnlyTheFirstClickCountsAndLearnOffPicksNothing)
{
    auto& panel = editor->deckPanel;
    armMidiLearn();
    panel.onLearnSampleTrigger (1);
    panel.onLearnSampleTrigger (3);
    EXPECT_EQ (processor->learnTarget.load(), (int) midi::trigger2);

    // MIDI LEARN again switches learn off and forgets the armed target.
    click (button ("MIDI LEARN"));
    EXPECT_FALSE (processor->learnMode.load());
    EXPECT_FALSE (processor->learnAwaitingTarget.load());
    EXPECT_EQ (processor->learnTarget.load(), -1);
    EXPECT_FALSE (panel.isLearnPending());

    panel.onLearnLoadTarget (-1);
    EXPECT_EQ (processor->learnTarget.load(), -1);
}

TEST_F (EditorMidiLearnTest, TheMidiRowShowsTheLearnStatus)
{
    editor->timerCallback();
    EXPECT_EQ (editor->midiLearnButton.getButtonText(), "MIDI LEARN");

    click (button ("MIDI LEARN"));
    editor->timerCallback();
    EXPECT_EQ (editor->midiLearnButton.getButtonText(), "LEARN ON");
    EXPECT_EQ (editor->midiStatusButton.getButtonText(), "CLICK A CONTROL");

    editor->deckPanel.onLearnLoadTarget (-1);
    editor->timerCallback();
    EXPECT_EQ (editor->midiStatusButton.getButtonText(), "MOVE MIDI: " + midi::targetLabel (midi::songLoad));
}

TEST_F (EditorMidiLearnTest, RgbButtonsStepTheSelectedTargetsColourWithWrapAndClamp)
{
    auto& colours = processor->padColours;
    struct Case
    {
        const char* caption;
        int selected, from, index, to;
    };
    const Case cases[] {
        { "RGB <", midi::pad3, 0, midi::pad3, 7 },
        { "RGB <", midi::pad3, 5, midi::pad3, 4 },
        { "RGB <", 99, 2, midi::numTargets - 1, 1 }, // above the last target: the last one
        { "RGB BLUE", midi::pad4, 7, midi::pad4, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.caption) + " " + juce::String (c.selected) + " from " + juce::String (c.from));
        processor->selectedMappingTarget.store (c.selected);
        colours[(size_t) c.index].store (c.from);
        processor->ledSentColour.fill (3);

        button (c.caption).onClick(); // hidden buttons: MIDI and the poll reach them
        EXPECT_EQ (colours[(size_t) c.index].load(), c.to);
        // Every LED is sent again.
        EXPECT_EQ (processor->ledSentColour[0], -1);
    }
}

TEST_F (EditorMidiLearnTest, TheChoosersOfferAJsonMapInTheDocumentsFolder)
{
    for (const bool save : { true, false })
    {
        SCOPED_TRACE (save ? "save" : "load");
        click (button (save ? "MIDI SAVE" : "MIDI LOAD"));
        ASSERT_EQ (dialogs.choosers.size(), 1u);
        const auto& request = dialogs.choosers.back().request;
        EXPECT_EQ (request.title, save ? "Save MIDI map" : "Load MIDI map");
        EXPECT_EQ (request.initialLocation, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                .getChildFile ("BrimzaPlugKORVANE MIDI Map.json"));
        EXPECT_EQ (request.patterns, "*.json");
        // A save asks before replacing a file named exactly.
        const int mode = save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                              : juce::FileBrowserComponent::openMode;
        EXPECT_EQ (request.flags, mode | juce::FileBrowserComponent::canSelectFiles);
        EXPECT_NE (editor->midiMapChooser, nullptr);

        // Cancelling changes nothing.
        const auto before = liveMap();
        dialogs.answerChooser ({});
        EXPECT_EQ (liveMap(), before);
        EXPECT_TRUE (dialogs.boxes.empty());
    }
}

TEST_F (EditorMidiLearnTest, AnExportedMapComesBackWholeOnImport)
{
    addMappings (processor->midiMappings);
    const auto exported = liveMap();

    // The map is written as JSON under a ".json" name, whatever was typed;
    // replacing a file other than the one named asks first.
    const auto written = folder.getChildFile ("MyMap.json");
    struct Case
    {
        const char* typed;
        bool existing, asks;
    };
    for (const auto c : { Case { "MyMap", false, false }, Case { "MyMap", true, true }, Case { "MyMap.txt", true, true },
                          Case { "MyMap.json", true, false } })
    {
        SCOPED_TRACE (juce::String (c.typed) + (c.existing ? " over an existing map" : ""));
        written.deleteFile();
        if (c.existing)
            ASSERT_TRUE (written.replaceWithText ("another map"));

        saveAs (folder.getChildFile (c.typed));
        ASSERT_EQ (dialogs.questions.size(), c.asks ? 1u : 0u);
        if (c.asks)
        {
            EXPECT_EQ (dialogs.questions[0].box.title, "Save MIDI map");
            EXPECT_TRUE (dialogs.questions[0].box.message.startsWith ("\"MyMap.json\" already exists"));
            dialogs.answer (0);
            EXPECT_EQ (written.loadFileAsString(), "another map") << "kept when the user cancels";
            saveAs (folder.getChildFile (c.typed));
            dialogs.answer (1);
        }
        ASSERT_TRUE (written.existsAsFile());
        EXPECT_EQ (written.loadFileAsString(), exported.replace ("\n", "\r\n"));
    }
    EXPECT_FALSE (folder.getChildFile ("MyMap.txt").exists());

    // Learn running and a different map live: the import replaces the map
    // and ends learn.
    click (button ("MIDI RESET"));
    ASSERT_GE (processor->midiMappings.add (midi::makeSourceKey (midi::typeNoteOn, 2, 60), 0, midi::deckPlay, 0, 1), 0);
    armMidiLearn();
    processor->motorResendNeeded.store (false);

    loadFrom (folder.getChildFile ("MyMap.json"));
    EXPECT_EQ (liveMap(), exported);
    EXPECT_EQ (processor->midiMappings.numUsed(), 3);
    EXPECT_FALSE (processor->learnMode.load());
    EXPECT_FALSE (processor->learnAwaitingTarget.load());
    EXPECT_EQ (processor->learnTarget.load(), -1);
    EXPECT_TRUE (processor->motorResendNeeded.load());
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (EditorMidiLearnTest, ABadMapFileIsRefusedWithAMessageAndChangesNothing)
{
    addMappings (processor->midiMappings);
    const auto before = liveMap();

    struct Case
    {
        const char* name;
        juce::String content; // written as the file's text unless it is a folder or missing
        bool folder, missing;
        juce::String message;
    };
    const Case cases[] {
        { "not JSON", "this is not a map", false, false, "not JSON.json is not a MIDI map this program can read. The current MIDI mappings are kept." },
        { "unknown target", R"({"schemaVersion":1,"mappings":[{"targetParameterId":"brimza.nothing","type":1,"channel":1,"number":36}]})",
          false, false, "unknown target.json is not a MIDI map this program can read. The current MIDI mappings are kept." },
        { "wrong schema", R"({"schemaVersion":2,"mappings":[]})", false, false,
          "wrong schema.json is not a MIDI map this program can read. The current MIDI mappings are kept." },
        { "folder", {}, true, false, {} },
        { "missing", {}, false, true, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (juce::String (c.name) + ".json");
        file.deleteRecursively();
        if (c.folder)
            file.createDirectory();
        else if (! c.missing)
            file.replaceWithText (c.content);

        armMidiLearn();
        dialogs.boxes.clear();
        loadFrom (file);

        EXPECT_EQ (liveMap(), before);
        EXPECT_TRUE (processor->learnMode.load());
        EXPECT_TRUE (processor->learnAwaitingTarget.load());
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.boxes[0].title, "Load MIDI map");
        EXPECT_EQ (dialogs.boxes[0].message,
                   c.message.isNotEmpty() ? c.message : file.getFullPathName() + " is not a file.");
    }
}

TEST_F (EditorMidiLearnTest, AnExportThatCannotBeWrittenSaysSo)
{
    addMappings (processor->midiMappings);
    const auto blocker = folder.getChildFile ("a file");
    blocker.replaceWithText ("x");

    saveAs (blocker.getChildFile ("MyMap"));
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Save MIDI map");
    EXPECT_EQ (dialogs.boxes[0].message,
               "The MIDI map could not be written to " + blocker.getChildFile ("MyMap.json").getFullPathName() + ".");
}
