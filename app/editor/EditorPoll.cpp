// The editor's 50 ms poll: serves the two mailboxes of the MIDI side and
// copies the processor's state into the captions, colours and lights of the
// surface; and the switch between the Korvane surface and the Sketch screen.
#include "app/editor/PluginEditor.h"

#include "control/MidiMapping.h"
#include "platform/WaitingInput.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;
namespace midi = brimza::midi;

namespace
{
constexpr std::array<const char*, 8> padColourNames { "BLUE", "CYAN", "GREEN", "AMBER", "RED", "PINK", "VIOLET", "WHITE" };

constexpr juce::uint32 idleButtonColour = 0xff111b26;
constexpr juce::uint32 activeGreen = 0xff164f36;

void setText (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

void setButtonColour (juce::Button& button, juce::uint32 argb)
{
    const juce::Colour colour (argb);
    if (button.findColour (juce::TextButton::buttonColourId) != colour)
        button.setColour (juce::TextButton::buttonColourId, colour);
}

// Latches the pad and settles its light; a pad already showing the state is
// left alone.
void light (brimza::PerformancePad& pad, bool on) { pad.setLatched (on); }

// An integer parameter of the tree, or `fallback` when the tree has none.
int intParameter (juce::AudioProcessorValueTreeState& parameters, const juce::String& id, int fallback)
{
    if (auto* value = parameters.getRawParameterValue (id))
        return juce::roundToInt (value->load());
    return fallback;
}
} // namespace

//==============================================================================
void Editor::timerCallback()
{
    brimza::platform::deliverWaitingInput();
    keepKeyboardFocus();
    if (audioProcessor.appMode.load() == 1)
        pollSketchMode();
    else
        pollKorvaneMode();
}

// The mailboxes keep their requests until the Korvane surface returns.
void Editor::pollSketchMode()
{
    sketchView.refresh();
    setText (sketchModeButton, "KORVANE MODE");
}

void Editor::pollKorvaneMode()
{
    performUiAction (audioProcessor.uiActionRequest.exchange (-1) & 0xff);
    if (isStandalone)
        serveDeckChooserRequest (audioProcessor.deckChooserRequest.exchange (-1));

    statusDisplay.bpm.store (audioProcessor.currentTempo.load());

    showLinkState();
    showScanProgress();
    showRackBypass();
    showPadGridState();
    showModePads();
    showRollAndLoopButtons();
    setText (hotkeysButton, globalKeysEnabled ? "GLOBAL KEYS ON" : "GLOBAL KEYS OFF");
    showMidiButtons();
}

//==============================================================================
void Editor::performUiAction (int code)
{
    switch (code)
    {
        case midi::uiSkinChoose: chooseSkin(); break;
        case midi::uiSkinToggle: skinToggleButton.triggerClick(); break;
        case midi::uiHotkeys: hotkeysButton.triggerClick(); break;
        case midi::uiReadability: maxReadButton.triggerClick(); break;
        case midi::uiMidiLearn: toggleMidiLearn(); break;
        case midi::uiMidiClear: audioProcessor.clearMidiMappings(); break;
        case midi::uiKeyboardMap: toggleKeyMapLearn(); break;
        case midi::uiMidiColourNext: audioProcessor.cycleMidiPadColour(); break;
        case midi::recordToggle: audioProcessor.engine.recording.store (! audioProcessor.engine.recording.load()); break;
        default: break;
    }
}

void Editor::serveDeckChooserRequest (int request)
{
    if (request == -1)
        return;
    if (request < 0)
        deckPanel.chooseSong();
    else if (request < brimza::StandaloneDeck::numSampleSlots)
        deckPanel.chooseSample (request);
}

void Editor::toggleMidiLearn()
{
    auto& p = audioProcessor;
    const bool nowOn = ! p.learnMode.load();
    p.learnMode.store (nowOn);
    p.learnNotMappable.store (false);
    if (nowOn)
    {
        p.keyMapLearnActive.store (false);
        p.keyLearnArmed.store (false);
        p.learnAwaitingTarget.store (true);
    }
    else
    {
        p.learnAwaitingTarget.store (false);
        p.learnTarget.store (-1);
    }
}

// A pending wait for a key is cancelled rather than restarted.
void Editor::toggleKeyMapLearn()
{
    auto& p = audioProcessor;
    const bool newValue = p.keyMapLearnActive.load() ? false : ! p.keyLearnArmed.load();
    p.learnMode.store (false);
    p.learnAwaitingTarget.store (false);
    p.learnTarget.store (-1);
    p.keyMapLearnActive.store (newValue);
    p.keyLearnArmed.store (false);
    p.keyLearnPad.store (-1);
}

//==============================================================================
void Editor::showLinkState()
{
    const bool hosting = audioProcessor.link.getMode() == 1;
    setText (linkButton, hosting ? "LINK HOST" : "BRIMZA LINK");
    setButtonColour (linkButton, hosting ? activeGreen : idleButtonColour);
    const auto status = audioProcessor.link.getStatusText();
    if (linkButton.getTooltip() != status)
        linkButton.setTooltip (status);
}

void Editor::setFxRackCaption (const juce::String& text) { setText (fxRackButton, text); }

void Editor::showScanProgress()
{
    auto& inventory = audioProcessor.vst3Inventory;
    if (inventory.isScanning())
    {
        scanWasRunning = true;
        setFxRackCaption ("SCAN " + juce::String (inventory.getScanProgress() * 100.0f) + "%");
        const auto target = inventory.getScanTarget();
        fxRackButton.setTooltip (target.isNotEmpty() ? "Scanning: " + target
                                                     : juce::String::fromUTF8 ("Preparing VST3 inventory scan\xe2\x80\xa6"));
    }
    else if (scanWasRunning)
    {
        scanWasRunning = false;
        setFxRackCaption ("FX RACK READY");
        fxRackButton.setTooltip ("VST3 inventory scan complete. Open the FX Rack to load inserts.");
    }
}

void Editor::showRackBypass()
{
    const bool bypassed = audioProcessor.fxRack.rackBypassed.load();
    setText (rackBypassButton, bypassed ? "RACK BYP" : "RACK LIVE");
    setButtonColour (rackBypassButton, bypassed ? 0xff6a4318 : idleButtonColour);
}

void Editor::fxRackClicked()
{
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown())
        showFxRackMenu();
    else
        showFxRackView();
}

