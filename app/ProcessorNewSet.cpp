// Starting a new, empty set in the Korvane mode.
#include "app/PluginProcessor.h"

void BrimzaPlugKORVANEAudioProcessor::startNewPerformanceSet()
{
    storeActiveSongCues();

    // The engine's own reset touches state that belongs to the audio thread;
    // stopping the playback asks the next block to clear the slots and the
    // gesture there, and to forget the recording.
    engine.stopPerformancePlayback();
    engine.recorderReset.store (true);

    performanceState.sceneIndex.store (0);
    performanceState.holdMode.store (0);
    performanceState.cueBank.store (0);
    performanceState.gestureHoldA.store (0);
    performanceState.gestureHoldB.store (0);
    for (auto& active : performanceState.fxActive)
        active.store (false);
    for (auto& preset : performanceState.fxPreset)
        preset.store (0);
    for (auto& cue : performanceState.cues)
        cue.store (-1.0);
    performanceState.snapshotValid.store (false);

    heldSampleSlot.store (-1);
    pendingSongTrigger.store (-1.0);

    for (auto& bus : fxRack.buses)
        bus.engaged.store (false);

    if (isStandaloneApplication())
    {
        deck.clearSet();
        songDidChange();
    }

    if (auto* master = parameters.getParameter ("masterOutput"))
        master->setValueNotifyingHost (master->getDefaultValue());
}
