// The audio callbacks.
#include "app/PluginProcessor.h"
#include "engine/OutputStage.h"

#include <cmath>

void BrimzaPlugKORVANEAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));
    sketchEngine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    fxRack.prepare (sampleRate, juce::jmax (samplesPerBlock, 1), juce::jmax (getTotalNumOutputChannels(), 1));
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
    fxRack.release();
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
    {
        engine.process (buffer, midi, currentTempo.load());
        runFxBuses (buffer, midi);
    }
    else
    {
        buffer.clear();
    }
}

void BrimzaPlugKORVANEAudioProcessor::runFxBuses (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    std::array<bool, brimza::FxBusRack::numFxSlotBuses> fxSlotsActive {};
    for (size_t i = 0; i < fxSlotsActive.size(); ++i)
        fxSlotsActive[i] = performanceState.fxActive[i].load();

    // The output stage only runs where a bus return may have pushed the block
    // past the ceiling; otherwise the engine's output leaves as it is.
    if (fxRack.process (buffer, midi, fxSlotsActive, engine.activeGesture.load()))
    {
        brimza::output::normalisePeak (buffer);
        brimza::output::softClip (buffer);
    }
}