void Editor::toggleRackBypass()
{
    auto& bypassed = audioProcessor.fxRack.rackBypassed;
    bypassed.store (! bypassed.load());
    showRackBypass();
}

void Editor::showPadGridState()
{
    auto& engine = audioProcessor.engine;
    // The roll pad's colour is given before the captions are written, so the
    // pad is not repainted in its row colour and back on every tick.
    const bool rollHeld = engine.rollHeld.load();
    padGrid.rollAccent = juce::Colour (rollHeld ? 0xff25ef72 : 0xffbf4cff);
    padGrid.refreshLabels();
    fxPresetStrip.refresh();
    padGrid.stutterMode = engine.stutterMode.load();

    const int gesture = engine.activeGesture.load();
    auto& pads = padGrid.pads;
    light (*pads[10], rollHeld);
    light (*pads[11], engine.autoLoopActive.load());
    // Pads 4..7 are the stem controls while the grid is in stem mode.
    if (! padGrid.stemMode)
        for (int pad = 4; pad <= 7; ++pad)
            light (*pads[(size_t) pad], gesture == pad - 4);
    light (*pads[8], gesture == 4);
    light (*pads[9], gesture == 5);

    padGrid.refreshLabels();
    pads[10]->setAccentColour (juce::Colour (rollHeld ? 0xff25ef72 : 0xffbf4cff));
}

void Editor::showModePads()
{
    auto& state = audioProcessor.performanceState;
    if (modePads[1] != nullptr)
        light (*modePads[1], state.holdMode.load() == 1);
    if (modePads[2] != nullptr)
    {
        const bool bankB = state.cueBank.load() != 0;
        setText (*modePads[2], bankB ? "CUE BANK B" : "CUE BANK A");
        light (*modePads[2], state.cueBank.load() == 1);
    }
    if (modePads[4] != nullptr)
        light (*modePads[4], false);
    if (modePads[5] != nullptr)
        light (*modePads[5], audioProcessor.engine.shiftHeld.load());
}

void Editor::showRollAndLoopButtons()
{
    const bool stutter = audioProcessor.engine.stutterMode.load();
    setText (rollModeButton, stutter ? "MODE STUTTER" : "MODE ROLL");
    setButtonColour (rollModeButton, stutter ? activeGreen : 0xff123f63);

    const int rollDivision = intParameter (audioProcessor.parameters, "rollDivision", 16);
    setText (rollSizeButton, juce::String (stutter ? "STUTTER 1/" : "ROLL 1/") + juce::String (rollDivision));

    const int loopDivision = intParameter (audioProcessor.parameters, "stutterDivision", 8);
    setText (loopBarsButton, "LOOP " + juce::String (loopDivision) + (loopDivision == 1 ? " BAR" : " BARS"));
}

