// The editor's side of MIDI learn: picking targets by clicking controls, the
// MIDI row's buttons, and exporting and importing MIDI map files.
#include "app/editor/PluginEditor.h"

#include "control/MidiMapping.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"
#include "ui/AsyncDialogs.h"
#include "ui/ReplaceConfirmation.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;
namespace midi = brimza::midi;

//==============================================================================
// Picking a target by a click.

bool Editor::isLearnPending() const { return audioProcessor.learnAwaitingTarget.load(); }

void Editor::pickLearnTarget (int target)
{
    if (target >= 0 && target < midi::numTargets)
        audioProcessor.selectMappingTarget ((midi::Target) target);
}

void Editor::learnSampleTrigger (int slot)
{
    if (slot >= 0 && slot < brimza::StandaloneDeck::numSampleSlots)
        pickLearnTarget (midi::trigger1 + slot);
}

void Editor::learnLoadTarget (int slot)
{
    if (slot < 0)
        pickLearnTarget (midi::songLoad);
    else
        pickLearnTarget (slot < 4 ? midi::load1 + slot : (int) midi::load5);
}

//==============================================================================
// MIDI row.

void Editor::midiResetClicked() { audioProcessor.clearMidiMappings(); }

void Editor::rgbPrevClicked() { audioProcessor.cycleMidiPadColour (-1); }

void Editor::rgbNextClicked() { audioProcessor.cycleMidiPadColour (1); }

//==============================================================================
// Map files.

namespace
{
juce::File exportTargetFor (const juce::File& chosen)
{
    return chosen.hasFileExtension ("json") ? chosen : chosen.withFileExtension ("json");
}
} // namespace

void Editor::chooseMidiMappingFile (bool save)
{
    brimza::dialogs::FileRequest request;
    request.title = save ? "Save MIDI map" : "Load MIDI map";
    request.initialLocation = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                  .getChildFile ("BrimzaPlugKORVANE MIDI Map.json");
    request.patterns = "*.json";
    // A map saved under the exact name of a file that exists is only replaced
    // once the chooser has asked (the box of exportMidiMappings asks only for
    // names the program completed).
    request.flags = (save ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting
                          : juce::FileBrowserComponent::openMode)
                    | juce::FileBrowserComponent::canSelectFiles;

    brimza::dialogs::chooseFile (midiMapChooser, request,
                                 [safeThis = juce::Component::SafePointer<Editor> (this), save] (const juce::File& file) {
                                     if (safeThis == nullptr || file.getFullPathName().isEmpty())
                                         return;
                                     if (save)
                                         safeThis->exportMidiMappings (file);
                                     else
                                         safeThis->importMidiMappingFile (file);
                                 });
}

void Editor::exportMidiMappings (const juce::File& chosen)
{
    const auto target = exportTargetFor (chosen);
    brimza::dialogs::saveReplacingOnlyWhenAgreed (
        chosen, target, "Save MIDI map", this, [safeThis = juce::Component::SafePointer<Editor> (this), target] {
            if (safeThis == nullptr)
                return;
            if (! brimza::files::replaceWithText (target, midi::mappingsToJson (safeThis->audioProcessor.midiMappings)))
                brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Save MIDI map",
                                                 "The MIDI map could not be written to " + target.getFullPathName() + ".",
                                                 safeThis.getComponent());
        });
}

void Editor::importMidiMappingFile (const juce::File& file)
{
    // A rejected file leaves the live map, learn and the LEDs as they were.
    juce::String problem;
    if (! file.existsAsFile())
        problem = file.getFullPathName() + " is not a file.";
    else if (const auto reading = brimza::textfile::read (file, midi::maxMapFileBytes);
             ! reading.wasRead() || ! audioProcessor.importMidiMappings (reading.text))
        problem = file.getFileName() + " is not a MIDI map this program can read. The current MIDI mappings are kept.";

    if (problem.isNotEmpty())
        brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Load MIDI map", problem, this);
}
