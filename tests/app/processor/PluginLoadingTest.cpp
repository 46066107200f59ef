// Loading effects into rack slots through the processor: our own host first,
// the framework's hosting as fallback, with Debian's zam-plugins, the probe
// bundle and the crashing bundle.
#include "fxrack/SlotLoading.h"
#include "platform/DataFolders.h"
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/Vst3Probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace brimza;
using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

const juce::String scanRunning = "Plug-in inventory scan is still running";
const juce::String deferred = "This VST3 is deferred from KORVANE's in-process host for stability";
const juce::String notInstalled = "The VST3 plug-in could not be installed";
const juce::String noFormat = "No compatible plug-in format exists for this plug-in";
const juce::String waveShell = "Waves WaveShell VST3 hosting is disabled in this release after a confirmed audio-thread "
                               "crash. Use the native effect or another compatible VST3 for this rack slot.";

juce::String afterNative (const juce::String& nativeError, const juce::String& fallback)
{
    return "Native VST3 host: " + nativeError + "\nJUCE fallback: " + fallback;
}

juce::PluginDescription plainDescription (const std::string& bundle, const juce::String& className);

// A description as the inventory's scan makes it (the framework examines the
// bundle, which leaves its library loaded and entered, as a scan does); a
// plain one for a bundle that must not or cannot be examined.
juce::PluginDescription describe (const std::string& bundle, const juce::String& className = {})
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    if (juce::File (bundle).isDirectory())
        format.findAllTypesForFile (found, juce::String (bundle));
    for (auto* d : found)
        if (className.isEmpty() || d->name == className)
            return *d;
    return plainDescription (bundle, className);
}

juce::PluginDescription plainDescription (const std::string& bundle, const juce::String& className)
{
    juce::PluginDescription d;
    d.name = className.isNotEmpty() ? className : juce::File (bundle).getFileNameWithoutExtension();
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Nobody";
    d.fileOrIdentifier = bundle;
    return d;
}

juce::PluginDescription withMaker (juce::PluginDescription d, const juce::String& maker)
{
    d.manufacturerName = maker;
    return d;
}

juce::PluginDescription withFormat (juce::PluginDescription d, const juce::String& format)
{
    d.pluginFormatName = format;
    return d;
}

juce::File crashingBundle()
{
    // .../BrimzaCrashingFx.vst3/Contents/<machine>-linux/BrimzaCrashingFx.so
    return juce::File (BRIMZA_CRASHING_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

// A copy of a zam bundle under another bundle name (the library inside is
// named after the bundle).
std::string copyOfZamBundle (const std::string& zamName, const juce::String& newName)
{
    const juce::File source (zamBundlePath (zamName));
    const auto bundle = testFolder ("bundles").getChildFile (newName + ".vst3");
    EXPECT_TRUE (source.copyDirectoryTo (bundle));
    const auto libraryFolder = bundle.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux");
    EXPECT_EQ (libraryFolder.size(), 1);
    if (libraryFolder.size() == 1)
        EXPECT_TRUE (libraryFolder[0].getChildFile (zamName + ".so").moveFileTo (libraryFolder[0].getChildFile (newName + ".so")));
    return bundle.getFullPathName().toStdString();
}

struct Outcome
{
    int calls = 0;
    bool beforeReturn = false;
    bool ok = false;
    juce::String message;
};

// Starts a load and records how and when its completion ran.
std::shared_ptr<Outcome> startLoad (BrimzaPlugKORVANEAudioProcessor& p, const juce::PluginDescription& d, int bus,
                                    int slot, bool engage = false)
{
    auto outcome = std::make_shared<Outcome>();
    auto returned = std::make_shared<bool> (false);
    p.loadVst3IntoRack (
        d, bus, slot,
        [outcome, returned] (bool ok, juce::String message) {
            ++outcome->calls;
            outcome->beforeReturn = ! *returned;
            outcome->ok = ok;
            outcome->message = message;
        },
        engage);
    *returned = true;
    return outcome;
}

Outcome finish (const std::shared_ptr<Outcome>& outcome)
{
    pumpMessagesUntil ([&] { return outcome->calls > 0; }, 20000);
    pumpMessages (50); // a second report would show here
    return *outcome;
}

// Puts the probe's stereo class into a slot and bypasses it: what a failed
// load must leave alone and a successful one must replace.
void preload (FxBusRack& rack, int bus, int slot)
{
    auto created = slotloading::createNativeInsert (rack, { probeBundlePath(), "Probe Stereo" });
    ASSERT_NE (created.node, nullptr) << created.error;
    slotloading::installNativeInsert (rack, bus, slot, created.node);
    rack.buses[(size_t) bus].slots[(size_t) slot].bypassed.store (true);
    rack.refreshLiveInsertState (bus);
}

void writeQuarantine (const juce::File& bundle)
{
    const auto folder = folders::performanceDataDirectory();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("PluginScanQuarantine.txt").replaceWithText (bundle.getFullPathName() + "\r\n"));
}
} // namespace

