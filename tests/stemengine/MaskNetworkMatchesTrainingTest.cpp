// The library's mask network gives the masks the training script's network
// gives: a tiny network with random weights, a fixed input and PyTorch's
// masks for it, all in one file that tools/stem-model/make-check-model.py
// wrote. A weight read in the wrong order, a context tap off by one frame or
// a missing frame at the song's edges changes the masks far beyond rounding.
#include "stemengine/MaskNetwork.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
const juce::File checkModel = juce::File (BRIMZA_SOURCE_DIR).getChildFile ("tests/stemengine/mask-network-check.safetensors");

// One tensor of the check file, read independently of the library's reader.
std::vector<float> tensorOf (const juce::File& file, const char* name, std::vector<int>& shape)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::uint64 size = 0;
    std::memcpy (&size, bytes.getData(), 8);
    const auto header = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) size));
    const auto entry = header[name];
    shape.clear();
    for (const auto& n : *entry["shape"].getArray())
        shape.push_back ((int) n);
    const auto begin = (size_t) (juce::int64) entry["data_offsets"][0];
    const auto end = (size_t) (juce::int64) entry["data_offsets"][1];
    std::vector<float> values ((end - begin) / sizeof (float));
    std::memcpy (values.data(), static_cast<const char*> (bytes.getData()) + 8 + size + begin, end - begin);
    return values;
}
} // namespace

TEST (MaskNetworkMatchesTraining, EveryFrameGivesPyTorchsMasksIncludingTheFramesAtTheEdges)
{
    brimza::stems::MaskNetwork network;
    juce::String error;
    ASSERT_TRUE (network.load (checkModel, error)) << error;

    std::vector<int> featureShape, maskShape;
    const auto features = tensorOf (checkModel, "check.features", featureShape);
    const auto expected = tensorOf (checkModel, "check.masks", maskShape);
    ASSERT_EQ (featureShape.size(), 2u);
    ASSERT_EQ (maskShape.size(), 3u);
    const int frames = featureShape[0];
    ASSERT_EQ (featureShape[1], network.featureSize());
    ASSERT_EQ (maskShape[0], frames);
    ASSERT_EQ (maskShape[1], 4);
    ASSERT_EQ (maskShape[2], network.bands);
    // Enough frames that some see the whole context and some reach past
    // either end of the song.
    ASSERT_GT (frames, 2 * network.context + 1);

    const int width = network.frameWidth();
    std::vector<float> hidden ((size_t) frames * (size_t) width);
    for (int t = 0; t < frames; ++t)
        network.encodeFrame (features.data() + (size_t) t * (size_t) network.featureSize(), hidden.data() + (size_t) t * (size_t) width);

    std::vector<float> masks ((size_t) (4 * network.bands));
    std::vector<const float*> around ((size_t) (2 * network.context + 1));
    float largestDeparture = 0.0f; // from an even split, to show the check is not trivial
    for (int t = 0; t < frames; ++t)
    {
        for (int k = 0; k < (int) around.size(); ++k)
        {
            const int u = t - network.context + k;
            around[(size_t) k] = u >= 0 && u < frames ? hidden.data() + (size_t) u * (size_t) width : nullptr;
        }
        network.masks (around.data(), masks.data());
        for (int s = 0; s < 4; ++s)
            for (int b = 0; b < network.bands; ++b)
            {
                const float want = expected[((size_t) t * 4 + (size_t) s) * (size_t) network.bands + (size_t) b];
                const float got = masks[(size_t) s * (size_t) network.bands + (size_t) b];
                EXPECT_NEAR (got, want, 2.0e-5f) << "frame " << t << ", stem " << s << ", band " << b;
                largestDeparture = std::max (largestDeparture, std::abs (want - 0.25f));
            }
    }
    EXPECT_GT (largestDeparture, 0.3f);
}
