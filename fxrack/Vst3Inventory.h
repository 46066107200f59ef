#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace brimza
{
// True when a bundle must never be loaded into this process to be examined:
// WaveShell containers and ARA extensions ("waveshell", "-ara", "_ara" in the
// bundle's own name, ignoring case). Only the last path component is looked
// at, so a user folder that happens to carry such a name hides nothing.
bool shouldSkipUnsafeVst3DiscoveryTarget (const juce::String& identifier);

// The catalogue of installed VST3 effects. A scan examines one bundle at a
// time inside this process, on the message thread; a bundle that takes the
// process down stays named in the crash marker ("dead man's pedal") file and is
// quarantined for good from the next start on. Quarantined bundles and unsafe
// ones are never examined, never offered and must never be loaded.
class Vst3Inventory : private juce::AsyncUpdater,
                      private juce::Timer
{
public:
    // Restores the committed catalogue from "Vst3Inventory.xml" and reads the
    // quarantine, including any bundle still named in the crash marker file.
    Vst3Inventory();
    ~Vst3Inventory() override;

    // Requests a scan over the default VST3 locations; ignored while one is
    // requested or running (the first request's rescan choice holds).
    void startScan (bool fullRescanWanted);

    bool isScanning() const { return scanning.load(); }
    float getScanProgress() const { return progress.load(); }

    // The bundle announced or being examined; empty when idle.
    juce::String getScanTarget() const;

    // The committed catalogue without unsafe and quarantined bundles.
    juce::Array<juce::PluginDescription> getPlugins() const;

    // True when the bundle crashed a scan once: the loader must refuse it
    // without loading its code.
    bool isCrashQuarantined (const juce::String& identifier) const;

    // The per-user data folder that holds the catalogue, the quarantine and
    // the crash marker file.
    juce::File settingsFolder() const;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void finishScan();
    void loadScanQuarantine (bool persist);
    void setScanTarget (const juce::String& target);

    juce::CriticalSection lock;
    juce::KnownPluginList plugins;

public:
    // Formats for scanning and for hosting through the framework.
    juce::AudioPluginFormatManager formatManager;

private:
    std::unique_ptr<juce::KnownPluginList> scanList;
    std::unique_ptr<juce::PluginDirectoryScanner> scanner;
    juce::String scanTarget;
    juce::StringArray quarantine;
    std::atomic<bool> scanning { false };
    std::atomic<float> progress { 0.0f };
    bool fullRescan = false;
    bool targetAnnounced = false;

    JUCE_DECLARE_NON_COPYABLE (Vst3Inventory)
};
} // namespace brimza
