// The main editor as construction leaves it: the component tree, the captions,
// tooltips, colours and focus of its controls, the start-up skin, the window
// size rule, and the hooks through which its children reach the processor.
#include "support/AudioSynthesis.h"
#include "support/EditorFixture.h"
#include "support/TestFiles.h"

#include "fxrack/FxMakerExclusions.h"

namespace brimza::test
{
namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

struct ButtonCase
{
    juce::TextButton Editor::*member;
    const char* caption; // right after construction
    const char* tooltip;
    juce::uint32 buttonColour, textColour;
    bool visible, wantsFocus;
};

const ButtonCase buttonCases[] = {
    { &Editor::skinButton, "SKIN DEFAULT", "Import a PNG/JPEG BrimzaPlug skin. Shift-click to clear it.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::skinToggleButton, "SKIN OFF", "Shows whether BrimzaPlugSkin is currently visible; click to toggle it.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::settingsButton, "SETTINGS", "Open the compact iPhone settings menu.", 0xff111b26, 0xff8fdcff, false, true },
    { &Editor::hotkeysButton, "GLOBAL KEYS OFF", "Enable global Control-key hotkeys while BrimzaPlugKORVANE is not focused. macOS will request Accessibility permission.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::maxReadButton, "MAX READ", "Increase pad separation, contact shadow, and text-window contrast.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::fxRackButton, "FX RACK", "Open the live rack view. Shift-click for scanning and insert loading.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::rackBypassButton, "RACK LIVE", "Bypass every Korvane FX-rack send.", 0xff111b26, 0xff8fdcff, true, false },
    { &Editor::linkButton, "BRIMZA LINK", "Mac: host the audio session on your LAN. iPad/iPhone: local playback stays active while finding, then control the Mac when Link is live.", 0xff111b26, 0xff8fdcff, true, true },
    { &Editor::midiStatusButton, "MIDI READY", "MIDI Learn status. Turn on MIDI Learn, click a control, then move a hardware control.", 0xff0a151f, 0xff8fdcff, true, false },
    { &Editor::midiLearnButton, "MIDI LEARN", "Learn stays on: click a pad or master fader, move a MIDI control, then repeat until switched off.", 0xff0a151f, 0xff8fdcff, true, false },
    { &Editor::midiResetButton, "MIDI RESET", "Clear every manually learned MIDI assignment and return MIDI Learn to idle.", 0xff0a151f, 0xff8fdcff, true, false },
    { &Editor::midiSaveButton, "MIDI SAVE", "Save all manual MIDI assignments as a reusable map file.", 0xff0a151f, 0xff8fdcff, true, false },
    { &Editor::midiLoadButton, "MIDI LOAD", "Load and activate a previously saved MIDI map file.", 0xff0a151f, 0xff8fdcff, true, false },
    { &Editor::rgbPrevButton, "RGB <", "Previous RGB colour for the currently selected MIDI pad target.", 0xff0a151f, 0xff8fdcff, false, false },
    { &Editor::rgbNextButton, "RGB BLUE", "Next RGB colour for the currently selected MIDI pad target.", 0xff0a151f, 0xff8fdcff, false, false },
    { &Editor::rollSizeButton, "ROLL SIZE", "Cycle the Roll division.", 0xff111b26, 0xffaee9ff, true, false },
    { &Editor::rollModeButton, "ROLL MODE", "Switch the purple performance pad between Roll and Stutter.", 0xff123f63, 0xffaee9ff, true, false },
    { &Editor::loopBarsButton, "LOOP BARS", "Cycle the Auto Loop length in bars.", 0xff111b26, 0xffaee9ff, true, false },
    { &Editor::clearLoopButton, "CLEAR LOOP", "Clear the saved Auto Loop.", 0xff111b26, 0xffaee9ff, true, false },
    { &Editor::newSetButton, "NEW SET", "Start a clean Korvane set. Playback, loaded deck media, cues and active FX are cleared; saved sets and MIDI mappings remain.", 0xff111b26, 0xffffc46b, true, true },
    { &Editor::sketchModeButton, "SKETCH MODE", "Switch between the isolated Korvane and Sketch engines.", 0xff111b26, 0xff71f0b5, true, true },
};

using EditorConstruction = EditorFixture;
} // namespace

TEST_F (EditorConstruction, ButtonsCarryTheirCaptionsTooltipsColoursAndFocus)
{
    for (const auto& c : buttonCases)
    {
        auto& button = editor.get()->*c.member;
        SCOPED_TRACE (c.caption);
        EXPECT_EQ (button.getButtonText(), c.caption);
        EXPECT_EQ (button.getTooltip(), c.tooltip);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (c.buttonColour));
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (c.textColour));
        EXPECT_EQ (button.isVisible(), c.visible);
        EXPECT_EQ (button.getWantsKeyboardFocus(), c.wantsFocus);
        EXPECT_EQ (&button.getLookAndFeel(), &editor->hardwareButtonLookAndFeel);
        EXPECT_EQ (button.getParentComponent(), editor.get());
    }
    EXPECT_EQ (editor->rollSizeButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff164f76));
    EXPECT_FALSE (editor->midiStatusButton.onClick);
    EXPECT_TRUE (editor->sketchModeButton.onClick);
}