TEST (PluginLoading, EveryRouteEndsWithItsResultAndMessage)
{
    struct Case
    {
        const char* what;
        std::function<juce::PluginDescription()> plugin;
        int bus, slot;
        int rackChannels;
        bool scanning;
        // Expected:
        bool beforeReturn;
        bool ok;
        juce::String message;
        juce::String name; // of the natively hosted insert now in the slot; empty: the slot is as it was
    };

    const auto zamDelay = [] { return describe (zamBundlePath ("ZamDelay")); };
    const auto zamVerb = [] { return describe (zamBundlePath ("ZamVerb")); };
    const auto missing = [] { return describe ("/nonexistent/Gone.vst3"); };

    const Case cases[] = {
        { "zam effect, natively", zamDelay, 3, 0, 2, false, true, true, "", "ZamDelay" },
        { "probe class chosen by the description's name", [] { return describe (probeBundlePath(), "Probe Mono"); },
          1, 1, 2, false, true, true, "", "Probe Mono" },
        { "class name unknown to the bundle: its first effect class",
          [] { auto d = describe (probeBundlePath(), "Probe Mono"); d.name = "Renamed Since"; return d; },
          2, 0, 2, false, true, true, "", "Probe Stereo" },
        { "stereo-only effect on a mono rack", zamVerb, 1, 0, 1, false, false, false,
          afterNative ("track format or sample mode is unsupported", notInstalled), "" },
        { "mono effect on a mono rack", [] { return describe (zamBundlePath ("ZamComp")); },
          9, 1, 1, false, true, true, "", "ZamComp" },
        { "maker of the WaveShell family", [] { return withMaker (describe (zamBundlePath ("ZamDelay")), "WAVES"); },
          0, 0, 2, false, true, false, waveShell, "" },
        { "WaveShell named in the path", [] { return describe ("/Library/Audio/Plug-Ins/VST3/WaveShell1-VST3 14.vst3"); },
          0, 1, 2, false, true, false, waveShell, "" },
        { "bus out of range: framework only", zamDelay, 10, 0, 2, false, false, false, notInstalled, "" },
        { "slot out of range: framework only", zamDelay, 0, 2, 2, false, false, false, notInstalled, "" },
        { "missing bundle", missing, 4, 0, 2, false, false, false,
          afterNative ("/nonexistent/Gone.vst3 is not a module directory.", noFormat), "" },
        { "not a VST3: no native try and no WaveShell check",
          [] { return withMaker (withFormat (describe ("/nonexistent/Gone.component"), "AudioUnit"), "Waves"); },
          5, 0, 2, false, false, false, noFormat, "" },
        { "scan running: a native load still works", zamDelay, 6, 0, 2, true, true, true, "", "ZamDelay" },
        { "scan running: the fallback refuses", zamVerb, 7, 0, 1, true, true, false,
          afterNative ("track format or sample mode is unsupported", scanRunning), "" },
        { "unsafe bundle name: our own host still tries it",
          [] { return describe (copyOfZamBundle ("ZamDelay", "ZamDelay-ARA")); }, 8, 0, 2, false, true, true, "",
          "ZamDelay" },
        { "unsafe bundle our own host cannot load: deferred", [] { return describe ("/nonexistent/Broken_ara.vst3"); },
          8, 1, 2, false, true, false, afterNative ("/nonexistent/Broken_ara.vst3 is not a module directory.", deferred),
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = makeStandaloneProcessor();
        p->fxRack.prepare (rate, blockSize, c.rackChannels);
        const bool inRack = slotloading::isSlotInRack (c.bus, c.slot);
        if (inRack)
            preload (p->fxRack, c.bus, c.slot);
        if (c.scanning)
            p->vst3Inventory.startScan (false);

        const auto outcome = finish (startLoad (*p, c.plugin(), c.bus, c.slot));

        EXPECT_EQ (outcome.calls, 1);
        EXPECT_EQ (outcome.beforeReturn, c.beforeReturn);
        EXPECT_EQ (outcome.ok, c.ok);
        EXPECT_EQ (outcome.message, c.message);

        if (! inRack)
            continue;
        const auto& slot = p->fxRack.buses[(size_t) c.bus].slots[(size_t) c.slot];
        const auto status = p->fxRack.getSlotStatus (c.bus, c.slot);
        EXPECT_TRUE (status.loaded);
        EXPECT_EQ (status.startingPoint, "START: PLUG-IN DEFAULT");
        if (c.name.isEmpty())
        {
            EXPECT_EQ (status.name, "Probe Stereo") << "a failed load changed the slot";
            EXPECT_TRUE (status.bypassed);
            continue;
        }
        EXPECT_EQ (status.name, c.name);
        EXPECT_FALSE (status.bypassed);
        EXPECT_TRUE (p->fxRack.buses[(size_t) c.bus].liveInsert.load());
        EXPECT_NE (slot.node.load(), nullptr);
        EXPECT_EQ (slot.instance.load(), nullptr);
        EXPECT_FALSE (p->fxRack.buses[(size_t) c.bus].engaged.load());
    }
}

TEST (PluginLoading, AQuarantinedBundleIsRefusedWithoutLoadingItsCode)
{
    // Its factory call aborts the process: were either host to load it, this
    // test would not survive.
    const auto bundle = crashingBundle();
    writeQuarantine (bundle);
    auto p = makeStandaloneProcessor();
    p->fxRack.prepare (rate, blockSize, 2);

    for (const auto& [bus, slot] : { std::pair { 0, 0 }, std::pair { 10, 0 } })
    {
        const auto outcome = finish (startLoad (*p, plainDescription (bundle.getFullPathName().toStdString(), "Crashing Fx"), bus, slot));
        EXPECT_EQ (outcome.calls, 1);
        EXPECT_TRUE (outcome.beforeReturn);
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.message, deferred);
    }

    EXPECT_FALSE (p->fxRack.getSlotStatus (0, 0).loaded);
    EXPECT_FALSE (bundleLibraryIsLoaded (bundle.getFullPathName().toStdString()));
}

