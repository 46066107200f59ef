// The audio callbacks.
#include "app/PluginProcessor.h"

void BrimzaPlugKORVANEAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));
    sketchEngine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
}

void BrimzaPlugKORVANEAudioProcessor::releaseResources() {}

void BrimzaPlugKORVANEAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    handleMidi (midi, false);

    if (linkRemoteActive.load())
    {
        buffer.clear();
        return;
    }

    if (appMode.load() == 0)
        engine.process (buffer);
    else
        buffer.clear();
}
