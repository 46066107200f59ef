#include "platform/DataFolders.h"
#include "support/DeckFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include "platform/SongFormats.h"

using namespace brimza;
using brimza::test::DeckFixture;
using brimza::test::DrumPattern;

namespace
{
// The overview by its definition, straight from the decoded file.
StandaloneDeck::Overview referenceOverview (const juce::File& file)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    StandaloneDeck::Overview overview {};
    if (reader == nullptr)
        return overview;

    const auto length = std::max<juce::int64> (1, reader->lengthInSamples);
    const int channels = (int) std::min<unsigned int> (2, reader->numChannels);
    juce::AudioBuffer<float> audio (channels, (int) length);
    audio.clear();
    reader->read (audio.getArrayOfWritePointers(), channels, 0, (int) length);
    for (juce::int64 i = 0; i < StandaloneDeck::overviewSize; ++i)
    {
        const auto start = length * i / StandaloneDeck::overviewSize;
        const auto count = std::max<juce::int64> (1, length * (i + 1) / StandaloneDeck::overviewSize - start);
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (auto s = start; s < start + count && s < length; ++s)
                peak = std::max (peak, std::abs (audio.getSample (c, (int) s)));
        overview[(size_t) i] = peak;
    }
    return overview;
}

juce::File silence (const juce::String& name, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * 44100.0));
    audio.clear();
    const auto file = test::testFolder ("deck").getChildFile (name + ".wav");
    EXPECT_TRUE (test::writeWav (file, audio, 44100.0));
    return file;
}

juce::File garbage (const juce::String& name)
{
    juce::MemoryBlock bytes (20000);
    juce::Random random (3);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    const auto file = test::testFolder ("deck").getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}
} // namespace

// A 12 s loop at 124 BPM whose first 10 % is digital silence, as WAV (48 kHz),
// FLAC and MP3: the song load sets tempo, first downbeat, length, the overview
// by its slice rule and the lead-in where the silence ends.
TEST (DeckLoading, SongLoadSetsTempoOffsetLengthOverviewAndLeadIn)
{
    const DrumPattern pattern { 124.0, 12.0, 1.2, 48000.0 };
    const auto wav = test::writeDrumFile ("song-124", pattern);

    for (const juce::String format : { "wav", "flac", "mp3" })
    {
        SCOPED_TRACE (format);
        const auto file = format == "wav" ? wav : test::encode (wav, format);
        DeckFixture f;
        auto& d = f.deck;
        d.pitchPercent = 5.0f;

        ASSERT_TRUE (d.loadSong (file));
        EXPECT_NE (d.song.readerSource, nullptr);
        EXPECT_EQ (d.song.name, "song-124");
        EXPECT_EQ (d.song.path.load(), file.getFullPathName());
        EXPECT_EQ (d.song.sourceSampleRate, 48000.0);
        EXPECT_EQ (d.pitchPercent.load(), 0.0f);
        EXPECT_TRUE (d.resetRequest.load());
        EXPECT_FALSE (d.song.transport.isPlaying());
        EXPECT_EQ (d.getPosition(), 0.0);

        const double encoderSlack = format == "mp3" ? 0.08 : 0.001; // MP3 pads both ends
        EXPECT_NEAR (d.getLength(), 12.0, encoderSlack);
        EXPECT_NEAR (d.song.bpm.load(), 124.0, 0.1);
        EXPECT_NEAR (d.song.beatOffset.load(), 1.2, 0.02 + encoderSlack);
        EXPECT_NEAR (d.leadInSeconds, 1.2, 0.01 + encoderSlack);

        const auto expected = referenceOverview (file);
        for (int i = 0; i < StandaloneDeck::overviewSize; ++i)
            ASSERT_EQ (d.songOverview[(size_t) i], expected[(size_t) i]) << i;
        EXPECT_EQ (d.songOverview[0], 0.0f);
    }
}