TEST (PluginLoading, AFrameworkHostedLoadCompletesLaterAndReplacesThePreviousInsertOnlyThen)
{
    // The probe class whose processing cannot start is refused by our own
    // host; the framework's hosting takes it.
    auto p = makeStandaloneProcessor();
    p->fxRack.prepare (rate, blockSize, 2);
    preload (p->fxRack, 2, 1);

    const auto outcome = startLoad (*p, describe (probeBundlePath(), "Probe Failing Processing"), 2, 1, true);
    EXPECT_EQ (outcome->calls, 0);
    EXPECT_EQ (p->fxRack.getSlotStatus (2, 1).name, "Probe Stereo");

    const auto result = finish (outcome);
    EXPECT_EQ (result.calls, 1);
    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.message, "");

    auto& slot = p->fxRack.buses[2].slots[1];
    const auto instance = slot.instance.load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (slot.node.load(), nullptr);
    EXPECT_EQ (instance->getName(), "Probe Failing Processing");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getSampleRate(), rate);
    EXPECT_EQ (instance->getBlockSize(), blockSize);
    EXPECT_FALSE (slot.bypassed.load());
    EXPECT_EQ (slot.startingPoint, "START: PLUG-IN DEFAULT");
    EXPECT_TRUE (p->fxRack.buses[2].engaged.load()) << "engagement was asked for";
    EXPECT_TRUE (p->fxRack.buses[2].liveInsert.load());
}

TEST (PluginLoading, ALoadStillUnderwayWhenTheProcessorGoesIsDroppedQuietly)
{
    auto p = makeStandaloneProcessor();
    p->fxRack.prepare (rate, blockSize, 2);
    const auto outcome = startLoad (*p, describe ("/nonexistent/Gone.vst3"), 0, 0);
    p.reset();
    pumpMessages (200);
    EXPECT_EQ (outcome->calls, 0);
}

namespace
{
// A short chord burst and then silence, rendered through the processor's
// block with the delay bus engaged; with `withDelay` ZamDelay sits in its
// first slot.
juce::AudioBuffer<float> renderThroughProcessor (bool withDelay, bool busEngaged)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    if (withDelay)
    {
        const auto outcome = finish (startLoad (*p, describe (zamBundlePath ("ZamDelay")), 3, 0));
        EXPECT_TRUE (outcome.ok) << outcome.message;
    }
    p->performanceState.fxActive[3].store (busEngaged);

    constexpr int blocks = 60;
    juce::AudioBuffer<float> out (2, blocks * blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        auto block = b < 8 ? makeSine (blockSize, 440.0, 0.3f) : makeSilence (blockSize);
        if (b < 8)
            block.addFrom (0, 0, makeSine (blockSize, 660.0, 0.2f), 0, 0, blockSize);
        p->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    p->releaseResources();
    return out;
}

double energyOfDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double d = a.getSample (ch, i) - b.getSample (ch, i);
            sum += d * d;
        }
    return sum;
}

double energyOf (const juce::AudioBuffer<float>& a)
{
    return energyOfDifference (a, makeSilence (a.getNumSamples(), a.getNumChannels()));
}
} // namespace

TEST (PluginLoading, ALoadedZamEffectIsAudibleWhenItsBusIsEngaged)
{
    const auto plain = renderThroughProcessor (false, true);
    const auto withDelay = renderThroughProcessor (true, true);
    const auto delayIdle = renderThroughProcessor (true, false);
    const auto plainIdle = renderThroughProcessor (false, false);

    const double signal = energyOf (plain);
    ASSERT_GT (signal, 1.0);
    // The difference the delay makes stands within 20 dB of the music itself.
    const double change = energyOfDifference (plain, withDelay);
    EXPECT_GT (change, 0.01 * signal) << "energy " << signal << ", change " << change;
    EXPECT_EQ (energyOfDifference (plainIdle, delayIdle), 0.0) << "a bus that is not engaged must leave the block alone";
}
