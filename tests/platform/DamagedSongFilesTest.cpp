// Songs whose headers lie: hand-made files of a few kilobytes that declare
// gigabytes, absurd rates or thousands of notes. Each opens as what it holds
// or is refused with a sentence naming the file and the reason, and the song
// already on the deck stays.
#include "platform/SongFormats.h"
#include "support/DamagedSongs.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using namespace brimza::test;

juce::File writeFile (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = brimza::test::testFolder ("damaged").getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

struct Case
{
    const char* what;
    const char* fileName;
    juce::MemoryBlock bytes;
    juce::int64 frames;  // what it opens with, 0 when it is refused
    const char* because; // the reason a refusal gives
};
} // namespace

TEST (DamagedSongFiles, HeadersThatLieOpenAsWhatTheFileHoldsOrAreRefusedWithTheReason)
{
    const Case cases[] = {
        { "WAV declaring 4 GB", "four-gb.wav", wav (0xfffffff0u), heldFrames, nullptr },
        { "WAV declaring less than it holds", "short.wav", wav (400), 100, nullptr },
        { "RF64 declaring 2^62 frames", "huge.wav", rf64 ((juce::int64) 1 << 62), heldFrames, nullptr },
        { "AIFF declaring 2^32-1 frames", "huge.aiff", aiff (0xffffffffu), heldFrames, nullptr },
        { "RF64 with a negative data size", "negative.wav", rf64 (-4000), 0, "negative length" },
        { "WAV at 2^31-1 Hz", "rate.wav", wav (heldFrames * 4, 0x7fffffffu), 0, "2147483647 Hz" },
        { "WAV at 0 Hz", "zero-rate.wav", wav (heldFrames * 4, 0), 0, "" },
        { "AIFF announcing 65535 notes", "notes.aiff", aiffWithManyNotes(), 0, "comment chunk" },
        { "text named .mp3", "words.mp3", juce::MemoryBlock ("no audio here at all", 20), 0, "words.mp3" },
    };

    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = writeFile (c.fileName, c.bytes);
        juce::String whyNot;
        auto reader = brimza::songformats::openSong (formats, file, whyNot);
        if (c.frames > 0)
        {
            ASSERT_NE (reader, nullptr) << whyNot;
            EXPECT_EQ (reader->lengthInSamples, c.frames);
            // Reading the whole declared range gives what is there, then silence.
            juce::AudioBuffer<float> all (2, (int) c.frames + 500);
            EXPECT_TRUE (reader->read (&all, 0, all.getNumSamples(), 0, true, true));
            EXPECT_EQ (all.getMagnitude (0, (int) c.frames, 500), 0.0f);
            EXPECT_GT (all.getMagnitude (0, 0, (int) c.frames), 0.1f);
        }
        else
        {
            EXPECT_EQ (reader, nullptr);
            EXPECT_TRUE (whyNot.startsWith ("Cannot open " + file.getFileName() + ": ")) << whyNot;
            EXPECT_TRUE (whyNot.contains (c.because)) << whyNot;
        }
        // Whatever path reaches the formats gets the same answer.
        std::unique_ptr<juce::AudioFormatReader> direct (formats.createReaderFor (file));
        EXPECT_EQ (direct != nullptr, c.frames > 0);
        if (direct != nullptr)
            EXPECT_EQ (direct->lengthInSamples, c.frames);
    }
}

namespace
{
struct CompressedCase
{
    const char* what;
    const char* fileName;
    juce::StringArray encoder; // $in, $out
    std::function<bool (juce::MemoryBlock&)> damage;
};
} // namespace