TEST_F (EditorConstruction, BuildsBothSurfacesInOrderWithTheSketchScreenFirstAndTheSkinOverlayLast)
{
    auto& children = editor->getChildren();
    ASSERT_FALSE (children.isEmpty());
    EXPECT_EQ (children.getFirst(), &editor->sketchView);
    // Above everything but the window's resize corner.
    const int overlay = children.indexOf (&editor->skinOverlay);
    ASSERT_GE (overlay, 0);
    for (int i = overlay + 1; i < children.size(); ++i)
        EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (children[i]), nullptr);
    EXPECT_FALSE (editor->sketchView.isVisible()); // the processor starts in the Korvane mode

    for (juce::Component* child : { (juce::Component*) &editor->statusDisplay, (juce::Component*) &editor->activityDisplay,
                                    (juce::Component*) &editor->vinylDisplay, (juce::Component*) &editor->deckPanel,
                                    (juce::Component*) &editor->padGrid, (juce::Component*) &editor->meterDisplay,
                                    (juce::Component*) &editor->masterSlider, (juce::Component*) &editor->masterLabel })
    {
        EXPECT_EQ (child->getParentComponent(), editor.get());
        EXPECT_TRUE (child->isVisible());
    }
    EXPECT_FALSE (editor->fxPresetStrip.isVisible());
    EXPECT_FALSE (editor->skinOverlay.isVisible()); // the skin starts switched off
    EXPECT_EQ (editor->fxRackWindow, nullptr);
    EXPECT_EQ (editor->selectedFxBus, 0);
    EXPECT_TRUE (editor->isStandalone);
    EXPECT_TRUE (editor->logoImage.isValid());
    EXPECT_TRUE (editor->getWantsKeyboardFocus());
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 50);

    // Every pad of the grid is usable in the standalone application.
    for (auto& pad : editor->padGrid.pads)
        EXPECT_TRUE (pad->isEnabled());
}

