#include "app/PluginEditor.h"

BrimzaPlugKORVANEAudioProcessorEditor::BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), parameterEditor (p)
{
    title.setText ("BrimzaPlugKORVANE", juce::dontSendNotification);
    title.setJustificationType (juce::Justification::centred);
    title.setFont (juce::Font (22.0f, juce::Font::bold));
    addAndMakeVisible (title);
    addAndMakeVisible (parameterEditor);
    setResizable (true, true);
    setSize (720, 560);
}

BrimzaPlugKORVANEAudioProcessorEditor::~BrimzaPlugKORVANEAudioProcessorEditor() = default;

void BrimzaPlugKORVANEAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff15171c)); }

void BrimzaPlugKORVANEAudioProcessorEditor::resized()
{
    auto area = getLocalBounds().reduced (8);
    title.setBounds (area.removeFromTop (36));
    parameterEditor.setBounds (area);
}
