// The editor's controls as construction leaves them: captions, tooltips,
// colours, focus, and the handler each one calls; the hooks of the children.
#include "app/editor/PluginEditor.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

void Editor::addTextButton (juce::TextButton& button, ButtonColours colours, const juce::String& tooltip,
                            std::function<void()> onClick, bool wantsFocus)
{
    button.setLookAndFeel (&hardwareButtonLookAndFeel);
    switch (colours)
    {
        case ButtonColours::panel:
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff111b26));
            button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff8fdcff));
            break;
        case ButtonColours::midi:
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0a151f));
            button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff8fdcff));
            break;
        case ButtonColours::performance:
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff111b26));
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff164f76));
            button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffaee9ff));
            break;
    }
    button.setTooltip (tooltip);
    button.onClick = std::move (onClick);
    if (! wantsFocus)
        button.setWantsKeyboardFocus (false);
    addAndMakeVisible (button);
}

//==============================================================================
void Editor::wireDisplayAndDeckHooks()
{
    vinylDisplay.onStartStop = [this] { turntableStartStop(); };

    deckPanel.onSongLoaded = [this] { songLoaded(); };
    deckPanel.getStemButtonText = [this] { return stemButtonText(); };
    deckPanel.canSplitStems = [this] { return canSplitStems(); };
    deckPanel.onStemSplit = [this] { stemSplitPressed(); };
    deckPanel.onStop = [this] { deckStopPressed(); };
    deckPanel.onDeckStart = [this] { deckStartPressed(); };
    deckPanel.onSampleTrigger = [this] (int slot, bool down) { sampleTriggered (slot, down); };
    deckPanel.onEditDropTrim = [this] (int drop) { editDropTrim (drop); };
    deckPanel.onDropRecorded = [this] (int drop) { dropRecorded (drop); };
    deckPanel.isLearnPending = [this] { return isLearnPending(); };
    deckPanel.onLearnSampleTrigger = [this] (int slot) { learnSampleTrigger (slot); };
    deckPanel.onLearnLoadTarget = [this] (int slot) { learnLoadTarget (slot); };
    deckPanel.onSaveSet = [this] (const juce::File& file) { savePerformanceSetTo (file); };
    deckPanel.onLoadSet = [this] (const juce::File& file) { loadPerformanceSetFrom (file); };
    deckPanel.getDefaultSetFile = [this] { return defaultPerformanceSetFile(); };

    activityDisplay.onCuesEdited = [this] { cuesEdited(); };
}

void Editor::wirePadGridAndPresets()
{
    padGrid.onPadStateChanged = [this] (int pad, bool down) { padStateChanged (pad, down); };
    padGrid.onPadXY = [this] (int slot, float x, float y, float z) { padXY (slot, x, y, z); };
    padGrid.onCuePad = [this] (int cue) { cuePadPressed (cue); };
    padGrid.isLearnPending = [this] { return isLearnPending(); };
    fxPresetStrip.onPresetClicked = [this] (int slot) { presetClicked (slot); };
}

//==============================================================================
void Editor::addMasterFader()
{
    masterSlider.setLookAndFeel (&mixerFaderLookAndFeel);
    masterSlider.setSliderStyle (juce::Slider::LinearVertical);
    masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 58, 20);
    masterSlider.setTextValueSuffix (" dB");
    masterSlider.setDoubleClickReturnValue (true, 0.0);
    masterSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffdce8f5));
    masterSlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff070b11));
    masterSlider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0xff314459));
    masterSlider.onDragStart = [this] { masterDragStarted(); };
    addAndMakeVisible (masterSlider);

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    masterLabel.setJustificationType (juce::Justification::centred);
    masterLabel.setFont (juce::Font (10.0f, juce::Font::bold));
    // The caption fills the narrow column; the default border would cut it.
    masterLabel.setBorderSize ({ 1, 1, 1, 1 });
    masterLabel.setColour (juce::Label::textColourId, juce::Colour (0xff8fcfff));
    addAndMakeVisible (masterLabel);

    if (audioProcessor.parameters.getParameter ("masterOutput") != nullptr)
        masterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            audioProcessor.parameters, "masterOutput", masterSlider);
    masterSlider.onValueChange = [this] { masterValueChanged(); };
}

void Editor::addTopRightButtons()
{
    addTextButton (newSetButton, ButtonColours::panel,
                   "Start a clean Korvane set. Playback, loaded deck media, cues and active FX are cleared; saved sets "
                   "and MIDI mappings remain.",
                   [this] { confirmNewSet(); }, true);
    newSetButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffc46b));

    addTextButton (sketchModeButton, ButtonColours::panel, "Switch between the isolated Korvane and Sketch engines.",
                   [this] { toggleSketchMode(); }, true);
    sketchModeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff71f0b5));

    addTextButton (linkButton, ButtonColours::panel,
                   "Mac: host the audio session on your LAN. iPad/iPhone: local playback stays active while finding, "
                   "then control the Mac when Link is live.",
                   [this] { audioProcessor.toggleLinkHost(); }, true);

    addTextButton (settingsButton, ButtonColours::panel, "Open the compact iPhone settings menu.",
                   [this] { settingsClicked(); }, true);
}