TEST_F (EditorConstruction, ModePadsMasterFaderAndLabel)
{
    const char* captions[] = { "NEXT SCENE", "MAIN HOLD", "CUE BANK A", "STEM MODE", "RECORD\nDISABLED", "SHIFT" };
    for (int i = 0; i < 6; ++i)
    {
        auto& pad = *editor->modePads[(size_t) i];
        SCOPED_TRACE (i);
        EXPECT_EQ (pad.getButtonText(), captions[i]);
        EXPECT_EQ (pad.padIndex, i);
        EXPECT_FALSE (pad.hardwareFace);
        EXPECT_FALSE (pad.getWantsKeyboardFocus());
        EXPECT_EQ (pad.isEnabled(), i != 4);
        EXPECT_EQ (pad.accentColour, juce::Colour (i == 4 ? 0xff657282 : 0xffc8d5e6));
        EXPECT_TRUE (pad.isVisible());
        EXPECT_TRUE ((bool) pad.onStateChange);
    }
    EXPECT_TRUE (editor->modePads[2]->engaged);
    EXPECT_FALSE (editor->modePads[3]->engaged);
    EXPECT_EQ (editor->modePads[4]->getTooltip(), "Recording is disabled in this release.");
    EXPECT_TRUE (editor->modePads[3]->getTooltip().startsWith ("Toggle row 2 between Auto FX"));

    auto& slider = editor->masterSlider;
    EXPECT_EQ (slider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_TRUE (slider.isTextBoxEditable());
    // 58 wide, or as wide as the fader where its column is narrower.
    EXPECT_EQ (slider.getTextBoxWidth(), std::min (58, slider.getWidth()));
    EXPECT_EQ (slider.getTextBoxHeight(), 20);
    EXPECT_EQ (slider.getTextValueSuffix(), " dB");
    EXPECT_EQ (&slider.getLookAndFeel(), &editor->mixerFaderLookAndFeel);
    EXPECT_NE (editor->masterAttachment, nullptr);
    EXPECT_DOUBLE_EQ (slider.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (slider.getMaximum(), 0.0);

    // The fader drives the parameter through its attachment.
    slider.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_NEAR (processor->parameters.getRawParameterValue ("masterOutput")->load(), -12.0f, 0.01f);

    EXPECT_EQ (editor->masterLabel.getText(), "MASTER");
    EXPECT_EQ (editor->masterLabel.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (editor->masterLabel.findColour (juce::Label::textColourId), juce::Colour (0xff8fcfff));
    EXPECT_TRUE (editor->masterLabel.getFont().isBold());
}

TEST_F (EditorConstruction, SetsTheDeckToPlayTheSongWhateverTheRestoredStateSaid)
{
    processor->deck.inputMode.store (1);
    editor.reset (static_cast<Editor*> (processor->createEditor()));
    EXPECT_EQ (processor->deck.inputMode.load(), 0);
}

TEST_F (EditorConstruction, NoStoredSkinUsesTheLogoAndTheSkinStartsSwitchedOff)
{
    EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN DEFAULT");
    EXPECT_TRUE (editor->skinOverlay.skinImage.isValid());
    EXPECT_EQ (editor->skinOverlay.skinImage.getWidth(), editor->logoImage.getWidth());
    EXPECT_FALSE (editor->skinOverlay.skinShown);
    EXPECT_EQ (editor->skinOverlay.protectedComponents.size(), 7);
    EXPECT_FLOAT_EQ (editor->skinOverlay.imageOpacity, 0.85f);
    EXPECT_FLOAT_EQ (editor->skinOverlay.glowLevel, 0.42f);

    // Logo, footer and the deck panel's information line.
    const auto areas = editor->skinOverlay.protectedAreaProvider();
    ASSERT_EQ (areas.size(), 3u);
    EXPECT_EQ (areas[0], juce::Rectangle<int> (16, 5, 188, 96));
    EXPECT_EQ (areas[1], juce::Rectangle<int> (editor->getWidth() - 225, 64, 205, 30));
    const auto d = editor->deckPanel.getBounds();
    EXPECT_EQ (areas[2], juce::Rectangle<int> (d.getX() + 4, d.getY() + 34, d.getWidth() - 8, 25));
}

namespace
{
class EditorWithStoredFiles : public EditorFixture
{
protected:
    void prepareFiles() override
    {
        auto skins = folders::korvaneLibraryDirectory().getChildFile ("Skins");
        skins.createDirectory();
        juce::Image picture (juce::Image::RGB, 40, 30, true);
        juce::Graphics (picture).fillAll (juce::Colours::orange);
        juce::PNGImageFormat png;
        juce::FileOutputStream out (skins.getChildFile ("active-skin.png"));
        ASSERT_TRUE (png.writeImageToStream (picture, out));
        out.flush();

        makers::exclusionsFile().replaceWithText ("Maker One\r\n\r\n   Second Maker  \r\n");
    }
};
} // namespace

TEST_F (EditorWithStoredFiles, StoredSkinIsLoadedButSwitchedOffAndTheExclusionsAreRead)
{
    EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN FILE");
    EXPECT_EQ (editor->skinOverlay.skinImage.getWidth(), 40);
    EXPECT_FALSE (editor->skinOverlay.skinShown);
    EXPECT_FALSE (editor->skinOverlay.isVisible());
    EXPECT_EQ (editor->skinToggleButton.getButtonText(), "SKIN OFF");
    EXPECT_EQ (editor->excludedFxMakers, juce::StringArray ({ "Maker One", "Second Maker" }));
}

//==============================================================================
TEST (EditorWindowSize, FollowsTheDisplaysUserArea)
{
    struct Case
    {
        int uw, uh;
        bool standalone;
        Editor::WindowSize expected;
    };
    const Case cases[] = {
        { 1440, 875, true, { 760, 640, 1400, 815, 1026, 815 } },
        { 2560, 1415, true, { 760, 640, 1600, 1200, 1032, 820 } },
        { 800, 700, true, { 760, 640, 760, 640, 760, 604 } },
        { 0, 0, true, { 760, 640, 760, 640, 760, 604 } },
        { 1280, 800, true, { 760, 640, 1240, 740, 931, 740 } },
        { 2560, 1415, false, { 760, 540, 1600, 1200, 980, 680 } },
        { 800, 700, false, { 760, 540, 760, 640, 980, 680 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.uw) + "x" + juce::String (c.uh) + (c.standalone ? " standalone" : ""));
        const auto s = Editor::windowSizeFor ({ 0, 0, c.uw, c.uh }, c.standalone);
        EXPECT_EQ (s.minW, c.expected.minW);
        EXPECT_EQ (s.minH, c.expected.minH);
        EXPECT_EQ (s.maxW, c.expected.maxW);
        EXPECT_EQ (s.maxH, c.expected.maxH);
        EXPECT_EQ (s.width, c.expected.width);
        EXPECT_EQ (s.height, c.expected.height);
    }
}

TEST (EditorOutsideTheStandaloneApplication, HasNoDeckAndFixedSize)
{
    folders::performanceDataDirectory().deleteRecursively();
    DialogRecorder dialogs;
    auto processor = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor->createEditor()));

    EXPECT_FALSE (editor->isStandalone);
    EXPECT_EQ (editor->getWidth(), 980);
    EXPECT_EQ (editor->getHeight(), 680);
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 540);
    EXPECT_FALSE (editor->deckPanel.isVisible());
    EXPECT_FALSE (editor->vinylDisplay.isVisible());
    for (int pad = 0; pad < PadGrid::numPads; ++pad)
        EXPECT_EQ (editor->padGrid.pads[(size_t) pad]->isEnabled(), pad < 10) << pad;
    EXPECT_FALSE (editor->globalKeysEnabled);
    EXPECT_EQ (editor->skinOverlay.protectedAreaProvider().size(), 2u);
}

