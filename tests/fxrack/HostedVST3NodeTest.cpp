// The in-process VST3 node with the probe bundle (every path real plug-ins
// cannot show) and with Debian's zam-plugins (real effects with a separate
// controller).
#include "fxrack/HostedVST3NodeCreation.h"
#include "support/Vst3Probe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BrimzaPlugTorvix;
using namespace brimza::test;
using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

Vst::ProcessSetup makeSetup (int maxBlock = blockSize)
{
    return { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
}

std::shared_ptr<HostedVST3Node> makeNode (const std::string& bundle, const std::string& className,
                                          Vst::SpeakerArrangement arrangement = Vst::SpeakerArr::kStereo,
                                          int maxBlock = blockSize)
{
    auto created = createHostedVST3Node (bundle, className, makeSetup (maxBlock), arrangement);
    EXPECT_NE (created.node, nullptr) << className << ": " << created.error;
    return created.node;
}

// Distinct, recognisable content per channel and sample.
juce::AudioBuffer<float> rampBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, 0.001f * (float) (i + 1) * (c == 0 ? 1.0f : -0.5f * (float) c));
    return buffer;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

std::vector<std::pair<Vst::ParamID, double>> receivedChanges()
{
    std::vector<std::pair<Vst::ParamID, double>> result;
    const auto& log = probeLog();
    for (int i = 0; i < log.numChanges; ++i)
    {
        EXPECT_EQ (log.changes[i].sampleOffset, 0);
        result.emplace_back (log.changes[i].id, log.changes[i].value);
    }
    return result;
}
} // namespace

TEST (HostedVST3NodeCreation, ReportsEveryFailureWithItsText)
{
    const struct
    {
        std::string bundle, className;
        Vst::SpeakerArrangement arrangement;
        std::string error;
    } cases[] = {
        { emptyProbeBundlePath(), "", Vst::SpeakerArr::kStereo, "bundle contains no VST3 audio effect class" },
        { emptyProbeBundlePath(), "Probe Stereo", Vst::SpeakerArr::kStereo,
          "selected VST3 class is not available in this bundle (no audio-effect fallback)" },
        { probeBundlePath(), "Probe No Output", Vst::SpeakerArr::kStereo, "track format or sample mode is unsupported" },
        { probeBundlePath(), "Probe Failing Processing", Vst::SpeakerArr::kStereo, "track format or sample mode is unsupported" },
        { zamBundlePath ("ZamVerb"), "ZamVerb", Vst::SpeakerArr::kMono, "track format or sample mode is unsupported" },
    };

    for (const auto& c : cases)
    {
        const auto created = createHostedVST3Node (c.bundle, c.className, makeSetup(), c.arrangement);
        EXPECT_EQ (created.node, nullptr) << c.className;
        EXPECT_EQ (created.error, c.error) << c.className;
    }

    const auto missing = createHostedVST3Node ("/nonexistent/Gone.vst3", "", makeSetup(), Vst::SpeakerArr::kStereo);
    EXPECT_EQ (missing.node, nullptr);
    EXPECT_NE (missing.error.find ("/nonexistent/Gone.vst3"), std::string::npos) << missing.error;

    // The half-built plug-ins were released with their nodes.
    EXPECT_EQ (probeLog().componentsAlive, 0);
    EXPECT_EQ (probeLog().controllersAlive, 0);
}

TEST (HostedVST3NodeCreation, ChoosesTheClassByCanonicalNameOrFallsBack)
{
    const std::pair<const char*, const char*> cases[] = {
        { "probe-MONO", "Probe Mono" },
        { "Something Else", "Probe Stereo" },
        { "", "Probe Stereo" },
    };
    for (const auto& [wanted, chosen] : cases)
    {
        auto node = makeNode (probeBundlePath(), wanted);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->name, chosen);
        EXPECT_TRUE (node->active);
    }
}

TEST (HostedVST3Node, FailingSetProcessingLeavesThePlugInDeactivated)
{
    freshProbeLog();
    const auto created = createHostedVST3Node (probeBundlePath(), "Probe Failing Processing", makeSetup(),
                                               Vst::SpeakerArr::kStereo);
    EXPECT_EQ (created.node, nullptr);
    EXPECT_EQ (probeEventsFrom (brimza::probe::setActiveOn),
               (std::vector<int> { brimza::probe::setActiveOn, brimza::probe::setProcessingOn, brimza::probe::setActiveOff,
                                   // the node's own teardown: deactivating is idempotent for plug-ins
                                   brimza::probe::controllerClearedHandler, brimza::probe::setActiveOff,
                                   brimza::probe::componentDisconnect, brimza::probe::controllerDisconnect,
                                   brimza::probe::controllerTerminate, brimza::probe::componentTerminate }));
    // The bundle is neither exited nor unloaded with the half-built node.
    EXPECT_TRUE (bundleLibraryIsLoaded (probeBundlePath()));
}

