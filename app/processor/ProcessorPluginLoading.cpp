// Loading an effect of the plug-in inventory into a rack slot.
#include "app/processor/PluginProcessor.h"
#include "fxrack/SlotLoading.h"

namespace sl = brimza::slotloading;

void BrimzaPlugKORVANEAudioProcessor::loadVst3IntoRack (const juce::PluginDescription& description, int bus, int slot,
                                                        std::function<void (bool, juce::String)> onComplete,
                                                        bool engageOnSuccess)
{
    const auto report = [onComplete] (bool ok, const juce::String& message) {
        if (onComplete)
            onComplete (ok, message);
    };

    juce::String nativeError;
    const bool vst3 = description.pluginFormatName.containsIgnoreCase ("VST3");

    if (vst3)
    {
        if (sl::isWaveShellFamily (description))
        {
            report (false, sl::waveShellRefusal);
            return;
        }

        const auto target = sl::nativeTargetOf (description);

        // A bundle that once took the process down is not loaded again, by
        // either host: the framework path below refuses it without touching it.
        if (sl::isSlotInRack (bus, slot) && ! vst3Inventory.isCrashQuarantined (target.bundlePath))
        {
            auto created = sl::createNativeInsert (fxRack, target);
            if (created.node != nullptr)
            {
                sl::installNativeInsert (fxRack, bus, slot, std::move (created.node));
                if (engageOnSuccess)
                    fxRack.buses[(size_t) bus].engaged.store (true);
                report (true, {});
                return;
            }
            nativeError = juce::String::fromUTF8 (created.error.c_str());
        }
    }

    // The framework's hosting. The completion keeps its own copies: it may
    // run after this call returned, or after the processor is gone, in which
    // case the instance is dropped and nothing is reported.
    std::weak_ptr<int> alive = pluginLoadLifetime;
    auto completion = [this, alive, description, bus, slot, report, engageOnSuccess, nativeError] (
                          std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) {
        if (alive.expired())
            return;

        const bool installed = sl::installFrameworkInsert (fxRack, bus, slot, std::move (instance));
        if (installed && engageOnSuccess)
            fxRack.buses[(size_t) bus].engaged.store (true);

        report (installed, installed ? juce::String() : sl::failureMessage (description.pluginFormatName, error, nativeError));
    };

    if (vst3Inventory.isScanning())
        completion (nullptr, sl::scanRunningRefusal);
    else if (brimza::shouldSkipUnsafeVst3DiscoveryTarget (description.fileOrIdentifier)
             || vst3Inventory.isCrashQuarantined (description.fileOrIdentifier))
        completion (nullptr, sl::deferredRefusal);
    else
        vst3Inventory.formatManager.createPluginInstanceAsync (description, juce::jmax (getSampleRate(), 1.0),
                                                               juce::jmax (getBlockSize(), 1), std::move (completion));
}
