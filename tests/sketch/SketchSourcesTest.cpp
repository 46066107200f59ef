#include "support/SketchFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using brimza::SketchModeEngine;
using namespace brimza::test;

namespace
{
constexpr int window = 441; // the onset analysis window at 44.1 kHz

// Silence with a one-window sine burst at each given window index, each at its
// own amplitude: every burst is exactly one onset at its window's start.
juce::AudioBuffer<float> hitsAtWindows (int totalWindows, const std::vector<std::pair<int, float>>& hits)
{
    juce::AudioBuffer<float> audio (1, totalWindows * window);
    audio.clear();
    for (auto [at, amplitude] : hits)
        for (int i = 0; i < window; ++i)
            audio.setSample (0, at * window + i, amplitude * (float) std::sin (0.3 * i));
    return audio;
}

std::array<int, 17> sliceBounds (const SketchModeEngine& engine, int source)
{
    std::array<int, 17> bounds {};
    for (int k = 0; k < 16; ++k)
    {
        const auto* slice = engine.slices[(size_t) source][(size_t) k].load();
        EXPECT_NE (slice, nullptr);
        if (slice == nullptr)
            return {};
        bounds[(size_t) k] = slice->start;
        bounds[16] = slice->end;
    }
    return bounds;
}

std::array<int, 17> chopped (const juce::AudioBuffer<float>& audio, const juce::String& name, int method = 0)
{
    SketchModeEngine engine;
    engine.loadSourceIntoPad (0, writeFloatWav ("sketch-sources", name + ".wav", audio, 44100.0));
    engine.chopSource (method);
    return sliceBounds (engine, 0);
}

std::array<int, 17> inWindows (std::initializer_list<int> windows, int end)
{
    std::array<int, 17> bounds {};
    std::transform (windows.begin(), windows.end(), bounds.begin(), [] (int w) { return w * window; });
    bounds[16] = end;
    return bounds;
}
} // namespace

TEST (SketchSources, DecodingKeepsTheWholeFileInOneOrTwoChannels)
{
    struct
    {
        int fileChannels, channels;
    } cases[] = { { 1, 1 }, { 2, 2 }, { 6, 2 } };

    for (auto c : cases)
    {
        juce::AudioBuffer<float> audio (c.fileChannels, 1000);
        for (int ch = 0; ch < c.fileChannels; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.1f * (float) (ch + 1), 1000);
        const auto file = writeFloatWav ("sketch-decode", "Take " + juce::String (c.fileChannels) + ".wav", audio, 44100.0);

        SketchModeEngine engine;
        const auto* sample = engine.decodeSample (file, 3, 7);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->buffer.getNumChannels(), c.channels) << c.fileChannels;
        EXPECT_EQ (sample->buffer.getNumSamples(), 1000);
        EXPECT_EQ (sample->sampleRate, 44100.0);
        EXPECT_EQ (sample->path, file.getFullPathName());
        EXPECT_EQ (sample->name, "Take " + juce::String (c.fileChannels));
        EXPECT_EQ (sample->start, 0);
        EXPECT_EQ (sample->end, 1000);
        EXPECT_FLOAT_EQ (sample->buffer.getSample (c.channels - 1, 999), 0.1f * (float) c.channels);
        EXPECT_EQ (engine.ownedSamples.size(), 1u);
    }
}

