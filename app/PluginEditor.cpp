#include "app/PluginEditor.h"

#include "fxrack/FxMakerExclusions.h"

BrimzaPlugKORVANEAudioProcessorEditor::BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), parameterEditor (p)
{
    excludedFxMakers = brimza::makers::loadExclusions (brimza::makers::exclusionsFile());

    title.setText ("BrimzaPlugKORVANE", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setFont (juce::Font (22.0f, juce::Font::bold));
    addAndMakeVisible (title);

    fxRackButton.setTooltip ("Open the live rack view. Shift-click for scanning and insert loading.");
    fxRackButton.onClick = [this] {
        if (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown())
            showFxRackMenu();
        else
            showFxRackView();
    };
    addAndMakeVisible (fxRackButton);

    addAndMakeVisible (parameterEditor);
    setResizable (true, true);
    setSize (720, 560);
    startTimer (50);
}

BrimzaPlugKORVANEAudioProcessorEditor::~BrimzaPlugKORVANEAudioProcessorEditor()
{
    stopTimer();
    // The rack window and its view go before the buttons they refer to.
    fxRackWindow.reset();
}

void BrimzaPlugKORVANEAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff15171c)); }

void BrimzaPlugKORVANEAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (8);
    auto top = area.removeFromTop (36);
    fxRackButton.setBounds (top.removeFromRight (140).reduced (2));
    title.setBounds (top);
    parameterEditor.setBounds (area);
}

void BrimzaPlugKORVANEAudioProcessorEditor::timerCallback() { showScanProgress(); }

void BrimzaPlugKORVANEAudioProcessorEditor::setFxRackCaption (const juce::String& text)
{
    if (fxRackButton.getButtonText() != text)
        fxRackButton.setButtonText (text);
}

void BrimzaPlugKORVANEAudioProcessorEditor::showScanProgress()
{
    auto& inventory = processor.vst3Inventory;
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
