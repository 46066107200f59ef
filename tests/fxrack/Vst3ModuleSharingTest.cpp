// Our own VST3 host and the framework's hosting in one process. The dynamic
// loader keeps one copy of a plug-in's library per process, so both hosts
// share it; the framework enters every library it examines or hosts and
// keeps it for the life of the process. Neither host may leave the library
// under the other's feet: plug-ins that do not count their entry and exit
// calls tear everything down on the first exit.
#include "fxrack/HostedVST3NodeCreation.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/Vst3Probe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimza::test;
using namespace Steinberg;

namespace
{
constexpr double rate = 48000.0;
constexpr int sharingBlock = 512;

Vst::ProcessSetup setup() { return { Vst::kRealtime, Vst::kSample32, sharingBlock, rate }; }

std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node> nativeNode (const std::string& bundle)
{
    auto created = BrimzaPlugTorvix::createHostedVST3Node (bundle, "", setup(), Vst::SpeakerArr::kStereo);
    EXPECT_NE (created.node, nullptr) << bundle << ": " << created.error;
    return created.node;
}

// What the framework's VST3 format finds in a bundle (it loads and enters
// the bundle's library to ask).
juce::OwnedArray<juce::PluginDescription> frameworkDescriptions (const std::string& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::String (bundle));
    return found;
}

// Creates the bundle's first effect through the framework, runs a few blocks
// of a tone through it and reports whether it came out finite and alive.
bool frameworkInstanceRuns (const std::string& bundle)
{
    const auto found = frameworkDescriptions (bundle);
    if (found.isEmpty())
        return false;

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, sharingBlock, error);
    if (instance == nullptr)
        return false;

    instance->enableAllBuses();
    instance->prepareToPlay (rate, sharingBlock);
    juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                     sharingBlock);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < sharingBlock; ++i)
                buffer.setSample (c, i, 0.25f * std::sin (0.05f * (float) (b * sharingBlock + i)));
        instance->processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto range = buffer.findMinMax (c, 0, sharingBlock);
            if (! std::isfinite (range.getStart()) || ! std::isfinite (range.getEnd()))
                return false;
            peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
        }
    }
    instance->releaseResources();
    return peak > 0.0f;
}

bool catalogueHas (const brimza::Vst3Inventory& inventory, const juce::String& name)
{
    for (const auto& d : inventory.getPlugins())
        if (d.name == name)
            return true;
    return false;
}
} // namespace

TEST (Vst3ModuleSharing, ARescanAfterANativeInsertWasRemovedExaminesItsBundleAgain)
{
    auto p = makeStandaloneProcessor();
    p->fxRack.prepare (rate, sharingBlock, 2);
    const auto scanned = [&] { return pumpMessagesUntil ([&] { return ! p->vst3Inventory.isScanning(); }, 30000); };

    p->vst3Inventory.startScan (false);
    ASSERT_TRUE (scanned());
    juce::PluginDescription delay;
    for (const auto& d : p->vst3Inventory.getPlugins())
        if (d.name == "ZamDelay")
            delay = d;
    ASSERT_EQ (delay.name, "ZamDelay");

    bool loaded = false;
    p->loadVst3IntoRack (delay, 3, 0, [&] (bool ok, juce::String) { loaded = ok; }, false);
    ASSERT_TRUE (loaded);
    std::weak_ptr<BrimzaPlugTorvix::HostedVST3Node> node = p->fxRack.buses[3].slots[0].node.load();
    ASSERT_FALSE (node.expired()) << "the delay was not hosted natively";

    p->fxRack.clearSlot (3, 0);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return node.expired(); }));

    p->vst3Inventory.startScan (true);
    ASSERT_TRUE (scanned());
    EXPECT_TRUE (catalogueHas (p->vst3Inventory, "ZamDelay"));
    EXPECT_TRUE (catalogueHas (p->vst3Inventory, "ZamVerb"));
}

TEST (Vst3ModuleSharing, TheFrameworkStillHostsAnEffectItExaminedBeforeOurNodesCameAndWent)
{
    ASSERT_EQ (frameworkDescriptions (zamBundlePath ("ZamVerb")).size(), 1);
    ASSERT_NE (nativeNode (zamBundlePath ("ZamVerb")), nullptr);
    EXPECT_TRUE (frameworkInstanceRuns (zamBundlePath ("ZamVerb")));
}

TEST (Vst3ModuleSharing, TheFrameworkStillHostsAnEffectOurHostLoadedFirstAndLeft)
{
    // Our node is alive when the framework joins, and goes while the
    // framework's instance runs.
    auto node = nativeNode (zamBundlePath ("ZamDelay"));
    ASSERT_NE (node, nullptr);
    const auto found = frameworkDescriptions (zamBundlePath ("ZamDelay"));
    ASSERT_EQ (found.size(), 1);
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, sharingBlock, error);
    ASSERT_NE (instance, nullptr) << error;
    node.reset();
    instance->prepareToPlay (rate, sharingBlock);
    juce::AudioBuffer<float> buffer (2, sharingBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    instance->releaseResources();
    instance.reset();
    EXPECT_TRUE (frameworkInstanceRuns (zamBundlePath ("ZamDelay")));
}

TEST (Vst3ModuleSharing, OurHostNeverExitsALibraryAndEntersOnlyOneNobodyHadLoaded)
{
    for (const bool frameworkFirst : { true, false })
    {
        SCOPED_TRACE (frameworkFirst ? "the framework loads it first" : "our host loads it first");
        freshProbeLog();
        const auto bundle = freshProbeBundleCopy();

        std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node> node;
        if (! frameworkFirst)
            node = nativeNode (bundle);
        EXPECT_FALSE (frameworkDescriptions (bundle).isEmpty());
        if (frameworkFirst)
            node = nativeNode (bundle);
        ASSERT_NE (node, nullptr);
        node.reset();

        // The framework enters every library it opens, whoever was first.
        EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), frameworkFirst ? 1 : 2);
        EXPECT_EQ (countProbeEvents (brimza::probe::moduleExit), 0);
        EXPECT_TRUE (frameworkInstanceRuns (bundle));
    }
}