TEST (HostedVST3Node, ProcessesInPlaceWithOnlyTheMainBusesFedAndEveryOtherChannelValid)
{
    auto& log = freshProbeLog();
    auto node = makeNode (probeBundlePath(), "Probe Stereo");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->numInputChannels, 2);
    EXPECT_EQ (node->numOutputChannels, 2);
    EXPECT_EQ (log.activeMainInputs, 1);
    EXPECT_EQ (log.activeAuxBuses, 0);

    // Full and short blocks, and a mono buffer on the stereo node (its second
    // channel is fed silence, not a null pointer).
    for (const auto& [channels, samples] : { std::pair { 2, blockSize }, std::pair { 2, 17 }, std::pair { 1, 64 } })
    {
        auto buffer = rampBuffer (channels, samples);
        const auto original = buffer;
        ASSERT_TRUE (node->processJuceBuffer (buffer));
        EXPECT_EQ (log.lastBlockSize, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (c, i), original.getSample (c, i) * brimza::probe::gain);
    }

    EXPECT_EQ (log.nullChannelSeen, 0);
    EXPECT_EQ (log.unsilentAuxInput, 0);
    EXPECT_EQ (log.oversizedBlock, 0);
}

TEST (HostedVST3Node, MonoPlugInOnAStereoBufferGetsTheAverageAndFeedsEveryChannel)
{
    freshProbeLog();
    auto node = makeNode (probeBundlePath(), "Probe Mono");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->numInputChannels, 1);
    EXPECT_EQ (node->numOutputChannels, 1);

    for (int channels : { 2, 3 })
    {
        auto buffer = rampBuffer (channels, blockSize);
        const auto original = buffer;
        ASSERT_TRUE (node->processJuceBuffer (buffer));
        for (int i = 0; i < blockSize; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += original.getSample (c, i);
            for (int c = 0; c < channels; ++c)
                ASSERT_NEAR (buffer.getSample (c, i), sum / (float) channels * brimza::probe::gain, 1.0e-7f);
        }
    }
    EXPECT_EQ (probeLog().nullChannelSeen, 0);
}

TEST (HostedVST3Node, AStereoCapablePlugInRunsMonoOnAMonoRack)
{
    auto node = makeNode (probeBundlePath(), "Probe Stereo", Vst::SpeakerArr::kMono);
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->numInputChannels, 1);
    auto buffer = rampBuffer (1, blockSize);
    const auto original = buffer;
    ASSERT_TRUE (node->processJuceBuffer (buffer));
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), original.getSample (0, 100) * brimza::probe::gain);
}

TEST (HostedVST3Node, BlocksItCannotProcessComeBackUntouched)
{
    auto& log = freshProbeLog();
    auto node = makeNode (probeBundlePath(), "Probe Stereo");
    ASSERT_NE (node, nullptr);

    auto tooLong = rampBuffer (2, blockSize + 1);
    const auto original = tooLong;
    EXPECT_FALSE (node->processJuceBuffer (tooLong));
    EXPECT_TRUE (identical (tooLong, original));

    juce::AudioBuffer<float> empty (2, 0);
    EXPECT_FALSE (node->processJuceBuffer (empty));
    EXPECT_EQ (log.processCalls, 0);

    HostedVST3Node inactive;
    auto buffer = rampBuffer (2, 64);
    const auto before = buffer;
    EXPECT_FALSE (inactive.processJuceBuffer (buffer));
    EXPECT_TRUE (identical (buffer, before));
    EXPECT_FALSE (inactive.reconfigure (makeSetup(), Vst::SpeakerArr::kStereo));
}

TEST (HostedVST3Node, XyzReachTheFirstThreeAutomatableParametersWithTheNextBlock)
{
    auto& log = freshProbeLog();
    auto node = makeNode (probeBundlePath(), "Probe Stereo");
    ASSERT_NE (node, nullptr);

    node->setXYZ (0.25f, 0.5f, 1.5f);
    EXPECT_EQ (log.numChanges, 0); // nothing before the block

    auto buffer = rampBuffer (2, 64);
    ASSERT_TRUE (node->processJuceBuffer (buffer));
    // Parameters 100 and 101 cannot be automated; 203 is the fourth.
    EXPECT_EQ (receivedChanges(), (std::vector<std::pair<Vst::ParamID, double>> { { 200, 0.25 }, { 201, 0.5 }, { 202, 1.0 } }));

    // Delivered once; an edit in the plug-in's editor follows the same way.
    log.numChanges = 0;
    ASSERT_TRUE (node->processJuceBuffer (buffer));
    EXPECT_EQ (log.numChanges, 0);

    ASSERT_NE (node->componentHandler, nullptr);
    EXPECT_EQ (node->componentHandler->performEdit (203, 0.75), kResultOk);
    ASSERT_TRUE (node->processJuceBuffer (buffer));
    EXPECT_EQ (receivedChanges(), (std::vector<std::pair<Vst::ParamID, double>> { { 203, 0.75 } }));

    HostedComponentHandler orphan (nullptr);
    EXPECT_EQ (orphan.performEdit (203, 0.5), kResultFalse);
}

