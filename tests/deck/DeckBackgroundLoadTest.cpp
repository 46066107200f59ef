// A song chosen while another plays is read, analysed and buffered off the
// message thread: the old song plays on, the window keeps answering, a second
// choice replaces the first, and a file that does not open says why and
// changes nothing.
#include "support/DeckFixture.h"
#include "support/DeckPanelFixture.h"

#include <gtest/gtest.h>

using namespace brimza;
using brimza::test::DeckFixture;
using brimza::test::DrumPattern;

namespace
{
// Files ending in ".gated" decode as a 440 Hz tone, but every read waits
// while the gate is shut: a slow disk, a long file, held still by the test.
struct Gate
{
    std::atomic<bool> open { true };
    std::atomic<int> waiting { 0 };
};

class GatedFormat : public juce::AudioFormat
{
public:
    explicit GatedFormat (Gate& g) : juce::AudioFormat ("Gated", ".gated"), gate (g) {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return new Reader (gate);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

private:
    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (Gate& g) : juce::AudioFormatReader (nullptr, "Gated"), gate (g)
        {
            sampleRate = 44100.0;
            bitsPerSample = 32;
            lengthInSamples = 44100 * 8;
            numChannels = 2;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
        {
            if (! gate.open.load())
            {
                ++gate.waiting;
                while (! gate.open.load())
                    juce::Thread::sleep (1);
                --gate.waiting;
            }
            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] =
                            0.5f * (float) std::sin ((double) (start + i) * 440.0 * juce::MathConstants<double>::twoPi / 44100.0);
            return true;
        }

        Gate& gate;
    };

    Gate& gate;
};

juce::File gatedFile (const juce::String& name)
{
    const auto file = test::testFolder ("background-load").getChildFile (name + ".gated");
    file.replaceWithText ("held by the test");
    return file;
}

struct Outcomes
{
    std::vector<StandaloneDeck::SongLoadOutcome> seen;
    std::function<void (const StandaloneDeck::SongLoadOutcome&)> record()
    {
        return [this] (const StandaloneDeck::SongLoadOutcome& o) { seen.push_back (o); };
    }
};
} // namespace

TEST (DeckBackgroundLoad, TheOldSongPlaysOnAndTheWindowAnswersUntilTheNewSongIsReadyThenItAllArrives)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);

    const auto first = test::writeDrumFile ("playing", DrumPattern { 120.0, 6.0, 0.5 });
    ASSERT_TRUE (d.loadSong (first));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, first, false));
    d.stemCount = 4;
    d.stemSolo[2] = true;
    test::TransportPump pump (d);
    d.togglePlay();

    gate.open.store (false);
    Outcomes outcomes;
    const auto next = gatedFile ("next");
    d.loadSongInBackground (next, outcomes.record());

    // Held in its decoding: the message thread runs this test meanwhile, the
    // old song and its stems play on and the display says what is coming.
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
    const auto progress = d.getLoadProgress();
    EXPECT_EQ (progress.stage, StandaloneDeck::LoadProgress::Stage::decoding);
    EXPECT_EQ (progress.name, "next");
    EXPECT_TRUE (d.song.transport.isPlaying());
    EXPECT_EQ (d.song.path.load(), first.getFullPathName());
    EXPECT_EQ (d.stemCount.load(), 4);
    const int blocksBefore = pump.blocks();
    EXPECT_TRUE (test::waitUntil ([&] { return pump.blocks() > blocksBefore + 5; }));
    EXPECT_TRUE (outcomes.seen.empty());

    gate.open.store (true);
    ASSERT_TRUE (test::waitUntil ([&] { return ! outcomes.seen.empty(); }, 20000));
    ASSERT_EQ (outcomes.seen.size(), 1u);
    EXPECT_TRUE (outcomes.seen[0].ok) << outcomes.seen[0].error;

    EXPECT_EQ (d.getLoadProgress().stage, StandaloneDeck::LoadProgress::Stage::idle);
    EXPECT_EQ (d.song.path.load(), next.getFullPathName());
    EXPECT_EQ (d.song.name, "next");
    EXPECT_FALSE (d.song.transport.isPlaying()); // a new song waits, stopped at 0
    EXPECT_EQ (d.getLength(), 8.0);
    EXPECT_NEAR (*std::max_element (d.songOverview.begin(), d.songOverview.end()), 0.5f, 0.01f);
    EXPECT_EQ (d.stemCount.load(), 0);
    EXPECT_FALSE (d.stemSolo[2].load());
    for (auto& stem : d.stems)
        EXPECT_EQ (stem.readerSource, nullptr);

    // It plays, with its start buffered before it was swapped in.
    const int dropoutsBefore = d.readAheadCounts.dropouts.load();
    d.togglePlay();
    EXPECT_TRUE (test::waitUntil ([&] { return d.getPosition() > 0.3; }));
    EXPECT_EQ (d.readAheadCounts.dropouts.load(), dropoutsBefore);
}