// Files shorter than the overview: every slice still holds a sample, and
// neighbouring slices share one. A silent file has no lead-in.
TEST (DeckLoading, ShortAndSilentFiles)
{
    DeckFixture f;
    auto& d = f.deck;

    juce::AudioBuffer<float> ramp (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ramp.setSample (0, i, (float) i / 1000.0f - 0.5f);
    const auto shortFile = test::testFolder ("deck").getChildFile ("ramp.wav");
    ASSERT_TRUE (test::writeWav (shortFile, ramp, 44100.0, {}, 24));
    ASSERT_TRUE (d.loadSong (shortFile));
    const auto expected = referenceOverview (shortFile);
    for (int i = 0; i < StandaloneDeck::overviewSize; ++i)
        ASSERT_EQ (d.songOverview[(size_t) i], expected[(size_t) i]) << i;
    EXPECT_GT (d.songOverview[0], 0.49f);
    EXPECT_EQ (d.leadInSeconds, 0.0); // loud from the first sample

    ASSERT_TRUE (d.loadSong (silence ("silent", 3.0)));
    for (float v : d.songOverview)
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (d.leadInSeconds, 0.0);
}

// A song that cannot be decoded leaves the deck as it was: the playing song,
// its name, overview, lead-in and cover, its stems and their mute and solo.
TEST (DeckLoading, UndecodableSongFailsCleanlyAndKeepsTheStems)
{
    DeckFixture f;
    auto& d = f.deck;
    const auto good = test::writeDrumFile ("good", DrumPattern { 120.0, 6.0, 0.5 });
    ASSERT_TRUE (d.loadSong (good));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, good, false));
    d.stemCount = 4;
    d.stemMuted[1] = true;
    d.stemOverviews[2][5] = 0.5f;
    d.artwork = juce::Image (juce::Image::RGB, 2, 2, true);
    const auto overviewBefore = d.songOverview;
    const double leadInBefore = d.leadInSeconds;
    d.togglePlay();

    const auto notFlac = test::testFolder ("deck").getChildFile ("cut.flac");
    ASSERT_TRUE (notFlac.replaceWithText ("fLaC but nothing more"));
    for (const auto& bad : { garbage ("noise.wav"), notFlac, test::testFolder ("deck").getChildFile ("missing.flac") })
    {
        SCOPED_TRACE (bad.getFileName());
        EXPECT_FALSE (d.loadSong (bad));
        EXPECT_EQ (d.stemCount.load(), 4);
        EXPECT_TRUE (d.stemMuted[1].load());
        EXPECT_EQ (d.stemOverviews[2][5], 0.5f);
        for (auto& stem : d.stems)
            EXPECT_NE (stem.readerSource, nullptr);

        EXPECT_TRUE (d.song.transport.isPlaying());
        EXPECT_EQ (d.song.name, "good");
        EXPECT_EQ (d.song.path.load(), good.getFullPathName());
        EXPECT_EQ (d.songOverview, overviewBefore);
        EXPECT_EQ (d.leadInSeconds, leadInBefore);
        EXPECT_TRUE (d.artwork.isValid());

        EXPECT_FALSE (d.loadTag (0, bad));
        EXPECT_EQ (d.tags[0].readerSource, nullptr);
    }

    test::TransportPump pump (d);
    d.stop();
}

TEST (DeckLoading, TagLoadSetsItsOverviewAndWholeFileTrim)
{
    DeckFixture f;
    auto& d = f.deck;
    const auto file = test::writeDrumFile ("tag", DrumPattern { 100.0, 4.0 });
    d.tagTrimStart[1] = 1.0;
    d.tagTrimEnd[1] = 2.0;

    EXPECT_FALSE (d.loadTag (2, file));
    EXPECT_FALSE (d.loadTag (-1, file));
    for (auto& tag : d.tags)
        EXPECT_EQ (tag.readerSource, nullptr);

    ASSERT_TRUE (d.loadTag (1, file));
    EXPECT_EQ (d.tags[1].name, "tag");
    EXPECT_EQ (d.tags[1].path.load(), file.getFullPathName());
    EXPECT_EQ (d.tagTrimStart[1].load(), 0.0);
    EXPECT_EQ (d.tagTrimEnd[1].load(), -1.0);
    EXPECT_EQ (d.tagOverviews[1], referenceOverview (file));
    EXPECT_NEAR (d.tags[1].bpm.load(), 100.0, 0.1);
    EXPECT_EQ (d.tags[0].readerSource, nullptr);
    EXPECT_EQ (d.song.readerSource, nullptr);
}

TEST (DeckLoading, SampleLoadStoresIntoTheActiveBank)
{
    DeckFixture f;
    auto& d = f.deck;
    const auto file = test::writeDrumFile ("sample-96", DrumPattern { 96.0, 8.0 });
    d.setSampleBank (2);
    d.slotModes[3] = 2;
    d.bankModes[2][3] = 2;

    d.loadSample (3, file);
    EXPECT_EQ (d.bankFiles[2][3], file);
    EXPECT_NEAR (d.bankBpm[2][3], 96.0, 0.1);
    EXPECT_EQ (d.bankBpm[2][3], d.samples[3].bpm.load());
    EXPECT_EQ (d.samples[3].name, "sample-96");
    EXPECT_EQ (d.samples[3].path.load(), file.getFullPathName());
    EXPECT_EQ (d.slotModes[3].load(), 2);
    EXPECT_EQ (d.bankFiles[0][3], juce::File());

    d.loadSample (5, file);  // no such slot
    d.loadSample (-1, file);
    d.loadSample (1, garbage ("sample-noise.wav")); // fails: the bank entry stays empty
    EXPECT_EQ (d.bankFiles[2][1], juce::File());
    EXPECT_EQ (d.samples[1].readerSource, nullptr);
}

