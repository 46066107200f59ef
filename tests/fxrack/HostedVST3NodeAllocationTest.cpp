// Steady-state processing of hosted VST3 effects allocates nothing on the
// audio thread, also while parameter changes arrive every block.
#include "fxrack/HostedVST3NodeCreation.h"
#include "support/AllocationCounter.h"
#include "support/Vst3Probe.h"

#include <gtest/gtest.h>

using namespace BrimzaPlugTorvix;
using namespace brimza::test;

TEST (HostedVST3NodeAllocation, SteadyStateProcessingAllocatesNothing)
{
    constexpr int blockSize = 256;
    const std::pair<std::string, std::string> plugIns[] = {
        { zamBundlePath ("ZamDelay"), "ZamDelay" },
        { zamBundlePath ("ZamVerb"), "ZamVerb" },
        { probeBundlePath(), "Probe Stereo" },
    };

    for (const auto& [bundle, className] : plugIns)
    {
        auto created = createHostedVST3Node (bundle, className, { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, 48000.0 },
                                             Steinberg::Vst::SpeakerArr::kStereo);
        ASSERT_NE (created.node, nullptr) << created.error;
        auto& node = *created.node;

        juce::AudioBuffer<float> buffer (2, blockSize);
        auto run = [&] (int block)
        {
            node.setXYZ ((float) (block % 10) / 10.0f, 0.5f, 0.25f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin (0.01f * (float) (block * blockSize + i + c)));

            AllocationCounter counter;
            const bool processed = node.processJuceBuffer (buffer);
            const auto allocations = counter.count();
            EXPECT_TRUE (processed);
            return allocations;
        };

        for (int block = 0; block < 8; ++block)
            run (block); // warm-up: plug-ins may settle in their first blocks

        std::uint64_t allocations = 0;
        for (int block = 8; block < 200; ++block)
            allocations += run (block);
        EXPECT_EQ (allocations, 0u) << className;
    }
}