void Editor::addModePads()
{
    static constexpr std::array<const char*, numModePads> captions { "NEXT SCENE", "MAIN HOLD",        "CUE BANK A",
                                                                     "STEM MODE",  "RECORD\nDISABLED", "SHIFT" };
    constexpr int recordPad = 4;

    for (int i = 0; i < numModePads; ++i)
    {
        auto pad = std::make_unique<brimza::PerformancePad> (captions[(size_t) i], i, false);
        pad->setWantsKeyboardFocus (false);
        if (i == recordPad)
        {
            pad->setAccentColour (juce::Colour (0xff657282));
            pad->setEnabled (false);
            pad->setTooltip ("Recording is disabled in this release.");
        }
        else
        {
            pad->setAccentColour (juce::Colour (0xffc8d5e6));
        }
        addAndMakeVisible (*pad);
        pad->onStateChange = [this, padPointer = pad.get(), i] { modePadStateChanged (*padPointer, i); };
        modePads[(size_t) i] = std::move (pad);
    }

    modePads[2]->setEngaged (true);
    modePads[3]->setEngaged (false);
    modePads[3]->setTooltip ("Toggle row 2 between Auto FX and Vocals/Drums/Bass/Other stem controls. Tap = "
                             "mute/unmute; SHIFT + tap = solo.");
}

void Editor::addRollButtons()
{
    addTextButton (rollModeButton, ButtonColours::performance,
                   "Switch the purple performance pad between Roll and Stutter.", [this] { rollModeClicked(); });
    rollModeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff123f63));
    addTextButton (rollSizeButton, ButtonColours::performance, "Cycle the Roll division.",
                   [this] { rollSizeClicked(); });
    addTextButton (loopBarsButton, ButtonColours::performance, "Cycle the Auto Loop length in bars.",
                   [this] { loopBarsClicked(); });
    addTextButton (clearLoopButton, ButtonColours::performance, "Clear the saved Auto Loop.",
                   [this] { clearLoopClicked(); });
}

void Editor::addStatusButtons()
{
    addTextButton (skinButton, ButtonColours::panel, "Import a PNG/JPEG BrimzaPlug skin. Shift-click to clear it.",
                   [this] { skinClicked(); });
    addTextButton (skinToggleButton, ButtonColours::panel,
                   "Shows whether BrimzaPlugSkin is currently visible; click to toggle it.",
                   [this] { skinToggleClicked(); });
    addTextButton (hotkeysButton, ButtonColours::panel,
                   "Enable global Control-key hotkeys while BrimzaPlugKORVANE is not focused. macOS will request "
                   "Accessibility permission.",
                   [this] { hotkeysClicked(); });
    addTextButton (maxReadButton, ButtonColours::panel,
                   "Increase pad separation, contact shadow, and text-window contrast.", [this] { maxReadClicked(); });
    addTextButton (fxRackButton, ButtonColours::panel,
                   "Open the live rack view. Shift-click for scanning and insert loading.", [this] { fxRackClicked(); });
    addTextButton (rackBypassButton, ButtonColours::panel, "Bypass every Korvane FX-rack send.",
                   [this] { toggleRackBypass(); });

    addTextButton (midiStatusButton, ButtonColours::midi,
                   "MIDI Learn status. Turn on MIDI Learn, click a control, then move a hardware control.", nullptr);
    addTextButton (midiLearnButton, ButtonColours::midi,
                   "Learn stays on: click a pad or master fader, move a MIDI control, then repeat until switched off.",
                   [this] { toggleMidiLearn(); });
    addTextButton (midiResetButton, ButtonColours::midi,
                   "Clear every manually learned MIDI assignment and return MIDI Learn to idle.",
                   [this] { midiResetClicked(); });
    addTextButton (midiSaveButton, ButtonColours::midi, "Save all manual MIDI assignments as a reusable map file.",
                   [this] { chooseMidiMappingFile (true); });
    addTextButton (midiLoadButton, ButtonColours::midi, "Load and activate a previously saved MIDI map file.",
                   [this] { chooseMidiMappingFile (false); });
    addTextButton (rgbPrevButton, ButtonColours::midi,
                   "Previous RGB colour for the currently selected MIDI pad target.", [this] { rgbPrevClicked(); });
    addTextButton (rgbNextButton, ButtonColours::midi, "Next RGB colour for the currently selected MIDI pad target.",
                   [this] { rgbNextClicked(); });

    rgbPrevButton.setVisible (false);
    rgbNextButton.setVisible (false);
    // The poll shows the monitor's real state within one tick.
    hotkeysButton.setButtonText ("GLOBAL KEYS OFF");
}
