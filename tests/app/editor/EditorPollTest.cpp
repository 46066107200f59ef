// The editor's 50 ms poll: the two mailboxes of the MIDI side taken by
// exchange, the captions, colours and lights that follow the processor, and
// the switch between the Korvane surface and the Sketch screen.
#include "support/EditorFixture.h"

#include "control/MidiMapping.h"
#include "ui/FileChooserSlot.h"

namespace brimza::test
{
namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

// Takes file choosers instead of the screen and remembers what they asked.
class ChooserRecorder : public FileChooserSlot::Presenter
{
public:
    ChooserRecorder() { FileChooserSlot::setPresenter (this); }
    ~ChooserRecorder() override { FileChooserSlot::setPresenter (nullptr); }

    void chooser (const FileChooserRequest& request, FileChooserSlot::Handler) override { titles.add (request.title); }

    juce::StringArray titles;
};

class EditorPoll : public EditorFixture
{
protected:
    void poll() { editor->timerCallback(); }

    ChooserRecorder choosers;
};

juce::String text (const juce::Button& button) { return button.getButtonText(); }
juce::Colour colourOf (const juce::Button& button) { return button.findColour (juce::TextButton::buttonColourId); }
} // namespace

TEST_F (EditorPoll, UiActionsAreTakenOnceAndDispatchedOnTheirLowBits)
{
    auto& p = *processor;
    struct Case
    {
        int code;
        std::function<void()> before;
        std::function<bool()> happened;
    };
    const Case cases[] = {
        { midi::uiMidiLearn, [&] { p.learnMode.store (false); p.keyMapLearnActive.store (true); p.keyLearnArmed.store (true); },
          [&] { return p.learnMode && p.learnAwaitingTarget && ! p.keyMapLearnActive && ! p.keyLearnArmed; } },
        { midi::uiMidiLearn, [&] { p.learnMode.store (true); p.learnTarget.store (12); p.learnAwaitingTarget.store (true); },
          [&] { return ! p.learnMode && ! p.learnAwaitingTarget && p.learnTarget == -1; } },
        { midi::uiKeyboardMap, [&] { p.keyMapLearnActive.store (false); p.keyLearnArmed.store (false); p.learnMode.store (true); },
          [&] { return p.keyMapLearnActive && ! p.learnMode && p.keyLearnPad == -1; } },
        // A pending wait for a key is cancelled, not restarted.
        { midi::uiKeyboardMap, [&] { p.keyMapLearnActive.store (false); p.keyLearnArmed.store (true); p.keyLearnPad.store (3); },
          [&] { return ! p.keyMapLearnActive && ! p.keyLearnArmed && p.keyLearnPad == -1; } },
        { midi::uiKeyboardMap, [&] { p.keyMapLearnActive.store (true); }, [&] { return ! p.keyMapLearnActive; } },
        { midi::uiMidiColourNext, [&] { p.selectedMappingTarget.store (5); p.padColours[5].store (2); },
          [&] { return p.padColours[5] == 3; } },
        { midi::recordToggle, [&] { p.engine.recording.store (false); }, [&] { return p.engine.recording.load(); } },
        // Only the low 8 bits count.
        { 0x100 | midi::recordToggle, [&] { p.engine.recording.store (true); }, [&] { return ! p.engine.recording; } },
        { midi::uiMikroPreset, [&] { p.engine.recording.store (false); }, [&] { return ! p.engine.recording; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        c.before();
        p.uiActionRequest.store (c.code);
        poll();
        EXPECT_TRUE (c.happened());
        EXPECT_EQ (p.uiActionRequest.load(), -1);
    }

    // Served once: a second poll does not toggle again.
    p.engine.recording.store (false);
    p.uiActionRequest.store (midi::recordToggle);
    poll();
    poll();
    EXPECT_TRUE (p.engine.recording.load());

    // Two requests between polls: only the last one is served.
    p.learnMode.store (false);
    p.engine.recording.store (false);
    p.uiActionRequest.store (midi::uiMidiLearn);
    p.uiActionRequest.store (midi::recordToggle);
    poll();
    EXPECT_FALSE (p.learnMode.load());
    EXPECT_TRUE (p.engine.recording.load());
}

TEST_F (EditorPoll, ClearingMappingsFromMidiEmptiesTheMap)
{
    processor->midiMappings.add (midi::makeSourceKey (midi::typeController, 0, 7), 0, midi::masterOutput, 0, 0);
    ASSERT_EQ (processor->midiMappings.numUsed(), 1);
    poll();
    EXPECT_EQ (text (editor->midiResetButton), "RESET 1");

    processor->uiActionRequest.store (midi::uiMidiClear);
    poll();
    EXPECT_EQ (processor->midiMappings.numUsed(), 0);
    poll();
    EXPECT_EQ (text (editor->midiResetButton), "RESET 0");
}

TEST_F (EditorPoll, DeckChooserRequestsOpenTheSongOrASampleChooser)
{
    auto& p = *processor;
    struct Case
    {
        int request;
        int choosersOpened;
    };
    const Case cases[] = { { -2, 1 }, { -7, 1 }, { 0, 1 }, { 4, 1 }, { 5, 0 }, { 99, 0 }, { -1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        choosers.titles.clear();
        p.deckChooserRequest.store (c.request);
        poll();
        EXPECT_EQ (choosers.titles.size(), c.choosersOpened);
        EXPECT_EQ (p.deckChooserRequest.load(), -1);
    }

    // The song chooser and a sample chooser ask differently.
    p.deckChooserRequest.store (-2);
    poll();
    p.deckChooserRequest.store (4);
    poll();
    EXPECT_NE (choosers.titles[choosers.titles.size() - 2], choosers.titles[choosers.titles.size() - 1]);
}

TEST (EditorPollOutsideTheStandaloneApplication, LeavesDeckChooserRequestsUnserved)
{
    folders::performanceDataDirectory().deleteRecursively();
    DialogRecorder dialogs;
    ChooserRecorder choosers;
    auto processor = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor->createEditor()));

    processor->deckChooserRequest.store (-2);
    editor->timerCallback();
    EXPECT_EQ (processor->deckChooserRequest.load(), -2);
    EXPECT_TRUE (choosers.titles.isEmpty());
}

TEST_F (EditorPoll, SketchModeShowsOnlyTheSketchScreenAndKeepsTheMailboxes)
{
    auto& e = *editor;
    processor->appMode.store (1);
    e.refreshModeSurface();

    EXPECT_TRUE (e.sketchView.isVisible());
    EXPECT_EQ (e.sketchView.getBounds(), e.getLocalBounds());
    for (juce::Component* hidden :
         { (juce::Component*) &e.vinylDisplay, (juce::Component*) &e.statusDisplay, (juce::Component*) &e.activityDisplay,
           (juce::Component*) &e.deckPanel, (juce::Component*) &e.padGrid, (juce::Component*) &e.meterDisplay,
           (juce::Component*) &e.masterSlider, (juce::Component*) &e.masterLabel, (juce::Component*) &e.newSetButton,
           (juce::Component*) &e.fxRackButton, (juce::Component*) &e.midiLearnButton, (juce::Component*) &e.skinOverlay,
           (juce::Component*) e.modePads[0].get(), (juce::Component*) e.modePads[5].get() })
        EXPECT_FALSE (hidden->isVisible());
    EXPECT_TRUE (e.sketchModeButton.isVisible()); // the way back
    EXPECT_EQ (text (e.sketchModeButton), "KORVANE MODE");

    // A MIDI-learn request waits for the Korvane surface, then runs once.
    processor->uiActionRequest.store (midi::uiMidiLearn);
    processor->deckChooserRequest.store (-2);
    poll();
    EXPECT_FALSE (processor->learnMode.load());
    EXPECT_EQ (processor->uiActionRequest.load(), midi::uiMidiLearn);
    EXPECT_EQ (processor->deckChooserRequest.load(), -2);

    processor->appMode.store (0);
    e.refreshModeSurface();
    poll();
    poll();
    EXPECT_TRUE (processor->learnMode.load());
    EXPECT_EQ (choosers.titles.size(), 1);

    EXPECT_FALSE (e.sketchView.isVisible());
    EXPECT_TRUE (e.padGrid.isVisible());
    EXPECT_TRUE (e.deckPanel.isVisible());
    EXPECT_FALSE (e.settingsButton.isVisible());
    EXPECT_TRUE (e.sketchModeButton.isVisible());
    EXPECT_EQ (text (e.sketchModeButton), "SKETCH MODE");
}

TEST_F (EditorPoll, ASwitchedOnSkinFollowsTheSurface)
{
    auto& e = *editor;
    e.setSize (1032, 820);
    e.skinOverlay.skinShown = true;
    e.refreshModeSurface();
    EXPECT_TRUE (e.skinOverlay.isVisible());
    EXPECT_EQ (e.skinOverlay.getBounds(), e.getLocalBounds());
    EXPECT_TRUE (e.skinOverlay.isAlwaysOnTop());

    processor->appMode.store (1);
    e.refreshModeSurface();
    EXPECT_FALSE (e.skinOverlay.isVisible());

    processor->appMode.store (0);
    e.refreshModeSurface();
    EXPECT_TRUE (e.skinOverlay.isVisible());
}

TEST_F (EditorPoll, StutterModeAndDivisionsShowOnTheRollAndLoopButtons)
{
    auto& e = *editor;
    auto& engine = processor->engine;
    auto* rollDivision = processor->parameters.getParameter ("rollDivision");
    auto* loopDivision = processor->parameters.getParameter ("stutterDivision");
    const auto setDivision = [] (juce::RangedAudioParameter* parameter, float value) {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    setDivision (rollDivision, 16.0f);
    poll();
    EXPECT_EQ (text (e.rollModeButton), "MODE ROLL");
    EXPECT_EQ (colourOf (e.rollModeButton), juce::Colour (0xff123f63));
    EXPECT_EQ (text (e.rollSizeButton), "ROLL 1/16");
    EXPECT_EQ (e.padGrid.pads[10]->getButtonText(), "ROLL");

    engine.stutterMode.store (true);
    setDivision (rollDivision, 8.0f);
    poll();
    EXPECT_EQ (text (e.rollModeButton), "MODE STUTTER");
    EXPECT_EQ (colourOf (e.rollModeButton), juce::Colour (0xff164f36));
    EXPECT_EQ (text (e.rollSizeButton), "STUTTER 1/8");
    EXPECT_EQ (e.padGrid.pads[10]->getButtonText(), "STUTTER");

    for (const auto& [bars, caption] : { std::pair { 1.0f, "LOOP 1 BAR" }, { 2.0f, "LOOP 2 BARS" }, { 32.0f, "LOOP 32 BARS" } })
    {
        setDivision (loopDivision, bars);
        poll();
        EXPECT_EQ (text (e.loopBarsButton), caption);
    }
}

TEST_F (EditorPoll, PadLightsFollowRollLoopAndGestures)
{
    auto& pads = editor->padGrid.pads;
    auto& engine = processor->engine;

    engine.rollHeld.store (true);
    engine.autoLoopActive.store (true);
    engine.activeGesture.store (1);
    poll();
    EXPECT_TRUE (pads[10]->latched);
    EXPECT_EQ (pads[10]->accentColour, juce::Colour (0xff25ef72));
    EXPECT_TRUE (pads[11]->latched);
    for (int pad = 4; pad <= 9; ++pad)
        EXPECT_EQ (pads[(size_t) pad]->latched, pad == 5) << pad;

    engine.rollHeld.store (false);
    engine.activeGesture.store (5);
    poll();
    EXPECT_FALSE (pads[10]->latched);
    EXPECT_EQ (pads[10]->accentColour, juce::Colour (0xffbf4cff));
    EXPECT_FALSE (pads[5]->latched);
    EXPECT_TRUE (pads[9]->latched);

    // In stem mode pads 4..7 are the grid's stem controls: the gestures do
    // not light them; 8 and 9 still follow.
    editor->padGrid.stemMode = true;
    editor->padGrid.refreshLabels();
    std::array<bool, 4> stemLights {};
    for (int pad = 4; pad <= 7; ++pad)
        stemLights[(size_t) pad - 4] = pads[(size_t) pad]->latched;
    for (const int gesture : { 0, 2, 4 })
    {
        engine.activeGesture.store (gesture);
        poll();
        for (int pad = 4; pad <= 7; ++pad)
            EXPECT_EQ (pads[(size_t) pad]->latched, stemLights[(size_t) pad - 4]) << pad;
        EXPECT_EQ (pads[8]->latched, gesture == 4);
        EXPECT_FALSE (pads[9]->latched);
    }
}

TEST_F (EditorPoll, ModePadsShowHoldCueBankAndShift)
{
    auto& pads = editor->modePads;
    auto& state = processor->performanceState;

    state.holdMode.store (1);
    state.cueBank.store (1);
    processor->engine.shiftHeld.store (true);
    poll();
    EXPECT_TRUE (pads[1]->latched);
    EXPECT_EQ (pads[2]->getButtonText(), "CUE BANK B");
    EXPECT_TRUE (pads[2]->latched);
    EXPECT_FALSE (pads[4]->latched);
    EXPECT_TRUE (pads[5]->latched);

    state.holdMode.store (0);
    state.cueBank.store (0);
    processor->engine.shiftHeld.store (false);
    poll();
    EXPECT_FALSE (pads[1]->latched);
    EXPECT_EQ (pads[2]->getButtonText(), "CUE BANK A");
    EXPECT_FALSE (pads[2]->latched);
    EXPECT_FALSE (pads[5]->latched);
}

TEST_F (EditorPoll, MidiButtonsShowLearnStateAndPadColour)
{
    auto& e = *editor;
    auto& p = *processor;

    poll();
    EXPECT_EQ (text (e.midiStatusButton), p.controllerStatus);
    EXPECT_EQ (text (e.midiLearnButton), "MIDI LEARN");
    EXPECT_EQ (colourOf (e.midiLearnButton), juce::Colour (0xff0a151f));

    p.learnMode.store (true);
    p.learnAwaitingTarget.store (true);
    poll();
    EXPECT_EQ (text (e.midiLearnButton), "LEARN ON");
    EXPECT_EQ (colourOf (e.midiLearnButton), juce::Colour (0xff164f36));
    EXPECT_EQ (text (e.midiStatusButton), p.getMidiLearnStatus());

    p.learnNotMappable.store (true);
    poll();
    EXPECT_EQ (text (e.midiStatusButton), "NOT MAPPABLE");
    EXPECT_EQ (colourOf (e.midiLearnButton), juce::Colour (0xff66530a));

    struct ColourCase
    {
        int selected, stored;
        const char* caption;
    };
    const ColourCase colours[] = { { 0, 0, "RGB BLUE" }, { 3, 6, "RGB VIOLET" }, { -5, 4, "RGB RED" },
                                   { 200, 9, "RGB WHITE" }, { 10, -2, "RGB BLUE" } };
    for (const auto& c : colours)
    {
        p.selectedMappingTarget.store (c.selected);
        const int index = juce::jlimit (0, midi::numTargets - 1, c.selected);
        p.padColours[(size_t) index].store (c.stored);
        poll();
        EXPECT_EQ (text (e.rgbNextButton), c.caption) << c.selected;
    }
}

TEST_F (EditorPoll, LinkRackAndHotkeyButtons)
{
    auto& e = *editor;
    poll();
    EXPECT_EQ (text (e.linkButton), "BRIMZA LINK");
    EXPECT_EQ (colourOf (e.linkButton), juce::Colour (0xff111b26));
    EXPECT_EQ (e.linkButton.getTooltip(), "LINK OFF");
    EXPECT_EQ (text (e.hotkeysButton), e.globalKeysEnabled ? "GLOBAL KEYS ON" : "GLOBAL KEYS OFF");

    // The rack button shows its new state at once, and the poll keeps it.
    e.rackBypassButton.onClick();
    EXPECT_TRUE (processor->fxRack.rackBypassed.load());
    EXPECT_EQ (text (e.rackBypassButton), "RACK BYP");
    EXPECT_EQ (colourOf (e.rackBypassButton), juce::Colour (0xff6a4318));
    poll();
    EXPECT_EQ (text (e.rackBypassButton), "RACK BYP");

    processor->fxRack.rackBypassed.store (false);
    poll();
    EXPECT_EQ (text (e.rackBypassButton), "RACK LIVE");
    EXPECT_EQ (colourOf (e.rackBypassButton), juce::Colour (0xff111b26));

    e.globalKeysEnabled = true;
    poll();
    EXPECT_EQ (text (e.hotkeysButton), "GLOBAL KEYS ON");
}

TEST_F (EditorPoll, TempoGoesToTheStatusDisplay)
{
    processor->currentTempo.store (128.5);
    poll();
    EXPECT_DOUBLE_EQ (editor->statusDisplay.bpm.load(), 128.5);
}
} // namespace brimza::test
