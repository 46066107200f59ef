// A jump to a stored cue is heard from the cue's own first sample in the very
// next block, in every format the deck reads, even while the decoder is stuck.
#include "deck/DeckRender.h"
#include "support/AllocationCounter.h"
#include "support/DeckFixture.h"
#include "support/LockCounter.h"
#include "support/SongEncodings.h"
#include "support/TestFiles.h"
#include "platform/SongFormats.h"

#include <gtest/gtest.h>


using namespace brimza;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// 20 s of stereo noise: every stretch differs from every other, so a block
// that starts a few samples off, or mixes two places, cannot pass for the cue.
juce::File writeNoiseSong (const juce::String& name, const juce::String& folder = "cue-jumps")
{
    juce::AudioBuffer<float> audio (2, (int) (20 * rate));
    juce::Random random (4711);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);
    const auto file = test::testFolder (folder).getChildFile (name + ".wav");
    EXPECT_TRUE (test::writeWav (file, audio, rate));
    return file;
}

// What the deck's decoder gives for the whole file, read straight through:
// the timeline a jump must land on.
juce::AudioBuffer<float> decodeWhole (const juce::File& file)
{
    juce::AudioFormatManager formats;
    songformats::registerSongFormats (formats);
    juce::String whyNot;
    const auto reader = songformats::openSong (formats, file, whyNot);
    if (reader == nullptr)
    {
        ADD_FAILURE() << whyNot;
        return {};
    }
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Samples of `out` [from, from + count) that differ from `reference` at
// `position` on.
int mismatches (const juce::AudioBuffer<float>& out, int from, int count, const juce::AudioBuffer<float>& reference,
                juce::int64 position)
{
    int wrong = 0;
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto index = position + i;
            const float expected = index < reference.getNumSamples() ? reference.getSample (ch, (int) index) : 0.0f;
            wrong += std::abs (out.getSample (ch, from + i) - expected) > 1.0e-6f ? 1 : 0;
        }
    return wrong;
}

// Where in `reference` the block starts, searched near `near`; -1 if nowhere.
juce::int64 findBlock (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference, juce::int64 near,
                       int span)
{
    for (juce::int64 p = std::max<juce::int64> (0, near - span); p <= near + span; ++p)
        if (mismatches (out, 0, 64, reference, p) == 0)
            return p;
    return -1;
}

struct DeckRig
{
    DeckRig()
    {
        deck.prepare (rate, block, 2);
        deck.inputMode.store (0);
    }

    ReadAheadSource& readAhead() { return *deck.song.readAhead; }

    // One block, pulled once the song has it buffered, as a device that
    // keeps up would.
    juce::AudioBuffer<float> renderBuffered()
    {
        EXPECT_TRUE (test::waitUntil ([&] { return readAhead().getBufferedAhead() >= block; }));
        return render();
    }

    juce::AudioBuffer<float> render()
    {
        juce::AudioBuffer<float> out (2, block);
        out.clear();
        renderDeckBlock (deck, out, 120.0);
        return out;
    }

    StandaloneDeck deck;
};

using CueJumpInFormat = ::testing::TestWithParam<test::SongEncoding>;
} // namespace