TEST (HostedVST3Node, ReconfiguringAnActiveNodeDeactivatesFirstAndAppliesTheNewBlockSize)
{
    auto node = makeNode (probeBundlePath(), "Probe Stereo");
    ASSERT_NE (node, nullptr);
    freshProbeLog();

    ASSERT_TRUE (node->reconfigure (makeSetup (1024), Vst::SpeakerArr::kStereo));
    EXPECT_TRUE (node->active);
    EXPECT_EQ (probeEventsFrom (brimza::probe::setProcessingOff),
               (std::vector<int> { brimza::probe::setProcessingOff, brimza::probe::setActiveOff, brimza::probe::setupProcessing,
                                   brimza::probe::setActiveOn, brimza::probe::setProcessingOn }));

    auto longer = rampBuffer (2, 1024);
    EXPECT_TRUE (node->processJuceBuffer (longer));

    // A failed reconfigure leaves the node inactive and passing audio through.
    ASSERT_FALSE (node->reconfigure ({ Vst::kRealtime, Vst::kSample64, 512, sampleRate }, Vst::SpeakerArr::kStereo));
    EXPECT_FALSE (node->active);
    auto buffer = rampBuffer (2, 64);
    const auto before = buffer;
    EXPECT_FALSE (node->processJuceBuffer (buffer));
    EXPECT_TRUE (identical (buffer, before));
}

TEST (HostedVST3Node, TeardownFollowsTheFixedOrderAndTheBundleStaysEnteredAfterItsLastNode)
{
    auto& log = freshProbeLog();
    const auto bundle = freshProbeBundleCopy();
    auto first = makeNode (bundle, "Probe Stereo");
    auto second = makeNode (bundle, "Probe Mono");
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->module.get(), second->module.get());
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), 1);

    first.reset();
    log.numEvents = 0;
    second.reset();

    // The last node's plug-in goes in the fixed order; the bundle's library
    // stays loaded and entered, as another host of the process may share it.
    EXPECT_EQ (probeEventsFrom (brimza::probe::controllerClearedHandler),
               (std::vector<int> { brimza::probe::controllerClearedHandler, brimza::probe::setProcessingOff,
                                   brimza::probe::setActiveOff, brimza::probe::componentDisconnect,
                                   brimza::probe::controllerDisconnect, brimza::probe::controllerTerminate,
                                   brimza::probe::componentTerminate }));
    EXPECT_EQ (log.numEvents, 7) << "nothing after the plug-in's own teardown";
    EXPECT_EQ (log.componentsAlive, 0);
    EXPECT_EQ (log.controllersAlive, 0);
    EXPECT_TRUE (bundleLibraryIsLoaded (bundle));

    // A new node of the bundle works on the library as it was left.
    auto third = makeNode (bundle, "Probe Stereo");
    ASSERT_NE (third, nullptr);
    EXPECT_TRUE (third->active);
    EXPECT_EQ (countProbeEvents (brimza::probe::moduleEntry), 0);
}

TEST (HostedVST3NodeZam, MonoDelayOnAStereoRackGivesIdenticalChannels)
{
    auto node = makeNode (zamBundlePath ("ZamDelay"), "ZamDelay");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->name, "ZamDelay");
    EXPECT_EQ (node->numInputChannels, 1);
    EXPECT_EQ (node->numOutputChannels, 1);

    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            const auto t = (double) (block * blockSize + i) / sampleRate;
            buffer.setSample (0, i, (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)));
            buffer.setSample (1, i, (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t)));
        }
        ASSERT_TRUE (node->processJuceBuffer (buffer)) << block;
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), buffer.getSample (1, i)) << block << ":" << i;
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
        }
        energy += buffer.getRMSLevel (0, 0, blockSize);
    }
    EXPECT_GT (energy, 0.0);
}

TEST (HostedVST3NodeZam, StereoReverbLeavesATailAfterAnImpulse)
{
    auto node = makeNode (zamBundlePath ("ZamVerb"), "ZamVerb");
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->numInputChannels, 2);
    EXPECT_EQ (node->numOutputChannels, 2);

    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    ASSERT_TRUE (node->processJuceBuffer (buffer));

    // Silence in from here on: what comes out is the reverb's tail.
    float tailPeak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        ASSERT_TRUE (node->processJuceBuffer (buffer));
        if (block >= 8)
            tailPeak = std::max (tailPeak, buffer.getMagnitude (0, blockSize));
    }
    EXPECT_GT (tailPeak, 1.0e-4f);
}

TEST (HostedVST3NodeZam, ABlockLargerThanPreparedComesBackUntouched)
{
    auto node = makeNode (zamBundlePath ("ZamVerb"), "ZamVerb");
    ASSERT_NE (node, nullptr);
    auto buffer = rampBuffer (2, blockSize * 2);
    const auto original = buffer;
    EXPECT_FALSE (node->processJuceBuffer (buffer));
    EXPECT_TRUE (identical (buffer, original));
}