// Switching banks reloads the five players from the bank without analysis
// (unset tempos load as 120), clears missing or folder entries, copies the
// bank's modes, and clamps the bank number.
TEST (DeckLoading, BankSwitchReloadsAndClamps)
{
    DeckFixture f;
    auto& d = f.deck;
    const auto a = test::writeDrumFile ("bank-a", DrumPattern { 90.0, 3.0 });
    const auto b = test::writeDrumFile ("bank-b", DrumPattern { 140.0, 3.0 });
    const auto noise = garbage ("bank-noise.wav");

    d.loadSample (2, a); // bank 0, slot 2
    d.loadSample (4, a); // bank 0, slot 4: its audio stays when bank 3 names an undecodable file
    ASSERT_NE (d.samples[4].readerSource, nullptr);

    d.bankFiles[3] = { a, b, test::testFolder ("deck").getChildFile ("gone.wav"), test::testFolder ("deck"), noise };
    d.bankBpm[3] = { 0.0, 95.0, 100.0, 100.0, 77.0 };
    const int modes[] = { 1, 2, 0, 1, 2 };
    for (int s = 0; s < 5; ++s)
        d.bankModes[3][(size_t) s] = modes[s];

    d.setSampleBank (7);
    EXPECT_EQ (d.activeBank.load(), 3);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ (d.slotModes[(size_t) s].load(), modes[s]) << "the modes change at once";
    ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads(); }));
    EXPECT_NE (d.samples[0].readerSource, nullptr);
    EXPECT_EQ (d.samples[0].bpm.load(), 120.0);
    EXPECT_EQ (d.samples[0].name, "bank-a");
    EXPECT_EQ (d.samples[1].bpm.load(), 95.0);
    EXPECT_EQ (d.samples[1].path.load(), b.getFullPathName());
    EXPECT_EQ (d.samples[2].readerSource, nullptr); // missing file
    EXPECT_TRUE (d.samples[2].path.isEmpty());
    EXPECT_EQ (d.samples[3].readerSource, nullptr); // a folder
    EXPECT_NE (d.samples[4].readerSource, nullptr); // undecodable: old audio, new name
    EXPECT_EQ (d.samples[4].name, "bank-noise");
    EXPECT_EQ (d.samples[4].bpm.load(), 77.0);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ (d.slotModes[(size_t) s].load(), modes[s]);

    d.setSampleBank (-1);
    EXPECT_EQ (d.activeBank.load(), 0);
    ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads(); }));
    EXPECT_NE (d.samples[2].readerSource, nullptr);
    EXPECT_EQ (d.samples[2].path.load(), a.getFullPathName());
    for (int s : { 0, 1, 3 })
        EXPECT_EQ (d.samples[(size_t) s].readerSource, nullptr) << s;
    for (auto& mode : d.slotModes)
        EXPECT_EQ (mode.load(), 0);
}

// Recorded tags come back with the device: a prepared standalone processor
// loads "Beta1_Tag_1.wav" into an empty tag player and keeps a loaded one.
TEST (DeckLoading, PreparationReloadsRecordedTags)
{
    const auto folder = folders::recordedTagsDirectory();
    folder.createDirectory();
    const auto recorded = test::writeDrumFile ("recorded", DrumPattern { 110.0, 2.0 });
    ASSERT_TRUE (recorded.copyFileTo (folder.getChildFile ("Beta1_Tag_1.wav")));
    ASSERT_TRUE (recorded.copyFileTo (folder.getChildFile ("Beta1_Tag_2.wav")));

    DeckFixture f;
    ASSERT_TRUE (test::waitForDeckLoads (*f.processor)); // opened in the background
    EXPECT_EQ (f.deck.tags[0].name, "Beta1_Tag_1");
    EXPECT_EQ (f.deck.tags[1].name, "Beta1_Tag_2");

    const auto other = test::writeDrumFile ("other-tag", DrumPattern { 110.0, 2.0 });
    ASSERT_TRUE (f.deck.loadTag (1, other));
    f.processor->releaseResources();
    f.processor->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (test::waitForDeckLoads (*f.processor));
    EXPECT_EQ (f.deck.tags[1].name, "other-tag");
    EXPECT_EQ (f.deck.preparedRate, 48000.0);
    folder.deleteRecursively();
}
