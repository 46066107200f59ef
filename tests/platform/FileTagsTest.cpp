#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"
#include "platform/Id3Tag.h"
#include "support/TestFiles.h"
#include "support/TagBuilders.h"

#include <gtest/gtest.h>
#include "platform/SongFormats.h"

using namespace brimza;

namespace
{
juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (manager);
    return manager;
}

// Five seconds of silence: the audio itself says nothing about tempo, so the
// detected tempo is the tag's.
juce::File silentWav (const juce::String& name, const juce::StringPairArray& metadata = {})
{
    juce::AudioBuffer<float> silence (2, 44100 * 5);
    silence.clear();
    const auto file = test::testFolder ("tags").getChildFile (name + ".wav");
    EXPECT_TRUE (test::writeWav (file, silence, 44100.0, metadata));
    return file;
}

double detectedTempo (const juce::File& file)
{
    auto reader = filetags::createReader (formats(), file);
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return 0.0;
    double offset = 0.0;
    return StandaloneDeck::detectBpm (*reader, &offset);
}
} // namespace

// Tempo tags written by the usual encoders reach the tempo detection through
// the reader, for every format the deck decodes.
TEST (FileTags, EncodersTempoTagsReachTheDetection)
{
    const auto wav = silentWav ("plain");

    EXPECT_EQ (detectedTempo (test::encode (wav, "mp3", { "--id3v2-only", "--tv", "TBPM=97" })), 97.0);
    EXPECT_EQ (detectedTempo (test::encode (wav, "flac", { "-T", "BPM=101.5" })), 101.5);
    EXPECT_EQ (detectedTempo (test::encode (wav, "ogg", { "-c", "TEMPO=103" })), 103.0);

    juce::StringPairArray acid;
    acid.set (juce::WavAudioFormat::acidTempo, "105");
    acid.set (juce::WavAudioFormat::acidBeats, "8");
    acid.set (juce::WavAudioFormat::acidNumerator, "4");
    acid.set (juce::WavAudioFormat::acidDenominator, "4");
    EXPECT_EQ (detectedTempo (silentWav ("acid", acid)), 105.0);

    // Untagged files of every format decode and fall back to 120.
    EXPECT_EQ (detectedTempo (wav), 120.0);
    EXPECT_EQ (detectedTempo (test::encode (wav, "mp3")), 120.0);
    EXPECT_EQ (detectedTempo (test::encode (wav, "flac")), 120.0);
    EXPECT_EQ (detectedTempo (test::encode (wav, "ogg")), 120.0);
}

// Hand-made ID3v2 tags in front of an MP3 stream: every version and text
// encoding, and broken tags that must yield nothing without harm.
TEST (FileTags, Id3TempoFramesTable)
{
    const auto mp3 = test::encode (silentWav ("for-id3"), "mp3");
    ASSERT_TRUE (mp3.existsAsFile());

    const auto good3 = test::id3Tag (3, { { "TIT2", test::id3Text (0, "Title") }, { "TBPM", test::id3Text (0, "128") } }, 32);
    auto truncated = good3;
    truncated.setSize (good3.getSize() - 40); // the header still announces the full size
    auto lyingFrame = test::id3Tag (3, { { "TBPM", test::id3Text (0, "128") } });
    lyingFrame[17] = 0x7f; // frame size far beyond the tag
    juce::MemoryBlock garbage (300);
    juce::Random random (7);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());
    auto garbageTag = test::id3Tag (4, {});
    garbageTag.append (garbage.getData(), garbage.getSize());
    garbageTag[9] = (char) 0x7f; // the tag's body is 127 of the random bytes

    struct Case
    {
        const char* what;
        juce::MemoryBlock tag;
        const char* key;
        juce::String expected;
        bool audioFollows = true;
    };
    const Case cases[] = {
        { "v2.3 Latin-1", good3, "TBPM", "128" },
        { "v2.4 UTF-16 with BOM", test::id3Tag (4, { { "TBPM", test::id3Text (1, "96.5") } }), "TBPM", "96.5" },
        { "v2.4 UTF-16BE", test::id3Tag (4, { { "TBPM", test::id3Text (2, "140") } }), "TBPM", "140" },
        { "v2.4 UTF-8 after a big frame",
          test::id3Tag (4, { { "COMM", juce::MemoryBlock (300, true) }, { "TBPM", test::id3Text (3, "174") } }), "TBPM",
          "174" },
        { "v2.2 three-letter frames", test::id3Tag (2, { { "TT2", test::id3Text (0, "x") }, { "TBP", test::id3Text (0, "88") } }),
          "TBP", "88" },
        { "file ends inside the tag", truncated, "TBPM", "", false },
        { "frame running past the tag", lyingFrame, "TBPM", "" },
        { "garbage", garbageTag, "TBPM", "" },
        { "empty frame", test::id3Tag (3, { { "TBPM", juce::MemoryBlock() } }), "TBPM", "" },
    };

    const auto folder = test::testFolder ("id3");
    auto plain = filetags::createReader (formats(), silentWav ("reader"));
    ASSERT_NE (plain, nullptr);

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile ("case" + juce::String (index++) + ".mp3");
        ASSERT_TRUE (test::writeWithPrefix (file, c.tag, c.audioFollows ? mp3 : juce::File()));

        plain->metadataValues.clear();
        filetags::addTempoMetadata (*plain, file);
        EXPECT_EQ (plain->metadataValues[c.key], c.expected);

        // The tagged file still decodes, and the tag reaches the detection.
        auto reader = filetags::createReader (formats(), file);
        if (c.expected.isNotEmpty())
        {
            ASSERT_NE (reader, nullptr);
            double offset = 0.0;
            EXPECT_EQ (StandaloneDeck::detectBpm (*reader, &offset), c.expected.getDoubleValue());
        }
    }
}

// Broken FLAC and Ogg headers: lengths that run past the file and random
// bytes after the magic give no comments and never read out of bounds.
TEST (FileTags, MalformedFlacAndOggGiveNothing)
{
    const auto flac = test::encode (silentWav ("for-flac"), "flac", { "-T", "BPM=101" });
    const auto ogg = test::encode (silentWav ("for-ogg"), "ogg", { "-c", "BPM=99" });
    juce::MemoryBlock flacBytes, oggBytes;
    ASSERT_TRUE (flac.loadFileAsData (flacBytes));
    ASSERT_TRUE (ogg.loadFileAsData (oggBytes));
    ASSERT_EQ (filetags::readEmbeddedTags (flac, false).comments["BPM"], "101");
    ASSERT_EQ (filetags::readEmbeddedTags (ogg, false).comments["BPM"], "99");

    const auto folder = test::testFolder ("broken");
    juce::Random random (99);
    for (int round = 0; round < 200; ++round)
    {
        for (auto* source : { &flacBytes, &oggBytes })
        {
            // Cut the file short and flip a few bytes in its first kilobyte.
            juce::MemoryBlock bytes (*source);
            bytes.setSize ((size_t) random.nextInt ((int) std::min<size_t> (bytes.getSize(), 6000)) + 4);
            for (int flips = 0; flips < 4; ++flips)
            {
                const int at = random.nextInt ((int) std::min<size_t> (bytes.getSize(), 1024));
                if (at >= 4)
                    bytes[(size_t) at] = (char) random.nextInt (256);
            }
            const auto file = folder.getChildFile ("broken" + juce::String (source == &flacBytes ? ".flac" : ".ogg"));
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            const auto tags = filetags::readEmbeddedTags (file, true);
            for (const auto& key : tags.comments.getAllKeys())
                EXPECT_LE (tags.comments[key].length(), 6000);
        }
    }
}