TEST (DeckBackgroundLoad, ASecondChoiceReplacesALoadStillRunning)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);

    gate.open.store (false);
    Outcomes first, second;
    d.loadSongInBackground (gatedFile ("abandoned"), first.record());
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));

    const auto chosen = test::writeDrumFile ("chosen", DrumPattern { 120.0, 4.0, 0.5 });
    d.loadSongInBackground (chosen, second.record());
    EXPECT_EQ (d.getLoadProgress().name, "chosen");
    ASSERT_TRUE (test::waitUntil ([&] { return ! second.seen.empty(); }, 20000));
    EXPECT_TRUE (second.seen[0].ok);
    EXPECT_EQ (d.song.path.load(), chosen.getFullPathName());

    // The abandoned load ends once its reader answers, and installs nothing.
    gate.open.store (true);
    test::waitUntil ([] { return false; }, 300);
    EXPECT_TRUE (first.seen.empty());
    EXPECT_EQ (d.song.path.load(), chosen.getFullPathName());
}

// A file that does not open says which and why, and changes nothing: the
// playing song, its stems and the STEM state stay.
TEST (DeckBackgroundLoad, AFileThatDoesNotOpenSaysWhyAndChangesNothing)
{
    test::DeckPanelFixture f;
    auto& d = f.deck;
    const auto good = test::writeDrumFile ("good", DrumPattern { 120.0, 4.0, 0.5 });
    ASSERT_TRUE (d.loadSong (good));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, good, false));
    d.stemCount = 4;
    d.stemMuted[1] = true;
    test::TransportPump pump (d);
    d.togglePlay();

    const auto folder = test::testFolder ("background-load");
    const auto empty = folder.getChildFile ("empty.mp3");
    empty.replaceWithText ("");
    const auto noise = folder.getChildFile ("noise.wav");
    {
        juce::MemoryBlock bytes (20000);
        juce::Random random (3);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = (char) random.nextInt (256);
        noise.replaceWithData (bytes.getData(), bytes.getSize());
    }
    struct Case
    {
        juce::File file;
        const char* why;
    };
    const Case cases[] = {
        { folder.getChildFile ("gone.flac"), "the file is missing" },
        { empty, "the file is empty" },
        { noise, "the file is damaged or its audio is in an encoding this program does not decode" },
        { folder, "it is a folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        bool called = false;
        StandaloneDeck::SongLoadOutcome outcome;
        d.loadSongInBackground (c.file, [&] (const StandaloneDeck::SongLoadOutcome& o) {
            outcome = o;
            called = true;
        });
        ASSERT_TRUE (test::waitUntil ([&] { return called; }));
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.error, c.why);
        EXPECT_EQ (f.panel.informationText(), "CANNOT OPEN " + c.file.getFileName() + ": " + c.why);

        EXPECT_TRUE (d.song.transport.isPlaying());
        EXPECT_EQ (d.song.path.load(), good.getFullPathName());
        EXPECT_EQ (d.stemCount.load(), 4);
        EXPECT_TRUE (d.stemMuted[1].load());
        for (auto& stem : d.stems)
            EXPECT_NE (stem.readerSource, nullptr);
    }

    // The next load clears the message.
    bool loaded = false;
    d.loadSongInBackground (good, [&] (const StandaloneDeck::SongLoadOutcome& o) { loaded = o.ok; });
    ASSERT_TRUE (test::waitUntil ([&] { return loaded; }, 20000));
    EXPECT_TRUE (f.panel.informationText().startsWith ("good   "));
}

// The cue database keys the song by the hash the load computed off the
// message thread, the same as hashing it there would give.
TEST (DeckBackgroundLoad, TheSongsIdentityIsHashedWhileLoading)
{
    DeckFixture f;
    const auto song = test::writeDrumFile ("hashed", DrumPattern { 120.0, 4.0, 0.5 });
    bool loaded = false;
    f.deck.loadSongInBackground (song, [&] (const StandaloneDeck::SongLoadOutcome& o) { loaded = o.ok; });
    ASSERT_TRUE (test::waitUntil ([&] { return loaded; }, 20000));

    const auto identity = f.deck.getLoadedSongIdentity();
    EXPECT_EQ (identity.path, song.getFullPathName());
    EXPECT_EQ (identity.identity, f.processor->cueIdentityForFile (song));
    f.processor->songDidChange();
    EXPECT_EQ (f.processor->activeCueKey(), identity.identity);
}
