// Every song format opens, decodes aligned with its source and seeks to the
// exact sample; files are made at test time with the installed encoders.
#include "platform/SongFormats.h"
#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"
#include "support/TestEnvironment.h"
#include "support/SongEncodings.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double sourceRate = 48000.0;
constexpr int sourceLength = 96000; // two seconds

// Two seconds of stereo with sharp, broadband events, so that any shift of
// the timeline shows in a cross-correlation.
juce::AudioBuffer<float> source()
{
    juce::AudioBuffer<float> audio (2, sourceLength);
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < sourceLength; ++i)
    {
        const int sinceHit = i % 4800; // a hit every 100 ms
        const float hit = std::exp (-(float) sinceHit / 300.0f) * noise (random);
        const float t = (float) i / (float) sourceRate;
        audio.setSample (0, i, 0.45f * hit + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 330.0f * t));
        audio.setSample (1, i, 0.35f * hit + 0.2f * std::sin (juce::MathConstants<float>::twoPi * 554.0f * t));
    }
    return audio;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> all ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&all, 0, all.getNumSamples(), 0, true, true);
    return all;
}

// The lag (decoded sample index minus source index) at which the two agree
// best, over a stretch of the first channel.
int bestLag (const juce::AudioBuffer<float>& decoded, const juce::AudioBuffer<float>& original)
{
    constexpr int from = 24000, length = 12000, range = 2500;
    int best = 0;
    double bestScore = -1.0e30;
    for (int lag = -range; lag <= range; ++lag)
    {
        double score = 0.0;
        for (int i = from; i < from + length; ++i)
        {
            const int j = i + lag;
            if (j >= 0 && j < decoded.getNumSamples())
                score += (double) decoded.getSample (0, j) * original.getSample (0, i);
        }
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

using brimza::test::SongEncoding;

struct SongFormat : ::testing::TestWithParam<SongEncoding>
{
    juce::File folder = brimza::test::testFolder (GetParam().name);
    juce::File wav = folder.getChildFile ("source.wav");
    juce::File song = folder.getChildFile (GetParam().fileName);
    juce::AudioBuffer<float> original = source();
    juce::AudioFormatManager formats;

    void SetUp() override
    {
        brimza::songformats::registerSongFormats (formats);
        ASSERT_TRUE (brimza::test::writeWav (wav, original, sourceRate));
        if (GetParam().command.empty())
        {
            song = wav;
            return;
        }
        const auto problem = brimza::test::makeSong (GetParam(), wav, song);
        ASSERT_TRUE (problem.isEmpty()) << problem;
    }
};
} // namespace

TEST_P (SongFormat, DecodesAlignedWithItsSourceAndEverySeekLandsOnTheExactSample)
{
    juce::String whyNot;
    auto reader = brimza::songformats::openSong (formats, song, whyNot);
    ASSERT_NE (reader, nullptr) << whyNot;
    EXPECT_EQ (reader->sampleRate, sourceRate);
    EXPECT_EQ (reader->numChannels, 2u);
    // Encoder delay and padding trimmed: as long as the source, to the sample.
    EXPECT_EQ (reader->lengthInSamples, sourceLength);

    const auto linear = readAll (*reader);
    EXPECT_EQ (bestLag (linear, original), 0);

    // Reads at positions in random order (backwards, forwards, far and near,
    // across the ends) return what linear decoding has there.
    std::mt19937 random (11);
    std::uniform_int_distribution<int> position (-300, sourceLength + 300);
    juce::AudioBuffer<float> read (2, 700);
    float worst = 0.0f;
    int worstAt = 0;
    for (int i = 0; i < 60; ++i)
    {
        const int start = i == 0 ? sourceLength - 10 : position (random);
        read.clear();
        reader->read (&read, 0, read.getNumSamples(), start, true, true);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int s = 0; s < read.getNumSamples(); ++s)
            {
                const int at = start + s;
                const float expected = (at >= 0 && at < linear.getNumSamples()) ? linear.getSample (ch, at) : 0.0f;
                if (const auto difference = std::abs (read.getSample (ch, s) - expected); difference > worst)
                {
                    worst = difference;
                    worstAt = at;
                }
            }
        }
    }
    EXPECT_EQ (worst, 0.0f) << "at sample " << worstAt;
}

