// Placeholder bodies of the editor's handlers and of the skin overlay that are
// still being written: keyboard shortcuts, the skin overlay and its buttons,
// the button and hook actions, MIDI learn controls and map files, the
// settings menu and global keys, and the pad and mode-pad callbacks.
//
// Each body does the least that keeps the surface usable (a pad reaches
// triggerPad, a cue triggerDeckCue, a sample triggerStandaloneSample) or
// nothing at all. This file goes away as the real handlers arrive.
#include "app/PluginEditor.h"

#include "platform/DataFolders.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

//==============================================================================
// Buttons, fader and hooks.

void Editor::turntableStartStop() {}
void Editor::deckStopPressed() {}
void Editor::deckStartPressed() {}
void Editor::songLoaded() { audioProcessor.songDidChange(); }
void Editor::sampleTriggered (int slot, bool down) { audioProcessor.triggerStandaloneSample (slot, down); }
void Editor::editDropTrim (int) {}
void Editor::dropRecorded (int) {}
void Editor::cuesEdited() { audioProcessor.storeActiveSongCues(); }
void Editor::rollSizeClicked() {}
void Editor::rollModeClicked() {}
void Editor::loopBarsClicked() {}
void Editor::clearLoopClicked() {}
void Editor::returnToKorvane() {}
void Editor::masterValueChanged() {}
void Editor::masterDragStarted() {}
bool Editor::canSplitStems() const { return true; }

//==============================================================================
// MIDI learn and map files.

bool Editor::isLearnPending() const { return audioProcessor.learnAwaitingTarget.load(); }
void Editor::pickLearnTarget (int) {}
void Editor::learnSampleTrigger (int) {}
void Editor::learnLoadTarget (int) {}
void Editor::midiResetClicked() {}
void Editor::chooseMidiMappingFile (bool) {}
void Editor::rgbPrevClicked() {}
void Editor::rgbNextClicked() {}

//==============================================================================
// Pads, XY, cues, presets and mode pads.

void Editor::padStateChanged (int pad, bool down)
{
    audioProcessor.triggerPad (pad, down, 1.0f, 0);
    padGrid.refreshLabels();
}

void Editor::padXY (int, float, float, float) {}

void Editor::cuePadPressed (int cue)
{
    audioProcessor.triggerDeckCue (cue);
    padGrid.refreshLabels();
}

void Editor::presetClicked (int) {}
void Editor::modePadStateChanged (brimza::PerformancePad&, int) {}
void Editor::refreshStemPadMode() {}