TEST (SketchSources, UnreadableFilesLeaveThePadAsItWas)
{
    const auto folder = testFolder ("sketch-unreadable");
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto empty = writeFloatWav ("sketch-unreadable", "empty.wav", juce::AudioBuffer<float> (1, 0));

    // A header that claims a sample rate of 0 Hz.
    auto zeroRate = folder.getChildFile ("zero-rate.wav");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (writeFloatWav ("sketch-unreadable", "zero-rate.wav", constantAudio (0.2f, 100)).loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        const char tag[] = "fmt ";
        auto* fmt = std::search (data, data + bytes.getSize(), tag, tag + 4);
        ASSERT_NE (fmt, data + bytes.getSize());
        std::memset (fmt + 12, 0, 8); // sample rate and byte rate
        ASSERT_TRUE (zeroRate.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    SketchModeEngine engine;
    engine.loadSourceIntoPad (1, writeFloatWav ("sketch-unreadable", "good.wav", constantAudio (0.2f, 500)));
    auto* good = engine.pads[1].sample.load();
    ASSERT_NE (good, nullptr);

    for (const auto& bad : { text, empty, zeroRate, folder.getChildFile ("missing.wav"), folder })
    {
        EXPECT_EQ (engine.decodeSample (bad), nullptr) << bad.getFullPathName();
        engine.loadSourceIntoPad (4, bad);
        EXPECT_EQ (engine.pads[4].sample.load(), nullptr);
        EXPECT_EQ (engine.selectedSource.load(), 1);
        EXPECT_EQ (engine.source, good);
        EXPECT_EQ (engine.ownedSamples.size(), 1u);
    }
}

TEST (SketchSources, LoadingSelectsThePadAndChoppingSwitchesToItsBank)
{
    juce::AudioBuffer<float> audio (1, 16);
    for (int i = 0; i < 16; ++i)
        audio.setSample (0, i, (i % 2 == 0 ? -0.05f : 0.05f) * (float) (i + 1));
    const auto file = writeFloatWav ("sketch-load", "breakbeat_01.wav", audio, 44100.0);

    SketchModeEngine engine;
    engine.pads[3].layer = SketchModeEngine::layerBoth;
    engine.pads[3].playback = SketchModeEngine::playGate;
    engine.pads[3].role = SketchModeEngine::roleTom;
    engine.activeBank = 2;
    engine.loadSourceIntoPad (3, file);
    engine.loadSourceIntoPad (9, file); // not a source pad

    EXPECT_EQ (engine.selectedSource.load(), 3);
    EXPECT_EQ (engine.activeBank.load(), 0);
    EXPECT_EQ (engine.pads[3].layer.load(), SketchModeEngine::layerChop);
    EXPECT_EQ (engine.pads[3].playback.load(), SketchModeEngine::playChoke);
    EXPECT_EQ (engine.pads[3].role.load(), SketchModeEngine::roleTom);
    EXPECT_EQ (engine.pads[9].sample.load(), nullptr);
    EXPECT_EQ (engine.sourcePath, file.getFullPathName());

    // 16 samples over 2048 points: every point covers exactly one sample.
    for (int i = 0; i < SketchModeEngine::overviewSize; ++i)
        ASSERT_FLOAT_EQ (engine.overview[(size_t) i].load(), std::abs (audio.getSample (0, i / 128))) << i;

    // Shorter than one analysis window: sixteen one-sample slices.
    engine.chopSource (SketchModeEngine::chopSmart);
    EXPECT_EQ (engine.activeBank.load(), 1);
    for (int k = 0; k < 16; ++k)
    {
        const auto* slice = engine.slices[3][(size_t) k].load();
        ASSERT_NE (slice, nullptr);
        EXPECT_EQ (slice->start, k);
        EXPECT_EQ (slice->end, k + 1);
    }
    EXPECT_EQ (engine.slices[3][2].load()->name, "CHOP 03 BREAKBEAT_");

    engine.loadSourceIntoPad (6, file);
    EXPECT_NE (engine.slices[3][0].load(), nullptr); // other sources keep their slices
    engine.chopSource (SketchModeEngine::chopEqual);
    EXPECT_EQ (engine.activeBank.load(), 2);
    EXPECT_NE (engine.slices[6][15].load(), nullptr);

    // Selecting: an empty pad selects without becoming the current source.
    EXPECT_FALSE (engine.selectSourcePad (8));
    EXPECT_FALSE (engine.selectSourcePad (0));
    EXPECT_EQ (engine.selectedSource.load(), 0);
    EXPECT_EQ (engine.source, engine.pads[6].sample.load());
    EXPECT_TRUE (engine.selectSourcePad (3));
    EXPECT_EQ (engine.source, engine.pads[3].sample.load());
    EXPECT_EQ (engine.activeBank.load(), 2);
}

TEST (SketchSources, OnsetChopStartsSlicesAtTheStrongestSeparatedOnsets)
{
    // Twenty hits, six windows apart, at scrambled strengths.
    std::vector<std::pair<int, float>> hits;
    for (int i = 0; i < 20; ++i)
        hits.push_back ({ 3 + 6 * i, 0.05f + 0.04f * (float) ((i * 7) % 20) });
    const auto audio = hitsAtWindows (128, hits);

    auto strongest = hits;
    std::sort (strongest.begin(), strongest.end(), [] (auto& a, auto& b) { return a.second > b.second; });
    std::vector<int> expected { 0 };
    for (int i = 0; i < 15; ++i)
        expected.push_back (strongest[(size_t) i].first * window);
    std::sort (expected.begin(), expected.end());
    expected.push_back (128 * window);

    const auto bounds = chopped (audio, "twenty hits");
    EXPECT_EQ (std::vector<int> (bounds.begin(), bounds.end()), expected);
    EXPECT_EQ (chopped (audio, "twenty hits again", SketchModeEngine::chopTransient), bounds);
    EXPECT_EQ (chopped (audio, "twenty hits equal", SketchModeEngine::chopEqual), SketchModeEngine::equalBounds (0, 128 * window));
}

TEST (SketchSources, OnsetChopHalvesTheWidestGapsUpToSixteenSlices)
{
    // Nine onsets and the start: ten boundaries, six more at the middle of the
    // widest gaps (the end counts as a boundary, the first of equal gaps wins).
    const auto audio = hitsAtWindows (128, { { 12, 0.3f }, { 20, 0.4f }, { 33, 0.2f }, { 40, 0.5f }, { 51, 0.3f },
                                             { 60, 0.6f }, { 77, 0.2f }, { 90, 0.4f }, { 100, 0.3f } });
    auto expected = inWindows ({ 0, 12, 20, 0, 33, 40, 51, 60, 0, 77, 0, 90, 100, 107, 114, 121 }, 128 * window);
    expected[3] = 11686;  // between 20 and 33 windows
    expected[8] = 30208;  // between 60 and 77
    expected[10] = 36823; // between 77 and 90
    EXPECT_EQ (chopped (audio, "nine hits"), expected);
}

TEST (SketchSources, TooFewOnsetsOrTooShortASourceGiveEqualParts)
{
    struct
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    } cases[] = {
        { "five hits", hitsAtWindows (128, { { 10, 0.5f }, { 30, 0.5f }, { 50, 0.5f }, { 70, 0.5f }, { 90, 0.5f } }) },
        { "silence", hitsAtWindows (64, {}) },
        { "sixty samples", constantAudio (0.5f, 60) },
    };
    for (auto& c : cases)
        EXPECT_EQ (chopped (c.audio, c.name), SketchModeEngine::equalBounds (0, c.audio.getNumSamples())) << c.name;

    const auto equal = SketchModeEngine::equalBounds (0, 1000);
    const std::array<int, 17> expected { 0, 62, 125, 187, 250, 312, 375, 437, 500, 562, 625, 687, 750, 812, 875, 937, 1000 };
    EXPECT_EQ (equal, expected);
}

TEST (SketchSources, PublishedSlicesShareTheSourceAudioAndKeepTheirOldSlicesAlive)
{
    SketchModeEngine engine;
    engine.publishChopSlices (SketchModeEngine::equalBounds (0, 100)); // no source yet: nothing
    EXPECT_EQ (engine.slices[0][0].load(), nullptr);

    engine.loadSourceIntoPad (2, writeFloatWav ("sketch-publish", "loop.wav", constantAudio (0.25f, 1000, 2)));
    engine.chopSource (SketchModeEngine::chopEqual);
    const auto* old = engine.slices[2][5].load();

    // Bounds that do not rise give one-sample slices; bounds past the end are cut.
    engine.publishChopSlices ({ 100, 100, 50, 200, 300, 300, 400, 500, 600, 700, 800, 900, 950, 990, 999, 5000, 9000 });
    const std::pair<int, int> expected[] = { { 100, 101 }, { 100, 101 }, { 50, 200 }, { 200, 300 }, { 300, 301 },
                                             { 300, 400 }, { 400, 500 }, { 500, 600 }, { 600, 700 }, { 700, 800 },
                                             { 800, 900 }, { 900, 950 }, { 950, 990 }, { 990, 999 }, { 999, 1000 },
                                             { 999, 1000 } };
    const auto* source = engine.pads[2].sample.load();
    for (int k = 0; k < 16; ++k)
    {
        const auto* slice = engine.slices[2][(size_t) k].load();
        EXPECT_EQ (std::make_pair (slice->start, slice->end), expected[k]) << k;
        EXPECT_EQ (slice->buffer.getReadPointer (1), source->buffer.getReadPointer (1));
        EXPECT_EQ (slice->path, source->path);
    }

    // The replaced slice is still owned and intact for a voice that plays it.
    EXPECT_EQ (old->start, 312);
    EXPECT_EQ (old->buffer.getSample (0, 400), 0.25f);
    EXPECT_EQ (engine.ownedSamples.size(), 33u);
}

TEST (SketchSources, SnapshotsAndClearedClips)
{
    SketchModeEngine engine;
    const auto outside = engine.getPadSnapshot (20);
    EXPECT_TRUE (outside.chopName.isEmpty() && outside.drumName.isEmpty());
    EXPECT_EQ (outside.role, 9);
    EXPECT_EQ (outside.layer, 0);
    EXPECT_EQ (outside.playback, 2);
    const auto noClip = engine.getClipSnapshot (9);
    EXPECT_TRUE (noClip.name.isEmpty());
    EXPECT_EQ (noClip.bars, 1);

    engine.loadSourceIntoPad (0, writeFloatWav ("sketch-snap", "Vox.wav", constantAudio (0.1f, 4000)));
    giveDrum (engine, 9, 0.1f, 100, SketchModeEngine::roleSnare);
    engine.pads[9].locked = true;
    engine.soundingPads = 1 << 9;
    auto pad = engine.getPadSnapshot (9);
    EXPECT_EQ (pad.drumName.substring (0, 6), "level-");
    EXPECT_EQ (pad.role, SketchModeEngine::roleSnare);
    EXPECT_EQ (pad.layer, SketchModeEngine::layerDrum);
    EXPECT_TRUE (pad.locked && pad.sounding);
    EXPECT_EQ (engine.getPadSnapshot (0).chopName, "Vox");

    // In a chop bank the pads show the selected source's slices.
    engine.chopSource (SketchModeEngine::chopEqual);
    pad = engine.getPadSnapshot (9);
    EXPECT_EQ (pad.chopName, "CHOP 10 VOX");
    EXPECT_TRUE (pad.drumName.isEmpty());
    EXPECT_EQ (pad.role, 9);
    EXPECT_FALSE (pad.locked);
    EXPECT_TRUE (pad.sounding);

    {
        const juce::ScopedLock sl (engine.lock);
        engine.clipNames[4] = "VERSE";
    }
    engine.clipBars[4] = 8;
    engine.clipHasSteps[4] = true;
    engine.drumPattern[4][9][100] = 1;
    engine.sources[4][0][3] = 5;
    engine.currentClip = 4;
    engine.playing = true;
    auto clip = engine.getClipSnapshot (4);
    EXPECT_EQ (clip.name, "VERSE");
    EXPECT_EQ (clip.bars, 8);
    EXPECT_TRUE (clip.hasSteps && clip.playing);
    EXPECT_FALSE (engine.getClipSnapshot (3).playing);

    engine.clearClip (4);
    clip = engine.getClipSnapshot (4);
    EXPECT_EQ (clip.name, "VERSE");
    EXPECT_EQ (clip.bars, 2);
    EXPECT_FALSE (clip.hasSteps);
    EXPECT_EQ (engine.drumPattern[4][9][100].load(), 0);
    EXPECT_EQ (engine.sources[4][0][3].load(), 0);
    EXPECT_EQ (engine.getClipSnapshot (0).name, "CLIP 1");
}
