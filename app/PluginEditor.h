#pragma once

#include "app/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The processor's editor.
class BrimzaPlugKORVANEAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor&);
    ~BrimzaPlugKORVANEAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    BrimzaPlugKORVANEAudioProcessor& processor;

private:
    juce::Label title;
    juce::GenericAudioProcessorEditor parameterEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimzaPlugKORVANEAudioProcessorEditor)
};