//==============================================================================
// The hooks the constructor fills reach the processor.

TEST_F (EditorConstruction, PadsCuesAndSampleSlotsReachTheProcessor)
{
    ASSERT_TRUE ((bool) editor->padGrid.onPadStateChanged);
    editor->padGrid.onPadStateChanged (2, true);
    EXPECT_EQ (processor->engine.lastPad.load(), 2);
    editor->padGrid.onPadStateChanged (5, true);
    EXPECT_EQ (processor->engine.lastPad.load(), 5);

    // A cue pad stores the position of the loaded song in an empty cue.
    const auto song = writeTone (testFolder ("EditorHooks").getChildFile ("song.wav"));
    ASSERT_TRUE (processor->deck.loadSong (song));
    ASSERT_LT (processor->performanceState.cues[0].load(), 0.0);
    editor->padGrid.onCuePad (0);
    EXPECT_GE (processor->performanceState.cues[0].load(), 0.0);

    // A bank sample plays as the song.
    const auto sample = writeTone (testFolder ("EditorHooks").getChildFile ("sample.wav"), 1.0);
    {
        const juce::ScopedLock sl (processor->deck.lock);
        processor->deck.bankFiles[0][1] = sample;
    }
    editor->deckPanel.onSampleTrigger (1, true);
    ASSERT_TRUE (waitForDeckLoads (*processor));
    const juce::ScopedLock sl (processor->deck.lock);
    EXPECT_EQ (processor->deck.song.path.load(), sample.getFullPathName());
}

