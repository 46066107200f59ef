// The audio callbacks: device preparation and release, and the audio block
// with its tempo, its MIDI and its two paths (the deck with the effects, or
// the Sketch groove box).
#include "app/processor/PluginProcessor.h"
#include "deck/DeckRender.h"
#include "engine/AudioBlockScope.h"
#include "engine/OutputStage.h"
#include "platform/DataFolders.h"

#include <cmath>

void BrimzaPlugKORVANEAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    const int outputChannels = getTotalNumOutputChannels();

    // Preparing the engine resets it as well.
    engine.prepare (sampleRate, samplesPerBlock, juce::jmax (1, outputChannels));

    // Preparing the Sketch engine stops its transport as well.
    sketchEngine.prepare (sampleRate, outputChannels);

    fxRack.prepare (sampleRate, juce::jmax (samplesPerBlock, 1), juce::jmax (outputChannels, 1));

    // Roll and auto-loop follow the deck, which only the standalone
    // application plays.
    engine.deckAvailable.store (isStandaloneApplication());

    if (isStandaloneApplication())
    {
        // Read-ahead thread, render buffer, scratch windows, recording
        // buffer, the twelve transports and the pitch resamplers.
        deck.prepare (sampleRate, samplesPerBlock, juce::jmax (outputChannels, 1));
        reloadRecordedTags();
    }
}

void BrimzaPlugKORVANEAudioProcessor::reloadRecordedTags()
{
    // The tags load in the background, which the message thread oversees.
    if (! onMessageThread())
    {
        callOnMessageThread ([] (BrimzaPlugKORVANEAudioProcessor& p, int, int) { p.reloadRecordedTags(); });
        return;
    }

    // A recorded tag survives a restart as its file; a tag already in its
    // player or on its way there (loaded by a set, or recorded in this run)
    // is kept.
    for (int i = 0; i < brimza::StandaloneDeck::numTags; ++i)
    {
        if (deck.tags[(size_t) i].readerSource != nullptr || deck.isLoadingTag (i))
            continue;
        const auto file = brimza::folders::recordedTagsDirectory().getChildFile ("Beta1_Tag_" + juce::String (i + 1) + ".wav");
        if (file.existsAsFile())
            deck.loadTagInBackground (i, file);
    }
}

void BrimzaPlugKORVANEAudioProcessor::releaseResources()
{
    engine.reset();
    sketchEngine.stopTransport();
    sketchEngine.resetVoices();
    fxRack.release();
    if (isStandaloneApplication())
        deck.release();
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

    if (isStandaloneApplication() && deck.song.readerSource != nullptr)
    {
        const double songBpm = deck.song.bpm.load();
        if (std::isfinite (songBpm))
            tempo = songBpm;
    }

    return juce::jlimit (40.0, 240.0, std::isfinite (tempo) ? tempo : 120.0);
}

void BrimzaPlugKORVANEAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const brimza::AudioBlockScope audioBlock;

    const double tempo = resolveBlockTempo();
    currentTempo.store (tempo);

    // Device MIDI first, then the host's, both before any audio of the block.
    {
        const juce::ScopedLock sl (pendingDeviceMidiLock);
        deviceMidiBlock.swapWith (pendingDeviceMidi);
    }
    handleMidi (deviceMidiBlock, true);
    deviceMidiBlock.clear();
    handleMidi (midi, false);

    if (linkRemoteActive.load())
    {
        // The other instance plays; this one only controls it.
        buffer.clear();
        return;
    }

    if (appMode.load() == 1)
        processSketchBlock (buffer);
    else
        processKorvaneBlock (buffer, midi, tempo);
}

void BrimzaPlugKORVANEAudioProcessor::processKorvaneBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double tempo)
{
    const bool standalone = isStandaloneApplication();

    if (standalone)
    {
        const auto timing = brimza::renderDeckBlock (deck, buffer, tempo);
        engine.deckPositionSeconds.store (timing.positionSeconds);
        engine.bpm.store (timing.bpm);
        engine.quantizeBeats.store (timing.quantizeBeats);
        engine.gridOriginSeconds.store (timing.gridOriginSeconds);
    }

    engine.process (buffer, midi, tempo);
    if (standalone)
        stopWoundDownSong();

    // The FX buses, then the output stage when a bus mixed its return in.
    runFxBuses (buffer, midi);

    if (standalone)
    {
        // The deck jumps there and starts in the next block.
        const double songStart = takePendingSongTrigger();
        if (songStart >= 0.0)
            deck.triggerAt (songStart);

        publishActivityLevel();
    }
}

void BrimzaPlugKORVANEAudioProcessor::stopWoundDownSong()
{
    // The tail has silenced the rest of its last block; from the next block
    // on the old song is no longer heard either.
    if (songWindingDown.load() && engine.tailRemaining.load() <= 0 && ! engine.stopTailRequested.load())
    {
        deck.song.transport.stopFromAudioThread();
        songWindingDown.store (false);
    }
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

void BrimzaPlugKORVANEAudioProcessor::publishActivityLevel()
{
    // How busy the performance is, for the turntable view.
    float level = engine.activeGesture.load() >= 0 ? engine.gestureAmount.load() : 0.0f;
    if (engine.rollHeld.load())
    {
        level = 1.0f;
    }
    else
    {
        for (const auto& active : performanceState.fxActive)
            if (active.load())
                level = juce::jmax (level, 0.55f);
        if (engine.autoLoopActive.load())
            level = 1.0f;
    }

    deck.activityLevel.store (std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f);
}

void BrimzaPlugKORVANEAudioProcessor::processSketchBlock (juce::AudioBuffer<float>& buffer)
{
    // Pads, step clock, voices and click, then the peak held at the ceiling;
    // no deck, effect engine or FX bus runs in the Sketch mode.
    sketchEngine.processBlock (buffer);
}
