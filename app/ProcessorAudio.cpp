// The audio callbacks.
#include "app/PluginProcessor.h"
#include "engine/OutputStage.h"
#include "platform/DataFolders.h"

#include <cmath>

void BrimzaPlugKORVANEAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    engine.prepare (sampleRate, samplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()));
    sketchEngine.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    fxRack.prepare (sampleRate, juce::jmax (samplesPerBlock, 1), juce::jmax (getTotalNumOutputChannels(), 1));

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

    // Roll and auto-loop follow the deck, which only the standalone
    // application plays.
    engine.deckAvailable.store (isStandaloneApplication());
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

    if (appMode.load() == 1)
    {
        buffer.clear();
        return;
    }

    engine.process (buffer, midi, currentTempo.load());
    runFxBuses (buffer, midi);

    // The time taken here is where the deck starts the new song; the deck's
    // rendering steps of this block hand it over.
    if (isStandaloneApplication())
        takePendingSongTrigger();
}

double BrimzaPlugKORVANEAudioProcessor::takePendingSongTrigger()
{
    // A new song that replaced a playing one waits until the engine has wound
    // the old one down.
    auto time = pendingSongTrigger.load();
    if (! (time >= 0.0) || engine.tailRemaining.load() > 0 || engine.stopTailRequested.load())
        return -1.0;

    // A trigger queued meanwhile by another thread stays for the next block.
    if (! pendingSongTrigger.compare_exchange_strong (time, -1.0))
        return -1.0;

    if (pendingTriggerClearsCapture.exchange (false))
        engine.recorderReset.store (true);
    return time;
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