void Editor::showMidiButtons()
{
    auto& p = audioProcessor;
    const bool learning = p.learnMode.load();
    const auto learnStatus = p.getMidiLearnStatus();

    setText (midiStatusButton, learning ? learnStatus : p.controllerStatus);
    setText (midiLearnButton, learning ? "LEARN ON" : "MIDI LEARN");
    setButtonColour (midiLearnButton, learnStatus == "NOT MAPPABLE" ? 0xff66530a
                                      : learning                    ? activeGreen
                                                                    : 0xff0a151f);
    setText (midiResetButton, "RESET " + juce::String (p.midiMappings.numUsed()));

    const int target = juce::jlimit (0, midi::numTargets - 1, p.selectedMappingTarget.load());
    const int colour = juce::jlimit (0, 7, p.padColours[(size_t) target].load());
    setText (rgbNextButton, juce::String ("RGB ") + padColourNames[(size_t) colour]);
}

//==============================================================================
void Editor::refreshModeSurface()
{
    const bool sketch = audioProcessor.appMode.load() == 1;

    // The way in on the Korvane surface; over the Sketch screen's top-right
    // corner, which the screen leaves free for it, the way back.
    sketchModeButton.setVisible (true);
    setText (sketchModeButton, sketch ? "KORVANE MODE" : "SKETCH MODE");
    sketchView.setVisible (sketch);

    if (sketch)
        showSketchSurface();
    else
        showKorvaneSurface();
}

void Editor::showSketchSurface()
{
    for (auto* component : std::initializer_list<juce::Component*> {
             &vinylDisplay, &statusDisplay, &activityDisplay, &fxPresetStrip, &deckPanel, &padGrid, &meterDisplay,
             &masterSlider, &masterLabel, &rollModeButton, &rollSizeButton, &loopBarsButton, &clearLoopButton,
             &skinButton, &skinToggleButton, &hotkeysButton, &maxReadButton, &fxRackButton, &rackBypassButton,
             &linkButton, &midiStatusButton, &midiLearnButton, &midiResetButton, &midiSaveButton, &midiLoadButton,
             &newSetButton, &settingsButton, &skinOverlay })
        component->setVisible (false);
    for (auto& pad : modePads)
        if (pad != nullptr)
            pad->setVisible (false);

    sketchView.refresh();
    resized();
    sketchModeButton.toFront (false);
    repaint();
}

void Editor::showKorvaneSurface()
{
    vinylDisplay.setVisible (isStandalone);
    deckPanel.setVisible (isStandalone);
    for (auto* component : std::initializer_list<juce::Component*> {
             &statusDisplay, &activityDisplay, &padGrid, &meterDisplay, &masterSlider, &masterLabel, &rollModeButton,
             &rollSizeButton, &loopBarsButton, &clearLoopButton, &skinButton, &skinToggleButton, &hotkeysButton,
             &maxReadButton, &fxRackButton, &rackBypassButton, &linkButton, &midiStatusButton, &midiLearnButton,
             &midiResetButton, &midiSaveButton, &midiLoadButton, &newSetButton })
        component->setVisible (true);
    fxPresetStrip.setVisible (false);

    placeSkinOverlay();

    static constexpr std::array<const char*, numModePads> captions { "NEXT SCENE", "MAIN HOLD",        "CUE BANK A",
                                                                     "STEM MODE",  "RECORD\nDISABLED", "SHIFT" };
    for (int i = 0; i < numModePads; ++i)
        if (auto* pad = modePads[(size_t) i].get())
        {
            setText (*pad, captions[(size_t) i]);
            pad->setEnabled (i != 4);
            pad->setVisible (true);
        }

    masterLabel.setText ("MASTER", juce::dontSendNotification);
    settingsButton.setVisible (false);
    settingsButton.setBounds (0, 0, 0, 0);

    resized();
    repaint();
}

void Editor::placeSkinOverlay()
{
    if (! skinOverlay.skinShown)
    {
        skinOverlay.setVisible (false);
        return;
    }

    const bool korvane = audioProcessor.appMode.load() != 1;
    skinOverlay.setVisible (korvane);
    if (korvane && skinOverlay.getParentComponent() != nullptr)
    {
        skinOverlay.setBounds (getLocalBounds());
        skinOverlay.toFront (false);
    }
}
