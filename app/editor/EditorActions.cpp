// What the roll row, the master fader and the hooks of the turntable, the
// deck panel, the waveform view and the Sketch screen do. Each acts on the
// local processor, engine and deck; the audio thread picks the atomics up at
// its next block.
#include "app/editor/PluginEditor.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

//==============================================================================
// Turntable and deck panel.

void Editor::turntableStartStop()
{
    auto& deck = audioProcessor.deck;
    if (deck.song.readerSource == nullptr)
        return;

    deck.togglePlay();
    // The performance recorder starts over with the song's new run.
    audioProcessor.engine.recorderReset.store (true);
    vinylDisplay.repaint();
}

void Editor::deckStopPressed()
{
    audioProcessor.deck.stop();
    audioProcessor.engine.stopPerformancePlayback();
}

void Editor::deckStartPressed() { audioProcessor.engine.recorderReset.store (true); }

void Editor::songLoaded() { audioProcessor.songDidChange(); }

void Editor::sampleTriggered (int slot, bool down) { audioProcessor.triggerStandaloneSample (slot, down); }

void Editor::editDropTrim (int drop) { activityDisplay.beginDropTrim (drop); }

void Editor::dropRecorded (int drop)
{
    activityDisplay.beginDropTrim (drop);
    deckPanel.repaint();
}

void Editor::cuesEdited() { audioProcessor.storeActiveSongCues(); }

//==============================================================================
// Roll row.

void Editor::rollSizeClicked() { audioProcessor.engine.cycleRollDivision(); }

void Editor::rollModeClicked()
{
    auto& engine = audioProcessor.engine;
    engine.stutterMode.store (! engine.stutterMode.load());
    // A roll held in the old mode ends rather than carrying on in the new one.
    engine.setRollHeld (false, 0.0f);

    padGrid.stutterMode = engine.stutterMode.load();
    padGrid.refreshLabels();
}

void Editor::loopBarsClicked() { audioProcessor.engine.cycleLoopDivision(); }

void Editor::clearLoopClicked() { audioProcessor.engine.clearAutoLoop(); }

//==============================================================================
// Master fader: its attachment writes the parameter; a drag offers the fader
// to MIDI learn.

void Editor::masterValueChanged() {}

void Editor::masterDragStarted() { pickLearnTarget (brimza::midi::masterOutput); }

//==============================================================================
// Sketch screen.

void Editor::toggleSketchMode()
{
    if (audioProcessor.appMode.load() == 1)
    {
        returnToKorvane();
        return;
    }
    audioProcessor.appMode.store (1);
    refreshModeSurface();
}

void Editor::returnToKorvane()
{
    if (audioProcessor.appMode.exchange (0) != 0)
        audioProcessor.sketchEngine.stopTransport();
    refreshModeSurface();
}
