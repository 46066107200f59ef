// Automatic effect choice: one bus at a time (auto-pick) or all ten in turn
// (fill-all). Each load's completion drives the next step; native loads
// complete before the load call returns, so the steps may nest.
#include "app/editor/PluginEditor.h"

#include "fxrack/AutoPickRanking.h"
#include "ui/AsyncDialogs.h"

namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;
using brimza::FxBusRack;

constexpr int autoPickSlots = 2;
} // namespace

bool Editor::refuseWhileAutoPicking()
{
    if (! autoPickRunning && ! fillAllActive)
        return false;

    // A second run would take over the first one's queue and bus: the first
    // bus would end up empty and its failures reported under the other.
    const auto what = fillAllActive ? juce::String ("FILL ALL is still loading effects into the rack")
                                    : "Auto Pick is still loading effects into FX " + juce::String (autoPickBus + 1);
    brimza::dialogs::showMessageBox (juce::MessageBoxIconType::InfoIcon, "Automatic FX choice is busy",
                                     what + ". Start again when it has finished.", this);
    return true;
}

void Editor::autoPickFxChain (int bus)
{
    if (! refuseWhileAutoPicking())
        startAutoPick (bus);
}

void Editor::startAutoPick (int bus)
{
    auto& inventory = audioProcessor.vst3Inventory;
    if (inventory.isScanning())
    {
        // A fill-all run that meets a scan ends here without a word; it must
        // not stay marked active, or FILL ALL would refuse every later start.
        if (fillAllActive)
            fillAllActive = false;
        else
            brimza::dialogs::showMessageBox (juce::MessageBoxIconType::InfoIcon, "FX inventory is still scanning",
                                             "Wait for the plug-in inventory scan to finish before Auto Pick.", this);
        return;
    }

    const auto ranked = brimza::autopick::rankForBus (inventory.getPlugins(), bus, excludedFxMakers);

    autoPickQueue.clear();
    for (int i = 0; i < juce::jmin (autoPickSlots, ranked.size()); ++i)
        autoPickQueue.add (ranked[i]);

    if (autoPickQueue.isEmpty())
    {
        if (fillAllActive)
        {
            fillAllReport.add ("FX " + juce::String (bus + 1) + " " + FxBusRack::targetName (bus) + ": no matching effect");
            ++fillAllBus;
            continueAutoFillAll();
        }
        else
        {
            brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "No matching effects",
                                             juce::String ("No installed ") + "VST3" + " effect matched "
                                                 + FxBusRack::targetName (bus)
                                                 + ". You can still choose an insert manually.",
                                             this);
        }
        return;
    }

    autoPickRunning = true;
    autoPickBus = bus;
    autoPickIndex = 0;
    autoPickLoaded = 0;
    autoPickFailures.clear();
    if (juce::isPositiveAndBelow (bus, FxBusRack::numBuses))
        audioProcessor.fxRack.buses[(size_t) bus].engaged.store (false);
    audioProcessor.fxRack.clearSlot (bus, 0);
    audioProcessor.fxRack.clearSlot (bus, 1);
    loadNextAutoPickedPlugin();
}

void Editor::loadNextAutoPickedPlugin()
{
    if (autoPickIndex < autoPickQueue.size())
    {
        setFxRackCaption ("AUTO " + juce::String (autoPickIndex + 1) + "/" + juce::String (autoPickQueue.size()));

        const auto description = autoPickQueue[autoPickIndex];
        juce::Component::SafePointer<Editor> safeThis (this);
        audioProcessor.loadVst3IntoRack (
            description, autoPickBus, autoPickIndex,
            [safeThis, name = description.name] (bool ok, juce::String message) {
                if (safeThis == nullptr)
                    return;
                if (ok)
                    ++safeThis->autoPickLoaded;
                else
                    safeThis->autoPickFailures.add (name + ": " + message);
                ++safeThis->autoPickIndex;
                safeThis->loadNextAutoPickedPlugin();
            },
            false);
        return;
    }

    autoPickRunning = false;
    if (juce::isPositiveAndBelow (autoPickBus, FxBusRack::numBuses))
        audioProcessor.fxRack.buses[(size_t) autoPickBus].engaged.store (autoPickLoaded > 0);

    if (fillAllActive)
    {
        fillAllLoaded += autoPickLoaded;
        for (const auto& failure : autoPickFailures)
            fillAllReport.add ("FX " + juce::String (autoPickBus + 1) + ": " + failure);
        ++fillAllBus;
        continueAutoFillAll();
        return;
    }

    auto text = juce::String (autoPickLoaded) + " of " + juce::String (autoPickQueue.size())
                + " suggested effects loaded into FX " + juce::String (autoPickBus + 1) + ".";
    if (! autoPickFailures.isEmpty())
        text << "\n\nNot loaded:\n" << autoPickFailures.joinIntoString ("\n");

    setFxRackCaption (autoPickLoaded >= 1 ? "FX RACK READY" : "AUTO LOAD FAILED");
    brimza::dialogs::showMessageBox (autoPickLoaded > 0 ? juce::MessageBoxIconType::InfoIcon
                                                        : juce::MessageBoxIconType::WarningIcon,
                                     "Automatic FX chain", text, this);
}

void Editor::continueAutoFillAll()
{
    if (! fillAllActive)
        return;

    if (fillAllBus <= 9)
    {
        selectedFxBus = fillAllBus;
        startAutoPick (fillAllBus);
        return;
    }

    fillAllActive = false;
    setFxRackCaption (fillAllLoaded >= 1 ? "FX RACK READY" : "AUTO LOAD FAILED");

    auto text = juce::String (fillAllLoaded) + " inserts loaded across " + "10" + " performance buses.";
    if (! fillAllReport.isEmpty())
        text << "\n\nNot loaded:\n" << fillAllReport.joinIntoString ("\n");

    brimza::dialogs::showMessageBox (fillAllLoaded > 0 ? juce::MessageBoxIconType::InfoIcon
                                                       : juce::MessageBoxIconType::WarningIcon,
                                     "Automatic FX rack fill", text, this);
}
