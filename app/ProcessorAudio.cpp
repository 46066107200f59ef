// The audio callbacks.
#include "app/PluginProcessor.h"
#include "platform/DataFolders.h"

#include <cmath>

void BrimzaPlugKORVANEAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));
    sketchEngine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());

    if (isStandaloneApplication())
    {
        deck.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));

        // Recorded tags come back with the device; a tag already loaded stays.
        for (int i = 0; i < brimza::StandaloneDeck::numTags; ++i)
        {
            if (deck.tags[(size_t) i].readerSource != nullptr)
                continue;

            const auto file = brimza::folders::recordedTagsDirectory().getChildFile ("Beta1_Tag_" + juce::String (i + 1) + ".wav");
            if (file.existsAsFile())
                deck.loadTag (i, file);
        }
    }
}

double BrimzaPlugKORVANEAudioProcessor::resolveBlockTempo()
{
    // The last block's tempo stays in force unless the host or the song says
    // otherwise; the song wins over the host.
    double tempo = currentTempo.load();
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite (*bpm))
                    tempo = *bpm;

    return juce::jlimit (40.0, 240.0, std::isfinite (tempo) ? tempo : 120.0);
}

void BrimzaPlugKORVANEAudioProcessor::releaseResources()
{
    engine.reset();

    if (isStandaloneApplication())
        deck.release();
}

void BrimzaPlugKORVANEAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    currentTempo.store (resolveBlockTempo());
    {
        const juce::ScopedLock sl (pendingDeviceMidiLock);
        deviceMidiBlock.swapWith (pendingDeviceMidi);
    }
    handleMidi (deviceMidiBlock, true);
    deviceMidiBlock.clear();
    handleMidi (midi, false);

    if (linkRemoteActive.load())
    {
        buffer.clear();
        return;
    }

    if (appMode.load() != 1)
        engine.process (buffer, midi, currentTempo.load());
    else
        buffer.clear();
}