TEST_F (EditorConstruction, SetHooksSaveAndLoadThroughTheProcessorAndTellTheUser)
{
    const auto defaultFile = editor->deckPanel.getDefaultSetFile();
    EXPECT_EQ (defaultFile.getFileName(), "Current Performance Set.brimzaset");
    EXPECT_EQ (defaultFile.getParentDirectory(),
               processor->getPerformanceDataDirectory().getChildFile ("Performance Sets"));
    EXPECT_TRUE (defaultFile.getParentDirectory().isDirectory());

    const auto setFile = testFolder ("EditorSets").getChildFile ("Gig.brimzaset");
    processor->performanceState.cueBank.store (1);
    editor->deckPanel.onSaveSet (setFile);
    EXPECT_TRUE (setFile.existsAsFile());
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes.back().title, "Performance Set saved");
    EXPECT_EQ (dialogs.boxes.back().associated, editor.get());

    processor->appMode.store (1);
    editor->deckPanel.onLoadSet (setFile);
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (dialogs.boxes.back().title, "Performance Set loaded");
    EXPECT_EQ (dialogs.boxes.back().message, "Gig.brimzaset");
    // A load returns to the Korvane surface.
    EXPECT_EQ (processor->appMode.load(), 0);
    EXPECT_FALSE (editor->sketchView.isVisible());
    EXPECT_TRUE (editor->padGrid.isVisible());

    const auto missing = testFolder ("EditorSets").getChildFile ("Missing.brimzaset");
    editor->deckPanel.onLoadSet (missing);
    ASSERT_EQ (dialogs.boxes.size(), 3u);
    EXPECT_EQ (dialogs.boxes.back().title, "Performance Set not loaded");
}

TEST_F (EditorConstruction, NewSetAsksFirstAndOnlyNewSetClears)
{
    const auto song = writeTone (testFolder ("EditorNewSet").getChildFile ("song.wav"));
    ASSERT_TRUE (processor->deck.loadSong (song));

    for (const int answer : { 0, 1 })
    {
        editor->newSetButton.onClick();
        ASSERT_EQ (dialogs.questions.size(), 1u);
        const auto& question = dialogs.questions.back();
        EXPECT_EQ (question.box.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (question.box.title, "Start a new Korvane set?");
        EXPECT_EQ (question.box.message, "This stops playback and clears the loaded Korvane deck, cues and active FX. "
                                         "Saved sets and MIDI mappings are kept.");
        EXPECT_EQ (question.okText, "NEW SET");
        EXPECT_EQ (question.cancelText, "CANCEL");
        EXPECT_EQ (question.box.associated, editor.get());
        dialogs.answer (answer);

        EXPECT_EQ (processor->deck.song.readerSource == nullptr, answer == 1) << answer;
    }

    // An answer that comes after the editor is gone does nothing.
    editor->newSetButton.onClick();
    editor = nullptr;
    dialogs.answer (1);
}

TEST_F (EditorConstruction, StemHooksShowTheServiceAndReportAFailedStart)
{
    EXPECT_EQ (editor->deckPanel.getStemButtonText(), "STEM SPLIT");

    editor->deckPanel.onStemSplit(); // no song loaded
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes.back().title, "Stem Split");
    EXPECT_EQ (dialogs.boxes.back().message, "Load a song before Stem Split.");
    EXPECT_EQ (dialogs.boxes.back().icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (processor->stemService.getStatusText(), "STEM SPLIT");
}
} // namespace brimza::test