TEST_P (SongFormat, OpensOnTheDeckInABankAsADropInSketchAndFromASet)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (44100.0, 512);
    auto& deck = p->deck;

    ASSERT_TRUE (deck.loadSong (song));
    EXPECT_NE (deck.song.readerSource, nullptr);
    deck.loadSample (2, song);
    EXPECT_NE (deck.samples[2].readerSource, nullptr);
    EXPECT_TRUE (deck.loadTag (0, song));

    juce::String problem;
    EXPECT_TRUE (p->sketchEngine.loadSourceIntoPad (0, song, &problem)) << problem;

    // A set that names the song and the sample brings both back.
    const auto setFile = folder.getChildFile ("formats.brimzaset");
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    p->startNewPerformanceSet();
    deck.clearPlayer (deck.song);
    ASSERT_EQ (deck.song.readerSource, nullptr);
    ASSERT_TRUE (p->loadPerformanceSet (setFile));
    ASSERT_TRUE (brimza::test::waitForDeckLoads (*p));
    EXPECT_NE (deck.song.readerSource, nullptr);
    EXPECT_EQ (juce::File (deck.song.path.load()).getFileName(), song.getFileName());
}

INSTANTIATE_TEST_SUITE_P (Encodings, SongFormat, ::testing::ValuesIn (brimza::test::songEncodings()),
                          [] (const ::testing::TestParamInfo<SongEncoding>& info) { return std::string (info.param.name); });

// The choosers offer exactly the extensions that open: each one is made and
// opened above.
TEST (SongFormats, EveryOfferedExtensionIsOneThatTheFormatTestsOpen)
{
    juce::StringArray tested;
    for (const auto& e : brimza::test::songEncodings())
        tested.addIfNotAlreadyThere (juce::File (e.fileName).getFileExtension());
    tested.sort (true);
    auto offered = brimza::songformats::songExtensions();
    offered.sort (true);
    EXPECT_EQ (offered, tested);

    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    for (const auto& extension : offered)
        EXPECT_TRUE (formats.findFormatForFileExtension (extension) != nullptr) << extension;
}

// FFmpeg, and the hundred-odd libraries it links in turn, is opened when a
// compressed song needs it, not at every start: the analysing tool reads a
// WAV file without loading it and still decodes an AAC file through it. The
// dynamic loader names every library it loads (LD_DEBUG=files).
TEST (SongFormats, FfmpegLoadsOnlyWhenACompressedSongNeedsIt)
{
    const auto folder = brimza::test::testFolder ("ffmpeg-on-demand");
    brimza::test::DrumPattern pattern;
    pattern.bpm = 120.0;
    pattern.seconds = 12.0;
    const auto wav = folder.getChildFile ("groove.wav");
    ASSERT_TRUE (brimza::test::writeWav (wav, brimza::test::synthesiseDrums (pattern), pattern.sampleRate));
    const auto* aac = brimza::test::findSongEncoding ("m4a_aac");
    ASSERT_NE (aac, nullptr);
    const auto m4a = folder.getChildFile ("groove.m4a");
    ASSERT_EQ (brimza::test::makeSong (*aac, wav, m4a), "");

    for (const auto& [song, loadsFfmpeg] : { std::pair { wav, false }, std::pair { m4a, true } })
    {
        SCOPED_TRACE (song.getFileName().toStdString());
        juce::String output;
        EXPECT_EQ (brimza::test::runCommand ({ "/usr/bin/env", "LD_DEBUG=files", BRIMZA_ANALYSE_TOOL, song.getFullPathName() },
                                            &output),
                   0)
            << output;
        EXPECT_EQ (output.contains ("file=libavformat.so"), loadsFfmpeg) << output;
        juce::StringArray fields;
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith (song.getFullPathName() + "\t"))
                fields.addTokens (line, "\t", {});
        ASSERT_EQ (fields.size(), 3) << output;
        EXPECT_NEAR (fields[1].getDoubleValue(), 120.0, 0.5);
    }
}