// Compressed files whose header or last page declares far more than the file
// holds: each opens with the length its audio really has, plays it, and loads
// on the deck (whose overview and analysis walk the whole length).
TEST (DamagedSongFiles, CompressedFilesDeclaringHoursOpenWithWhatTheyHold)
{
    constexpr int seconds = 3, rate = 48000;
    const auto folder = brimza::test::testFolder ("damaged-compressed");
    juce::AudioBuffer<float> tone (2, seconds * rate);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f));
    const auto source = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (brimza::test::writeWav (source, tone, rate));

    const auto lastPage = [] (juce::MemoryBlock& bytes) { return declareOnLastOggPage (bytes, (juce::int64) 1 << 40); };
    const CompressedCase cases[] = {
        { "FLAC declaring 2^36-1 samples", "huge.flac", { "flac", "--silent", "-f", "-o", "$out", "$in" },
          declareMostFlacSamples },
        { "Ogg Vorbis whose last page declares 2^40 samples", "huge.ogg", { "oggenc", "--quiet", "-q", "0", "-o", "$out", "$in" }, lastPage },
        { "Opus whose last page declares 2^40 samples", "huge.opus",
          { "opusenc", "--quiet", "--bitrate", "32", "--max-delay", "100", "$in", "$out" }, lastPage },
        { "Opus in .ogg whose last page declares 2^40 samples", "huge-opus.ogg",
          { "opusenc", "--quiet", "--bitrate", "32", "--max-delay", "100", "$in", "$out" }, lastPage },
    };

    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (44100.0, 512);
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.getChildFile (c.fileName);
        juce::StringArray command;
        for (const auto& part : c.encoder)
            command.add (part.replace ("$in", source.getFullPathName()).replace ("$out", file.getFullPathName()));
        juce::String output;
        ASSERT_EQ (brimza::test::runCommand (command, &output), 0) << output;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        ASSERT_TRUE (c.damage (bytes));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::String whyNot;
        auto reader = brimza::songformats::openSong (formats, file, whyNot);
        ASSERT_NE (reader, nullptr) << whyNot;
        // What the file holds, give or take its last page.
        const auto held = (juce::int64) (seconds * reader->sampleRate);
        EXPECT_LE (reader->lengthInSamples, held + (juce::int64) reader->sampleRate / 10);
        EXPECT_GE (reader->lengthInSamples, held / 2);
        juce::AudioBuffer<float> start (2, (int) reader->sampleRate / 2);
        reader->read (&start, 0, start.getNumSamples(), 0, true, true);
        EXPECT_GT (start.getMagnitude (0, 0, start.getNumSamples()), 0.2f);

        ASSERT_TRUE (p->deck.loadSong (file)) << p->deck.loadProblem;
        EXPECT_LE (p->deck.song.readerSource->getTotalLength(), held + (juce::int64) reader->sampleRate / 10);
    }
}

// A damaged MP3 frame goes to the FFmpeg decoder, which skips it; the
// framework's MP3 decoder (which writes past its rows on such frames) is never
// registered, so nothing can fall back to it.
TEST (DamagedSongFiles, AnMp3WithDamagedFramesPlaysTheRestAndNeverReachesTheFrameworksDecoder)
{
    const auto folder = brimza::test::testFolder ("damaged-mp3");
    juce::AudioBuffer<float> tone (2, 44100);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin ((float) i * 0.06f));
    const auto wavFile = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (brimza::test::writeWav (wavFile, tone, 44100.0));
    const auto mp3 = brimza::test::encode (wavFile, "mp3");
    ASSERT_TRUE (mp3.existsAsFile());

    // Scribble over the side information and main data of frames in the middle.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (mp3.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    juce::uint32 state = 1;
    for (size_t i = bytes.getSize() / 3; i < bytes.getSize() / 2; ++i)
    {
        state = state * 1664525u + 1013904223u;
        if ((state >> 24) < 64)
            data[i] = (juce::uint8) (state >> 16);
    }
    const auto damaged = writeFile ("damaged.mp3", bytes);

    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        EXPECT_EQ (dynamic_cast<juce::MP3AudioFormat*> (formats.getKnownFormat (i)), nullptr);

    juce::String whyNot;
    auto reader = brimza::songformats::openSong (formats, damaged, whyNot);
    ASSERT_NE (reader, nullptr) << whyNot;
    EXPECT_NEAR ((double) reader->lengthInSamples, 44100.0, 1152.0 * 2);
    juce::AudioBuffer<float> all (2, (int) reader->lengthInSamples);
    EXPECT_TRUE (reader->read (&all, 0, all.getNumSamples(), 0, true, true));
    EXPECT_GT (all.getMagnitude (0, 0, 8000), 0.3f) << "the undamaged start plays";
    EXPECT_GT (all.getMagnitude (0, all.getNumSamples() - 8000, 6000), 0.3f) << "and so does the end";
}

// The song on the deck stays when a damaged file is chosen after it.
TEST (DamagedSongFiles, ARefusedSongLeavesTheLoadedOneOnTheDeck)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (44100.0, 512);
    auto& deck = p->deck;

    juce::AudioBuffer<float> tone (2, 22050);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f));
    const auto good = brimza::test::testFolder ("damaged").getChildFile ("good.wav");
    ASSERT_TRUE (brimza::test::writeWav (good, tone, 44100.0));
    ASSERT_TRUE (deck.loadSong (good));

    for (const auto& bad : { writeFile ("rate.wav", wav (heldFrames * 4, 0x7fffffffu)), writeFile ("notes.aiff", aiffWithManyNotes()),
                             writeFile ("negative.wav", rf64 (-4000)) })
    {
        SCOPED_TRACE (bad.getFileName());
        EXPECT_FALSE (deck.loadSong (bad));
        EXPECT_TRUE (deck.loadProblem.startsWith ("Cannot open " + bad.getFileName() + ": ")) << deck.loadProblem;
        EXPECT_EQ (juce::File (deck.song.path.load()), good);
        ASSERT_NE (deck.song.readerSource, nullptr);
        EXPECT_EQ (deck.song.readerSource->getTotalLength(), 22050);
    }
}
