// What the deck panel's set and stem controls and the NEW SET button do:
// saving and loading performance sets, starting a new set after the user
// confirms, and starting or cancelling a stem split.
#include "app/editor/PluginEditor.h"

#include "app/editor/PerformanceSetMessages.h"
#include "ui/AsyncDialogs.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

juce::File Editor::defaultPerformanceSetFile() const { return audioProcessor.getDefaultPerformanceSetFile(); }

void Editor::savePerformanceSetTo (const juce::File& setFile)
{
    const bool saved = audioProcessor.savePerformanceSet (setFile);
    brimza::showPerformanceSetMessage (brimza::performanceSetSaveMessage (saved), this);
}

void Editor::loadPerformanceSetFrom (const juce::File& setFile)
{
    const bool loaded = audioProcessor.loadPerformanceSet (setFile);
    if (loaded)
    {
        refreshModeSurface();
        padGrid.refreshLabels();
        fxPresetStrip.refresh();
        deckPanel.repaint();
    }
    brimza::showPerformanceSetMessage (brimza::performanceSetLoadMessage (loaded, setFile), this);
}

//==============================================================================
void Editor::confirmNewSet()
{
    brimza::dialogs::showOkCancelBox (
        juce::MessageBoxIconType::WarningIcon, "Start a new Korvane set?",
        "This stops playback and clears the loaded Korvane deck, cues and active FX. Saved sets and MIDI mappings are "
        "kept.",
        "NEW SET", "CANCEL", this, [safeThis = juce::Component::SafePointer<Editor> (this)] (int result) {
            if (result == 1 && safeThis != nullptr)
                safeThis->startNewSet();
        });
}

void Editor::startNewSet()
{
    audioProcessor.startNewPerformanceSet();
    padGrid.refreshLabels();
    fxPresetStrip.refresh();
    deckPanel.repaint();
    statusDisplay.repaint();
    activityDisplay.repaint();
    vinylDisplay.repaint();
    repaint();
}

//==============================================================================
juce::String Editor::stemButtonText() const { return audioProcessor.stemService.getStatusText(); }

void Editor::stemSplitPressed()
{
    auto& service = audioProcessor.stemService;
    if (service.isRunning())
    {
        service.cancel();
        return;
    }

    audioProcessor.startStemSeparation ([safeThis = juce::Component::SafePointer<Editor> (this)] (bool ok,
                                                                                                juce::String message) {
        if (safeThis == nullptr)
            return;
        safeThis->deckPanel.repaint();
        safeThis->refreshStemPadMode();
        if (! ok && message.isNotEmpty())
            brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Stem Split", message,
                                             safeThis.getComponent());
    });
}

bool Editor::canSplitStems() const { return audioProcessor.stemService.hasBackend(); }