// The song is made from one noise source in each format; the timeline the
// presses must land on is what the deck's own decoder reads straight through,
// so a lossy codec's sound does not matter, only where the jump lands.
TEST_P (CueJumpInFormat, EveryPressPlaysTheCuesFirstSampleInTheNextBlock)
{
    const auto wav = writeNoiseSong ("noise", juce::String ("cue-jumps-") + GetParam().name);
    auto file = wav;
    if (! GetParam().command.empty())
    {
        file = wav.getSiblingFile (GetParam().fileName);
        const auto problem = test::makeSong (GetParam(), wav, file);
        ASSERT_TRUE (problem.isEmpty()) << problem;
    }
    const auto reference = decodeWhole (file);
    ASSERT_GT (reference.getNumSamples(), (int) (19 * rate));

    DeckRig rig;
    auto& deck = rig.deck;
    ASSERT_TRUE (deck.loadSong (file));
    deck.togglePlay();
    for (int b = 0; b < 20; ++b)
        rig.renderBuffered();

    // Sixteen presses: nine cues set, then seven of them moved, at
    // places that are neither block- nor chunk-aligned.
    // Each press jumps seconds away from where the last one played, well
    // beyond what the ring reads ahead.
    std::vector<double> times;
    for (int k = 0; k < 16; ++k)
        times.push_back (0.37 + ((k * 7) % 16) * 1.0831 + (k % 3) * 0.000513);

    int exact = 0;
    std::uint64_t allocations = 0, frees = 0, locks = 0;
    for (int k = 0; k < 16; ++k)
    {
        SCOPED_TRACE (testing::Message() << "press " << k << " at " << times[(size_t) k] << " s");
        const int cue = k < 9 ? k : k - 9;
        deck.cueStarts.seconds[(size_t) cue].store (times[(size_t) k]);
        ASSERT_TRUE (test::waitUntil ([&] { return rig.readAhead().isPrerolled (times[(size_t) k], block); }));

        // Playing somewhere else, far from the cue, when it is pressed.
        for (int b = 0; b < 5; ++b)
            rig.renderBuffered();
        deck.triggerAt (times[(size_t) k]);

        juce::AudioBuffer<float> out (2, block);
        {
            test::AllocationCounter counter;
            test::LockCounter lockCounter;
            out.clear();
            renderDeckBlock (deck, out, 120.0);
            allocations += counter.count();
            frees += counter.frees();
            locks += lockCounter.count();
        }

        const auto cueSample = (juce::int64) (times[(size_t) k] * rate);
        const int wrong = mismatches (out, 0, block, reference, cueSample);
        exact += wrong == 0 ? 1 : 0;
        EXPECT_EQ (wrong, 0) << "the block starts at " << findBlock (out, reference, cueSample, 2000)
                             << " instead of " << cueSample;

        // Past the decoded start the ring takes over without a seam.
        for (int b = 1; b < 60; ++b)
        {
            const auto next = rig.renderBuffered();
            ASSERT_EQ (mismatches (next, 0, block, reference, cueSample + b * block), 0) << "block " << b;
        }
    }
    EXPECT_EQ (exact, 16);
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (deck.readAheadCounts.seekGaps.load(), 0);
    EXPECT_EQ (deck.readAheadCounts.dropouts.load(), 0);
    EXPECT_EQ (deck.readAheadCounts.prerolledSeeks.load(), 16);
}

INSTANTIATE_TEST_SUITE_P (Encodings, CueJumpInFormat, ::testing::ValuesIn (test::songEncodings()),
                          [] (const ::testing::TestParamInfo<test::SongEncoding>& info) { return std::string (info.param.name); });

TEST (CueJump, StemsLandOnTheCueTogetherWithTheSong)
{
    const auto wav = writeNoiseSong ("stem-noise");
    const auto reference = decodeWhole (wav);

    DeckRig rig;
    auto& deck = rig.deck;
    ASSERT_TRUE (deck.loadSong (wav));
    for (int s = 0; s < StandaloneDeck::numStems; ++s)
        ASSERT_TRUE (deck.loadPlayer (deck.stems[(size_t) s], wav, false));
    deck.stemCount.store (StandaloneDeck::numStems);
    deck.stemMuted[1].store (true);
    deck.stemMuted[2].store (true);
    deck.stemMuted[3].store (true); // stem 0 alone is heard

    const double cue = 7.123;
    deck.cueStarts.seconds[4].store (cue);
    deck.togglePlay();
    ASSERT_TRUE (test::waitUntil ([&] {
        for (auto& stem : deck.stems)
            if (! stem.readAhead->isPrerolled (cue, block))
                return false;
        return rig.readAhead().isPrerolled (cue, block);
    }));
    for (int b = 0; b < 10; ++b)
        rig.renderBuffered();

    deck.triggerAt (cue);
    const auto out = rig.render();
    EXPECT_EQ (mismatches (out, 0, block, reference, (juce::int64) (cue * rate)), 0);
    EXPECT_EQ (deck.readAheadCounts.seekGaps.load(), 0);
}

// The processor hands every stored cue to the deck as soon as it is stored,
// and the rest (cues restored with a song, the loop start) on its timer.
TEST (CueJump, TheProcessorHandsItsCuesToTheDeck)
{
    test::DeckFixture f;
    auto& p = *f.processor;
    const auto wav = writeNoiseSong ("processor-noise");
    ASSERT_TRUE (f.deck.loadSong (wav));

    // Pressing an empty cue stores the play position: 0 on a stopped song.
    f.deck.quantizeIndex.store (0);
    p.triggerDeckCue (2);
    EXPECT_EQ (p.performanceState.cues[2].load(), 0.0);
    EXPECT_EQ (f.deck.cueStarts.seconds[2].load(), 0.0);

    p.performanceState.cues[5].store (3.25);
    p.engine.loopStartSeconds.store (1.5);
    p.timerCallback();
    EXPECT_EQ (f.deck.cueStarts.seconds[5].load(), 3.25);
    EXPECT_EQ (f.deck.cueStarts.seconds[(size_t) PerformanceState::numCues].load(), 1.5);

    p.performanceState.cues[5].store (-1.0);
    p.timerCallback();
    EXPECT_EQ (f.deck.cueStarts.seconds[5].load(), -1.0);
}
