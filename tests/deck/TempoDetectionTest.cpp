#include "deck/analysis/MusicalTiming.h"
#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include "platform/SongFormats.h"

using brimza::StandaloneDeck;
using brimza::test::DrumPattern;

namespace
{
struct Detected
{
    double bpm = 0.0;
    double offset = 0.0;
};

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (formats);
    return brimza::filetags::createReader (formats, file);
}

juce::File writePattern (const juce::String& name, const DrumPattern& pattern, const juce::StringPairArray& metadata = {})
{
    const auto file = brimza::test::testFolder ("tempo").getChildFile (name + ".wav");
    EXPECT_TRUE (brimza::test::writeWav (file, brimza::test::synthesiseDrums (pattern), pattern.sampleRate, metadata));
    return file;
}

Detected detect (const juce::File& file, double initialOffset = 0.0, const juce::StringPairArray& extraMetadata = {})
{
    auto reader = openReader (file);
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return {};
    reader->metadataValues.addArray (extraMetadata);
    Detected d;
    d.offset = initialOffset;
    d.bpm = StandaloneDeck::detectBpm (*reader, &d.offset);
    return d;
}

// Distance between two times on a grid that repeats every `period` seconds.
double circularDistance (double a, double b, double period)
{
    const double d = std::fmod (std::abs (a - b), period);
    return std::min (d, period - d);
}

juce::StringPairArray meta (std::initializer_list<std::pair<const char*, const char*>> entries)
{
    juce::StringPairArray values;
    for (const auto& [key, value] : entries)
        values.set (key, value);
    return values;
}
} // namespace

// Tempo within 0.1 BPM and the first downbeat within 20 ms, across tempos,
// with and without a silent lead-in. A backbeat fixes the level: 70 is not
// 140 and 174 is not 87. Only a bare click, with nothing between its beats,
// may read double.
TEST (TempoDetection, FindsTempoAndFirstDownbeatOfDrumLoops)
{
    using Style = DrumPattern::Style;
    struct Case
    {
        double bpm;
        double leadIn;
        Style style;
    };
    const Case cases[] = {
        { 70.0, 0.0, Style::backBeat },         { 70.0, 1.3, Style::backBeat },
        { 90.0, 0.0, Style::fourOnTheFloor },   { 90.0, 2.05, Style::fourOnTheFloor },
        { 120.0, 0.0, Style::fourOnTheFloor },  { 120.0, 0.77, Style::fourOnTheFloor },
        { 128.0, 0.0, Style::fourOnTheFloor },  { 128.0, 3.4, Style::fourOnTheFloor },
        { 140.0, 0.0, Style::fourOnTheFloor },  { 140.0, 0.5, Style::backBeat },
        { 174.0, 0.0, Style::fourOnTheFloor },  { 174.0, 1.1, Style::backBeat },
        { 57.0, 0.4, Style::kickOnly } // a slow click track keeps its own tempo and grid
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, lead-in " + juce::String (c.leadIn));
        DrumPattern pattern;
        pattern.bpm = c.bpm;
        pattern.leadIn = c.leadIn;
        pattern.seconds = 40.0;
        pattern.style = c.style;
        const auto d = detect (writePattern (juce::String (c.bpm) + "-" + juce::String (c.leadIn), pattern), 9.0);

        const bool exact = std::abs (d.bpm - c.bpm) <= 0.1;
        const bool doubled = c.style == Style::kickOnly && std::abs (d.bpm - 2.0 * c.bpm) <= 0.2;
        EXPECT_TRUE (exact || doubled) << "detected " << d.bpm;

        // A double-time reading has bars of two real beats: the first beat is
        // checked on the finer of the two grids.
        const double bar = 4.0 * 60.0 / d.bpm;
        EXPECT_GE (d.offset, 0.0);
        EXPECT_LT (d.offset, bar);
        const double period = std::min (bar, 4.0 * 60.0 / c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, period), 0.020) << "offset " << d.offset;
    }
}

TEST (TempoDetection, MonoAndOtherSampleRatesGiveTheSameAnswer)
{
    for (const double rate : { 22050.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        DrumPattern pattern;
        pattern.bpm = 126.0;
        pattern.leadIn = 0.9;
        pattern.sampleRate = rate;
        pattern.channels = 1;
        pattern.seconds = 30.0;
        const auto d = detect (writePattern ("rate-" + juce::String (rate), pattern));
        EXPECT_NEAR (d.bpm, 126.0, 0.1);
        EXPECT_LE (circularDistance (d.offset, 0.9, 4 * 60.0 / d.bpm), 0.020);
    }
}

// Metadata values on a file whose audio has no tempo (silence) and on a
// 120 BPM loop, where a tag within 6 BPM wins the tempo but not the grid.
TEST (TempoDetection, MetadataTempoTable)
{
    juce::AudioBuffer<float> silence (2, 44100 * 5);
    silence.clear();
    const auto silent = brimza::test::testFolder ("meta").getChildFile ("silent.wav");
    ASSERT_TRUE (brimza::test::writeWav (silent, silence, 44100.0));

    DrumPattern loopPattern;
    loopPattern.bpm = 120.0;
    loopPattern.leadIn = 0.61;
    loopPattern.seconds = 30.0;
    const auto loop = writePattern ("meta-loop", loopPattern);
    const auto analysed = detect (loop);
    ASSERT_NEAR (analysed.bpm, 120.0, 0.1);

    struct Case
    {
        const char* what;
        const juce::File* file;
        juce::StringPairArray values;
        double bpm;
        double offset; // < 0: the analysed offset
    };
    const Case cases[] = {
        { "fraction", &silent, meta ({ { "BPM", "128/2" } }), 64.0, 0.0 },
        { "zero fraction skipped", &silent, meta ({ { "BPM", "0/4" }, { "TBPM", "97" } }), 97.0, 0.0 },
        { "out of range skipped", &silent, meta ({ { "BPM", "300" }, { "tempo", "99.5" } }), 99.5, 0.0 },
        { "space dropped", &silent, meta ({ { "X-Tempo", "12 8" } }), 128.0, 0.0 },
        { "negative rejected", &silent, meta ({ { "TBPM", "-120" } }), 120.0, 0.0 },
        { "text around the number", &silent, meta ({ { "TPEB", " 133 BPM " } }), 133.0, 0.0 },
        { "above the analysis range", &silent, meta ({ { "bpm", "250" } }), 250.0, 0.0 },
        { "half a fraction", &silent, meta ({ { "BPM", "/" }, { "TBP", "88" } }), 88.0, 0.0 },
        { "close tag wins the tempo", &loop, meta ({ { "BPM", "123" } }), 123.0, -1.0 },
        { "distant tag loses", &loop, meta ({ { "BPM", "130" } }), analysed.bpm, -1.0 },
        { "tag far above loses", &loop, meta ({ { "tempo", "250" } }), analysed.bpm, -1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto d = detect (*c.file, 3.0, c.values);
        EXPECT_NEAR (d.bpm, c.bpm, 1e-9);
        EXPECT_NEAR (d.offset, c.offset < 0.0 ? analysed.offset : c.offset, 1e-9);
    }
}

// Files with nothing to analyse fall back to 120 BPM with the first beat at
// 0, whatever offset the previous file had.
TEST (TempoDetection, SilentShortAndEmptyFilesFallBack)
{
    const auto folder = brimza::test::testFolder ("fallback");
    struct Case
    {
        const char* name;
        int samples;
        bool drums;
    };
    const Case cases[] = { { "silent", 44100 * 20, false }, { "empty", 0, false }, { "tiny", 1000, true },
                           { "short", 6000, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DrumPattern pattern;
        pattern.seconds = 2.0;
        auto audio = brimza::test::synthesiseDrums (pattern);
        audio.setSize (2, c.samples, true, true);
        if (! c.drums)
            audio.clear();
        const auto file = folder.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, 44100.0));

        const auto d = detect (file, 1.234);
        EXPECT_EQ (d.bpm, 120.0);
        EXPECT_EQ (d.offset, 0.0);
    }
}

// A damaged 32-bit float file can hold NaN or infinite samples, and the song
// reader hands them on as they are. One of them used to spread through the
// band sums to every frame (the snare measured against the song's level went
// silent for the whole song) and a NaN in every frame left no onsets at all,
// so the song fell back to 120 BPM at 0. Read as silence, they leave the
// tempo and the first downbeat of the clean song.
TEST (TempoDetection, NanAndInfiniteSamplesLeaveTheTempoAndGrid)
{
    using Style = DrumPattern::Style;
    struct Song
    {
        double bpm, leadIn;
        Style style;
    };
    const Song songs[] = { { 70.0, 0.5, Style::backBeat }, { 128.0, 0.77, Style::fourOnTheFloor }, { 174.0, 1.1, Style::backBeat } };
    struct Damage
    {
        const char* what;
        float value;
        int every; // 0: one sample only, 0.3 s in
    };
    const Damage damages[] = { { "one NaN", std::numeric_limits<float>::quiet_NaN(), 0 },
                               { "one infinity", std::numeric_limits<float>::infinity(), 0 },
                               { "a NaN every 1000th sample", std::numeric_limits<float>::quiet_NaN(), 1000 } };

    for (const auto& song : songs)
        for (const auto& damage : damages)
        {
            SCOPED_TRACE (juce::String (song.bpm) + " BPM, " + damage.what);
            DrumPattern pattern;
            pattern.bpm = song.bpm;
            pattern.leadIn = song.leadIn;
            pattern.style = song.style;
            auto audio = brimza::test::synthesiseDrums (pattern);
            const int first = damage.every > 0 ? 0 : (int) (0.3 * pattern.sampleRate);
            const int step = damage.every > 0 ? damage.every : audio.getNumSamples();
            for (int i = first; i < audio.getNumSamples(); i += step)
                audio.setSample (0, i, damage.value);
            const auto file = brimza::test::testFolder ("damaged").getChildFile (juce::String (song.bpm) + "-" + damage.what + ".wav");
            ASSERT_TRUE (brimza::test::writeWav (file, audio, pattern.sampleRate, {}, 32));

            // The reader presents the damage unchanged.
            auto reader = openReader (file);
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> read (1, 1);
            ASSERT_TRUE (reader->read (&read, 0, 1, first, true, false));
            EXPECT_FALSE (std::isfinite (read.getSample (0, 0)));

            const auto d = detect (file, 9.0);
            EXPECT_NEAR (d.bpm, song.bpm, 0.1);
            EXPECT_LE (circularDistance (d.offset, song.leadIn, 4.0 * 60.0 / song.bpm), 0.020) << "offset " << d.offset;
        }
}

// A lone click leaves the energy estimator nothing that repeats: its offset
// must be 0, not whatever the previous file had.
TEST (TempoDetection, EnergyEstimatorNeverKeepsThePreviousOffset)
{
    juce::AudioBuffer<float> audio (1, 44100 * 6);
    audio.clear();
    for (int i = 0; i < 400; ++i)
        audio.setSample (0, 44100 * 2 + i, 0.8f * std::exp (-i / 80.0f) * (i % 2 == 0 ? 1.0f : -1.0f));
    const auto file = brimza::test::testFolder ("click").getChildFile ("click.wav");
    ASSERT_TRUE (brimza::test::writeWav (file, audio, 44100.0));

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    double offset = 1.234;
    const double bpm = brimza::estimateTempoFromEnergy (*reader, offset);
    EXPECT_GE (bpm, 70.0);
    EXPECT_LE (bpm, 180.0);
    EXPECT_EQ (offset, 0.0);

    // A steady pulse, by contrast, gives the estimator a tempo and a phase
    // within one beat (its whole-frame period drifts, so only roughly).
    DrumPattern pattern;
    pattern.bpm = 100.0;
    pattern.leadIn = 0.3;
    pattern.style = DrumPattern::Style::kickOnly;
    auto pulse = openReader (writePattern ("energy-pulse", pattern));
    ASSERT_NE (pulse, nullptr);
    offset = 1.234;
    EXPECT_NEAR (brimza::estimateTempoFromEnergy (*pulse, offset), 100.0, 1.0);
    EXPECT_GE (offset, 0.0);
    EXPECT_LT (offset, 0.6);
}

TEST (TempoDetection, AnalysisReadsOnlyTheRequestedSpan)
{
    // A loop that changes tempo after 20 s: asking for the first 15 s hears
    // only the first tempo.
    DrumPattern first;
    first.bpm = 100.0;
    first.seconds = 20.0;
    DrumPattern second;
    second.bpm = 150.0;
    second.seconds = 20.0;
    auto a = brimza::test::synthesiseDrums (first);
    const auto b = brimza::test::synthesiseDrums (second);
    a.setSize (2, a.getNumSamples() + b.getNumSamples(), true, true);
    for (int c = 0; c < 2; ++c)
        a.copyFrom (c, 44100 * 20, b, c, 0, b.getNumSamples());
    const auto file = brimza::test::testFolder ("span").getChildFile ("span.wav");
    ASSERT_TRUE (brimza::test::writeWav (file, a, 44100.0));

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    const auto result = brimza::MusicalTiming::analyse (*reader, 15.0);
    ASSERT_TRUE (result.valid);
    EXPECT_NEAR (result.bpm, 100.0, 0.1);
}

// Kicks whose body swells over 18 ms (as sampled 808 kicks do), under a
// backbeat and eighth-note hats: the strongest flux comes well after the
// kick starts, and the first beat used to land up to 20 ms late. It lands
// where the kicks start.
TEST (TempoDetection, FirstBeatLandsWhereSwellingKicksStart)
{
    for (const double bpm : { 95.0, 122.0, 128.0, 174.0 })
    {
        SCOPED_TRACE (bpm);
        constexpr double rate = 44100.0, leadIn = 0.37;
        const double beat = 60.0 / bpm;
        juce::AudioBuffer<float> audio (2, (int) (30.0 * rate));
        audio.clear();
        juce::Random random (7);
        const auto add = [&audio] (int start, int length, auto&& sample) {
            for (int i = 0; i < length && start + i < audio.getNumSamples(); ++i)
            {
                const float v = sample (i / rate);
                audio.addSample (0, start + i, v);
                audio.addSample (1, start + i, v);
            }
        };
        for (int k = 0; leadIn + k * beat / 2.0 < 30.0; ++k)
        {
            const auto at = (int) std::lround ((leadIn + k * beat / 2.0) * rate);
            if (k % 4 == 0)
                add (at, (int) (0.4 * rate), [] (double t) {
                    return (float) (0.8 * std::min (1.0, t / 0.018) * std::exp (-t / 0.15) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t));
                });
            if (k % 4 == 2)
                add (at, (int) (0.2 * rate), [&random] (double t) { return (float) (0.5 * std::exp (-t / 0.06) * (2.0 * random.nextDouble() - 1.0)); });
            add (at, (int) (0.05 * rate), [&random] (double t) { return (float) (0.12 * std::exp (-t / 0.01) * (2.0 * random.nextDouble() - 1.0)); });
        }
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("swelling-kicks-" + juce::String (bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, bpm, 0.05);
        EXPECT_LE (circularDistance (d.offset, leadIn, beat), 0.006) << "offset " << d.offset;
    }
}

// A played song drifts: this one slows from its start tempo by about one BPM
// over a minute. The grid fitted to the whole span sat where its beats fall
// on average, tens of milliseconds off the first beats a performer cues
// from; the grid goes through the song's first beats and keeps its tempo
// within the drift.
TEST (TempoDetection, FirstBeatOfADriftingSongIsOnItsFirstBeats)
{
    struct Case
    {
        double bpm, slowing, leadIn; // slowing: seconds added to each beat, per beat
    };
    for (const auto& c : { Case { 120.0, 6.0e-5, 0.21 }, Case { 96.0, -9.0e-5, 0.55 }, Case { 128.0, 5.0e-5, 0.0 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, slowing " + juce::String (c.slowing));
        constexpr double rate = 44100.0, seconds = 60.0;
        juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
        audio.clear();
        juce::Random random (11);
        const auto add = [&audio] (double at, double length, auto&& sample) {
            const auto start = (int) std::lround (at * rate);
            for (int i = 0; i < (int) (length * rate) && start + i < audio.getNumSamples(); ++i)
            {
                const float v = sample (i / rate);
                audio.addSample (0, start + i, v);
                audio.addSample (1, start + i, v);
            }
        };
        const auto noise = [&random] (double gain, double decay) {
            return [&random, gain, decay] (double t) { return (float) (gain * std::exp (-t / decay) * (2.0 * random.nextDouble() - 1.0)); };
        };
        double beatAt = c.leadIn, beat = 60.0 / c.bpm;
        for (int k = 0; beatAt < seconds; ++k, beatAt += beat, beat += c.slowing)
        {
            add (beatAt, 0.3, [] (double t) {
                return (float) (0.8 * std::exp (-t / 0.12) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
            });
            if (k % 2 == 1)
                add (beatAt, 0.2, noise (0.45, 0.05));
            add (beatAt, 0.04, noise (0.1, 0.01));
            add (beatAt + 0.5 * beat, 0.04, noise (0.1, 0.01));
        }
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("drifting-" + juce::String (c.bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));

        const double startBpm = c.bpm, endBpm = 60.0 / beat;
        const auto d = detect (file);
        EXPECT_GE (d.bpm, std::min (startBpm, endBpm) - 0.1);
        EXPECT_LE (d.bpm, std::max (startBpm, endBpm) + 0.1);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.012) << "offset " << d.offset;
    }
}

namespace
{
// One-shot of a kit Debian's hydrogen-data installs, mixed to mono.
juce::AudioBuffer<float> kitSample (const juce::String& name)
{
    const auto file = juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").getChildFile (name + ".wav");
    auto reader = openReader (file);
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return juce::AudioBuffer<float> (1, 1);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    juce::AudioBuffer<float> mono (1, audio.getNumSamples());
    mono.clear();
    for (int c = 0; c < audio.getNumChannels(); ++c)
        mono.addFrom (0, 0, audio, c, 0, audio.getNumSamples(), 1.0f / (float) audio.getNumChannels());
    return mono;
}

// The share of `beats` within 70 ms of a beat of the constant grid (bpm, a
// beat at `firstBeat`).
double gridAgreement (double bpm, double firstBeat, const std::vector<double>& beats)
{
    const double period = 60.0 / bpm;
    int near = 0;
    for (double b : beats)
    {
        const double beatsAway = (b - firstBeat) / period;
        near += std::abs (beatsAway - std::round (beatsAway)) * period <= 0.07;
    }
    return beats.empty() ? 0.0 : near / (double) beats.size();
}
} // namespace

// A drummer on a real kit who drags: each groove starts 1.2% fast and eases
// to its tempo over the whole 40 s, every hit a little early or late (a
// spread of 10 ms). The grid through the first beats had its tempo fitted
// again only within 0.5% of the first fit and to the onsets' sharp peaks
// exactly, so the few hits that happened to fall on one line drew it off
// the rest: over these twelve grooves it met 89% of the beats. The hits'
// spread sets how far any constant grid can go; the grid now meets more
// than 90% of them, and still starts on the first beats.
TEST (TempoDetection, DraggingDrummerKeepsMostBeatsOnTheGrid)
{
    const auto kick = kitSample ("Kick-Hard"), snare = kitSample ("Snare-Hard"), hat = kitSample ("HatClosed-Med"),
               softHat = kitSample ("HatClosed-Soft");
    double agreement = 0.0;
    int grooves = 0;
    for (double bpm : { 92.0, 118.0 })
        for (int seed = 1; seed <= 6; ++seed, ++grooves)
        {
            SCOPED_TRACE (juce::String (bpm) + " BPM, seed " + juce::String (seed));
            constexpr double rate = 44100.0, seconds = 40.0, leadIn = 0.3, eased = 0.012, spread = 0.010;
            juce::AudioBuffer<float> audio (1, (int) (seconds * rate));
            audio.clear();
            juce::Random random (seed);
            const auto early = [&random] {
                // Box-Muller: a normal spread around the beat.
                const double u = std::max (1e-12, random.nextDouble()), v = random.nextDouble();
                return spread * std::sqrt (-2.0 * std::log (u)) * std::cos (2.0 * juce::MathConstants<double>::pi * v);
            };
            const auto add = [&audio] (const juce::AudioBuffer<float>& sample, double at, float gain) {
                const int start = (int) std::lround (at * rate);
                const int count = std::min (sample.getNumSamples(), audio.getNumSamples() - start);
                if (start >= 0 && count > 0)
                    audio.addFrom (0, start, sample, 0, 0, count, gain);
            };
            std::vector<double> beats;
            int k = 0;
            for (double t = leadIn; t < seconds; ++k)
            {
                beats.push_back (t);
                const double period = 60.0 / (bpm * (1.0 + eased * std::max (0.0, 1.0 - t / seconds)));
                add (hat, t + early(), 0.5f);
                add (softHat, t + 0.5 * period + early(), 0.5f);
                add (k % 2 == 0 ? kick : snare, t + early(), 0.8f);
                t += period;
            }
            audio.applyGain (0.9f / std::max (audio.getMagnitude (0, audio.getNumSamples()), 1e-6f));
            const auto file = brimza::test::testFolder ("tempo").getChildFile (
                "dragging-" + juce::String (bpm) + "-" + juce::String (seed) + ".wav");
            ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));

            const auto d = detect (file);
            EXPECT_NEAR (d.bpm, bpm, 0.02 * bpm);
            EXPECT_LE (circularDistance (d.offset, leadIn, 60.0 / bpm), 0.050) << "offset " << d.offset;
            const double f = gridAgreement (d.bpm, d.offset, beats);
            EXPECT_GE (f, 0.82) << d.bpm << " BPM from " << d.offset;
            agreement += f;
        }
    EXPECT_GE (agreement / grooves, 0.905);
}

namespace
{
// A seeded set of grooves from the corpus tool: one row of its truth table
// per file (name, style, tempo, first downbeat, beats per bar, seconds).
std::vector<juce::StringArray> makeGrooves (const juce::String& name, int count, int seed, const juce::String& styles)
{
    const auto folder = brimza::test::testFolder (name);
    juce::String output;
    const int code = brimza::test::runCommand (
        { BRIMZA_TEMPO_CORPUS_TOOL, folder.getFullPathName(), juce::String (count), juce::String (seed), styles }, &output, 120000);
    EXPECT_EQ (code, 0) << output;

    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("truth.tsv").loadFileAsString().trim());
    std::vector<juce::StringArray> rows;
    for (int i = 1; i < lines.size(); ++i)
    {
        rows.emplace_back();
        rows.back().addTokens (lines[i], "\t", {});
        rows.back().set (0, folder.getChildFile (rows.back()[0]).getFullPathName());
    }
    EXPECT_EQ ((int) rows.size(), count);
    return rows;
}
} // namespace

// Each groove reads within 4% of the tempo a listener taps, its first
// downbeat within 20 ms (for a waltz, its bar of three beats is not the
// deck's bar of four: the first beat is checked on the beat), or with
// `barToo` false, its first beat on a beat.
static void expectTempoAndFirstDownbeat (const std::vector<juce::StringArray>& grooves, bool barToo = true)
{
    for (const auto& truth : grooves)
    {
        SCOPED_TRACE (truth.joinIntoString (" "));
        const double bpm = truth[2].getDoubleValue(), downbeat = truth[3].getDoubleValue();
        const int beatsPerBar = truth[4].getIntValue();

        const auto d = detect (juce::File (truth[0]));
        EXPECT_NEAR (d.bpm, bpm, 0.04 * bpm);
        const double period = 60.0 / bpm * (barToo && beatsPerBar == 4 ? 4 : 1);
        EXPECT_LE (circularDistance (d.offset, downbeat, period), 0.020) << "offset " << d.offset;
    }
}

// Grooves of real drum one-shots with bass and harmony, where the old
// single-lag analysis read drum and bass and jungle at half tempo and
// swung boom bap at a third faster.
TEST (TempoDetection, RealKitGroovesReadAtTheTappedTempoAndFirstDownbeat)
{
    expectTempoAndFirstDownbeat (makeGrooves ("grooves", 5, 16, "drum-and-bass,jungle,pop,boom-bap,waltz"));
}

// Backbeat grooves whose bass line starts its notes between the beats (a
// hip hop at 82, a rock at 100): the bass note's rise in the middle bands
// read as a snare there, and the grid sat half a beat off, on the bass.
// Which beat of the bar starts it is not what this checks.
TEST (TempoDetection, BassBetweenTheBeatsLeavesTheGridOnTheBackbeat)
{
    auto grooves = makeGrooves ("offbeat-bass", 4, 1, "rock,boom-bap,downtempo,hip-hop,drum-and-bass");
    for (auto& row : makeGrooves ("offbeat-bass-rock", 1, 3, "rock,boom-bap,downtempo,hip-hop,drum-and-bass"))
        grooves.push_back (row);
    expectTempoAndFirstDownbeat (grooves, false);
}

// Each groove (file, style, tempo) reads within 4% of its tempo.
static void expectTappedTempos (const std::vector<juce::StringArray>& grooves)
{
    for (const auto& truth : grooves)
    {
        SCOPED_TRACE (truth.joinIntoString (" "));
        const double bpm = truth[2].getDoubleValue();
        EXPECT_NEAR (detect (juce::File (truth[0])).bpm, bpm, 0.04 * bpm);
    }
}

// Half-time trap (a clap once a bar, hats in eighths) and ballads (snare on
// two and four at 60-80 BPM) share their drum skeleton at a factor of two;
// the old choice read the trap at half tempo and the ballads at double. The
// hats between the beats tell them apart. A ballad whose snare's crack
// leaks into the hats' bands between the beats read at 124, not 62, until
// its clear backbeat at the slower tempo counted.
TEST (TempoDetection, HalfTimeTrapAndBalladsReadAtTheTappedTempo)
{
    auto grooves = makeGrooves ("half-time", 4, 23, "trap,ballad");
    for (auto& row : makeGrooves ("ballads", 3, 13, "ballad"))
        grooves.push_back (row);
    expectTappedTempos (grooves);
}

// Breakbeat and two-step of real one-shots, whose kicks fall a beat and a
// half apart: the periodicity of one and a half beats made the tempo's
// two-thirds family (with one more of its octaves in the tempo range) win,
// and 129 BPM read 86. Electro (kicks three sixteenths apart) and hip hop
// (a kick a beat and three quarters after the first) with a bass on the
// kicks: the family at two thirds or four thirds of the tempo was the
// strongest, and 125 BPM read 166, 84 read 56; their backbeat names the beat.
TEST (TempoDetection, SyncopatedBreaksReadAtTheirTempoNotTwoThirdsOfIt)
{
    auto grooves = makeGrooves ("breaks", 4, 9, "breakbeat,two-step");
    for (auto& row : makeGrooves ("syncopated-kicks", 4, 8, "electro,hip-hop"))
        grooves.push_back (row);
    expectTappedTempos (grooves);
}

// House and techno of real one-shots whose bass rolls or rings between the
// kicks: the onsets repeated after a beat and a half as clearly as after
// one, and 120 BPM read 80, 132 read 88. Their kicks, told by their falling
// pitch, land on every beat of the tempo and on only some of the slower
// reading's.
TEST (TempoDetection, KicksOnEveryBeatOfThreeHalvesTheReadingNameTheTempo)
{
    auto grooves = makeGrooves ("kicks-a-third-faster", 4, 17, "house,techno");
    for (auto& row : makeGrooves ("kicks-a-third-faster-more", 4, 21, "house,techno"))
        grooves.push_back (row);
    expectTappedTempos (grooves);
}

namespace
{
// One-shots of a hydrogen-data kit, mono, re-sampled to `rate`.
struct FourOnTheFloorKit
{
    const char* name;
    const char* kick;
    const char* clap;
    const char* hat;
    float kickGain = 0.7f, clapGain = 0.45f, hatGain = 0.3f;
};

std::vector<float> oneShot (const juce::String& path, double rate)
{
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
    if (reader == nullptr)
        return {};
    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    buffer.addFrom (0, 0, buffer, buffer.getNumChannels() - 1, 0, n);
    const double ratio = reader->sampleRate / rate;
    std::vector<float> out ((size_t) std::max (0.0, (n - 4) / ratio));
    juce::LagrangeInterpolator interpolator;
    interpolator.process (ratio, buffer.getReadPointer (0), out.data(), (int) out.size());
    return out;
}

// `sample` into both channels of `audio` at sample `at`, scaled by `gain`.
void addOneShot (juce::AudioBuffer<float>& audio, const std::vector<float>& sample, double at, float gain)
{
    const auto start = (int) std::lround (at);
    for (int i = 0; i < (int) sample.size() && start + i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.addSample (c, start + i, gain * sample[(size_t) i]);
}

// The plainest dance pattern: a kick on every beat, a clap on two and four,
// a closed hat on every off-beat, stereo, the first kick at `leadIn`.
juce::AudioBuffer<float> fourOnTheFloor (const std::vector<float>& kick, const std::vector<float>& clap,
                                         const std::vector<float>& hat, const FourOnTheFloorKit& kit, double bpm,
                                         double rate, double leadIn, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    audio.clear();
    const auto add = [&audio] (const std::vector<float>& sample, double at, float gain) { addOneShot (audio, sample, at, gain); };
    const double beat = 60.0 / bpm * rate;
    for (int k = 0; leadIn * rate + k * beat < audio.getNumSamples(); ++k)
    {
        const double at = leadIn * rate + k * beat;
        add (kick, at, kit.kickGain);
        if (k % 2 == 1)
            add (clap, at, kit.clapGain);
        add (hat, at + beat / 2.0, kit.hatGain);
    }
    return audio;
}

juce::AudioBuffer<float> fourOnTheFloor (const FourOnTheFloorKit& kit, double bpm, double rate, double leadIn, double seconds)
{
    const juce::String folder ("/usr/share/hydrogen/data/drumkits/");
    return fourOnTheFloor (oneShot (folder + kit.kick, rate), oneShot (folder + kit.clap, rate),
                           oneShot (folder + kit.hat, rate), kit, bpm, rate, leadIn, seconds);
}

// A short click kick that holds its pitch: a few milliseconds of noise over
// a 70 Hz thump gone in 40 ms.
std::vector<float> clickKick (double rate)
{
    juce::Random random (5);
    std::vector<float> kick ((size_t) (0.08 * rate));
    float peak = 0.0f;
    for (size_t i = 0; i < kick.size(); ++i)
    {
        const double t = (double) i / rate;
        kick[i] = (float) (0.6 * (2.0 * random.nextDouble() - 1.0) * std::exp (-t / 0.0015)
                           + std::sin (juce::MathConstants<double>::twoPi * 70.0 * t) * std::exp (-t / 0.012));
        peak = std::max (peak, std::abs (kick[i]));
    }
    for (auto& x : kick)
        x /= peak;
    return kick;
}

// A gabber kick: a sine falling from 420 to 55 Hz (30 ms to fall most of
// the way) driven into a near square, held at full level for 250 ms and cut.
std::vector<float> gabberKick (double rate)
{
    std::vector<float> kick ((size_t) (0.25 * rate));
    double cycles = 0.0;
    for (size_t i = 0; i < kick.size(); ++i)
    {
        const double t = (double) i / rate;
        cycles += (55.0 + 365.0 * std::exp (-t / 0.03)) / rate;
        kick[i] = (float) (std::tanh (3.0 * std::sin (juce::MathConstants<double>::twoPi * cycles)) / std::tanh (3.0));
    }
    return kick;
}

// A bright noise (a difference of uniform noise) dying in `decay` over a
// 250 Hz body `body` times its level dying in 30 ms: a clap or a hardcore
// snare with a body, or with `body` at 0 a closed hat.
std::vector<float> noiseHit (double rate, double seconds, double decay, double body, int seed)
{
    juce::Random random (seed);
    std::vector<float> hit ((size_t) (seconds * rate));
    double previous = 2.0 * random.nextDouble() - 1.0;
    float peak = 0.0f;
    for (size_t i = 0; i < hit.size(); ++i)
    {
        const double t = (double) i / rate, white = 2.0 * random.nextDouble() - 1.0;
        hit[i] = (float) (0.5 * (white - previous) * std::exp (-t / decay)
                          + body * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t) * std::exp (-t / 0.03));
        previous = white;
        peak = std::max (peak, std::abs (hit[i]));
    }
    for (auto& x : hit)
        x /= peak;
    return hit;
}

// A hat of bright noise dying in `decay` over a faint rumble (noise below
// about 100 Hz at a third of the bright noise's spread) dying in 200 ms, as
// a hat recorded with the room's low end does.
std::vector<float> hatOverARumble (double rate, double decay)
{
    juce::Random random (9);
    std::vector<float> hat ((size_t) (1.2 * rate));
    const double pole = std::exp (-juce::MathConstants<double>::twoPi * 100.0 / rate);
    // The spreads of the two noises: a difference of uniform noise, and
    // uniform noise through the one-pole low pass.
    const double brightSpread = std::sqrt (2.0 / 3.0), rumbleSpread = std::sqrt ((1.0 - pole) / (1.0 + pole) / 3.0);
    double previous = 0.0, rumble = 0.0;
    float peak = 0.0f;
    for (size_t i = 0; i < hat.size(); ++i)
    {
        const double t = (double) i / rate, white = 2.0 * random.nextDouble() - 1.0;
        rumble = pole * rumble + (1.0 - pole) * (2.0 * random.nextDouble() - 1.0);
        hat[i] = (float) ((white - previous) / brightSpread * std::exp (-t / decay)
                          + 0.3 * rumble / rumbleSpread * std::exp (-t / 0.2));
        previous = white;
        peak = std::max (peak, std::abs (hat[i]));
    }
    for (auto& x : hat)
        x /= peak;
    return hat;
}
} // namespace

// A four-on-the-floor pattern of real drum-machine and acoustic one-shots,
// made at 44.1, 48 and 96 kHz, reads at its own tempo at every rate (it used
// to read at half tempo at 44.1 kHz and right at 96 kHz) and its first
// downbeat lands on a kick without a clap: beat one or three. So does an
// acoustic kit whose snare barely cracks, its closed hat brought up to the
// kick's level (as a producer levels one-shots) and the first kick on the
// very first sample, so that no first sound after silence places the grid:
// the hats after the snare rise further than those after the kick, read as
// a two-step's snare on the off-beats, and kept the grid on the hats. So do
// a tom-like kick that cracks on every beat under a clap that adds little,
// from the first sample (the hats after the clap, masked by its tail, stood
// out on the other off-beats as a backbeat and moved the grid onto them,
// though nothing low rises there), and a boomy snare louder than the kick,
// whose crack under the kick's low end stays below the hats' on every
// off-beat (read as a clap on two and four over an off-beat bass).
TEST (TempoDetection, FourOnTheFloorReadsAtItsTempoAtEveryRateAndKit)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        FourOnTheFloorKit kit;
        double bpm, rate, leadIn;
    };
    const FourOnTheFloorKit kits[] = {
        { "808", "TR808EmulationKit/808_Kick_Long.flac", "TR808EmulationKit/808_Clap.flac", "TR808EmulationKit/808_Hat_Closed.flac" },
        { "acoustic", "GMRockKit/Kick-Hard.wav", "GMRockKit/HandClap.wav", "GMRockKit/HatClosed-Med.wav" },
    };
    std::vector<Case> cases;
    const double tempos[] = { 120.0, 126.0, 128.0, 135.0, 145.0, 160.0, 174.0 };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double bpm : tempos)
        {
            const int index = (int) cases.size();
            cases.push_back ({ kits[index % 2], bpm, rate, 0.05 + 0.13 * (index % 7) });
        }
    const FourOnTheFloorKit loudHat { "loud-hat", "Millo_MultiLayered3/bd_04.flac", "Millo_MultiLayered3/sd_08.flac",
                                      "Millo_MultiLayered3/hh_04.flac", 0.7f, 0.36f, 3.3f };
    if (juce::File ("/usr/share/hydrogen/data/drumkits/Millo_MultiLayered3").isDirectory())
        for (const auto& c : { Case { loudHat, 150.0, 44100.0, 0.0 }, Case { loudHat, 160.0, 48000.0, 0.0 },
                               Case { loudHat, 174.0, 96000.0, 0.0 } })
            cases.push_back (c);
    const FourOnTheFloorKit tomKick { "tom-kick", "Audiophob/86335__zgump__tom-0105.wav", "Audiophob/29800__stomachache__3.wav",
                                      "Audiophob/116973__cbeeching__hat-light.wav", 0.46f, 0.95f, 0.2f };
    const FourOnTheFloorKit boomySnare { "boomy-snare", "ForzeeStereo/Kick-4.wav", "ForzeeStereo/Snare-4.wav",
                                         "ForzeeStereo/HiHatClosed-4.wav", 0.27f, 0.64f, 0.3f };
    if (juce::File ("/usr/share/hydrogen/data/drumkits/Audiophob").isDirectory())
        for (const auto& c : { Case { tomKick, 170.0, 48000.0, 0.0 }, Case { tomKick, 174.0, 96000.0, 0.0 } })
            cases.push_back (c);
    if (juce::File ("/usr/share/hydrogen/data/drumkits/ForzeeStereo").isDirectory())
        cases.push_back ({ boomySnare, 128.0, 96000.0, 0.41 });

    for (const auto& [kit, bpm, rate, leadIn] : cases)
    {
        SCOPED_TRACE (juce::String (kit.name) + " kit, " + juce::String (bpm) + " BPM at " + juce::String (rate) + " Hz");
        const auto file = brimza::test::testFolder ("four-on-the-floor")
                              .getChildFile (juce::String (kit.name) + "-" + juce::String (bpm) + "-" + juce::String (rate) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, fourOnTheFloor (kit, bpm, rate, leadIn, 20.0), rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, bpm, 0.005 * bpm);
        EXPECT_LE (circularDistance (d.offset, leadIn, 2.0 * 60.0 / bpm), 0.015) << "offset " << d.offset;
    }
}

// A gabber four to the floor whose clap on two and four has a body in the
// low end and stands far above the kick: the beats with the clap outweigh
// those without in the low end and the whole mix, so neither the faster
// beats' evenness nor the low end's repeat after one faster beat (under the
// 0.85 of its repeat after two that a four to the floor asks) doubled it,
// and it read at half at 174 and 160. The kick still makes the low end
// repeat clearly after every faster beat.
TEST (TempoDetection, GabberFourUnderABodiedClapReadsAtItsTempo)
{
    struct Case
    {
        double bpm, rate, kickGain, clapBody, leadIn;
    };
    const Case cases[] = {
        { 174.0, 44100.0, 0.15, 3.0, 0.3 },
        { 174.0, 48000.0, 0.1, 6.0, 0.3 },
        { 170.0, 96000.0, 0.15, 3.0, 0.45 },
        { 160.0, 44100.0, 0.1, 3.0, 0.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.rate) + " Hz, kick at " + juce::String (c.kickGain)
                      + ", clap's body " + juce::String (c.clapBody));
        const FourOnTheFloorKit gains { "gabber", "", "", "", (float) c.kickGain, 1.0f, 0.3f };
        auto audio = fourOnTheFloor (gabberKick (c.rate), noiseHit (c.rate, 0.13, 0.05, c.clapBody, 3), noiseHit (c.rate, 0.05, 0.01, 0.0, 7),
                                     gains, c.bpm, c.rate, c.leadIn, 20.0);
        audio.applyGain (0.8f / audio.getMagnitude (0, audio.getNumSamples()));
        const auto file = brimza::test::testFolder ("four-on-the-floor")
                              .getChildFile ("gabber-bodied-clap-" + juce::String (c.bpm) + "-" + juce::String (c.rate) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, c.rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.005 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.015) << "offset " << d.offset;
    }
}

// A four to the floor of a short click kick that holds its pitch, under
// hats whose faint rumble dies slower than their noise: the rumble rises in
// the low bands' onsets from next to nothing and, under the hat's noise,
// seems to fall in pitch, while it keeps the click kick's pitch from
// falling. Counting the kicks that rise only in the low bands' onsets (made
// for kicks landing on a bass still ringing) moved the grid half a beat onto
// the hats; a kick is heard in the low end, and the hats have next to none.
TEST (TempoDetection, ClickKickUnderHatsWithARumbleHoldsTheGridOnTheKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/ForzeeStereo").isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";

    struct Case
    {
        const char* clap;
        double bpm, rate, hatDecay, leadIn;
    };
    const Case cases[] = {
        { "ForzeeStereo/Snare-4.wav", 150.0, 48000.0, 0.02, 0.31 },
        { "ForzeeStereo/Snare-4.wav", 150.0, 44100.0, 0.05, 0.52 },
        { "ForzeeStereo/Snare-4.wav", 135.0, 44100.0, 0.05, 0.27 },
        { "ForzeeStereo/Snare-4.wav", 160.0, 44100.0, 0.05, 0.71 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.rate) + " Hz, hat dying in " + juce::String (c.hatDecay) + " s, " + c.clap);
        const FourOnTheFloorKit gains { "click", "", "", "", 0.9f, 0.6f, 0.4f };
        auto audio = fourOnTheFloor (clickKick (c.rate), oneShot (juce::String ("/usr/share/hydrogen/data/drumkits/") + c.clap, c.rate),
                                     hatOverARumble (c.rate, c.hatDecay), gains, c.bpm, c.rate, c.leadIn, 30.0);
        audio.applyGain (0.8f / audio.getMagnitude (0, audio.getNumSamples()));
        const auto file = brimza::test::testFolder ("four-on-the-floor")
                              .getChildFile ("click-rumble-" + juce::String (c.bpm) + "-" + juce::String (c.rate) + "-" + juce::String (c.hatDecay) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, c.rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.005 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.015) << "offset " << d.offset;
    }
}

// A four to the floor of a long 808 kick (a sine falling from 110 to 48 Hz
// that rings on for a second, into the kicks after it) under a quiet clap
// whose crack stands below the closed hats': the hats after the clap,
// masked by its tail, stood out on the other off-beats as a backbeat (or,
// with the hats after the kick, as a clap on two and four over an off-beat
// bass) and drew the grid half a beat onto them, though nothing low rises
// between the kicks.
TEST (TempoDetection, Ringing808UnderAQuietClapHoldsTheGridOnTheKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/Audiophob").isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";

    struct Case
    {
        double bpm, rate, leadIn;
    };
    const Case cases[] = { { 160.0, 48000.0, 0.59 }, { 174.0, 44100.0, 0.089 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.rate) + " Hz");
        std::vector<float> kick ((size_t) (1.2 * c.rate));
        double phase = 0.0;
        for (size_t i = 0; i < kick.size(); ++i)
        {
            const double t = (double) i / c.rate;
            phase += juce::MathConstants<double>::twoPi * (48.0 + 62.0 * std::exp (-t / 0.03)) / c.rate;
            kick[i] = (float) (std::sin (phase) * std::exp (-t / 0.45));
        }
        const juce::String kit ("/usr/share/hydrogen/data/drumkits/Audiophob/");
        const FourOnTheFloorKit gains { "808", "", "", "", 0.9f, 0.95f, 0.2f };
        auto audio = fourOnTheFloor (kick, oneShot (kit + "29800__stomachache__3.wav", c.rate),
                                     oneShot (kit + "116973__cbeeching__hat-light.wav", c.rate), gains, c.bpm, c.rate, c.leadIn, 20.0);
        audio.applyGain (0.8f / audio.getMagnitude (0, audio.getNumSamples()));
        const auto file = brimza::test::testFolder ("four-on-the-floor")
                              .getChildFile ("ringing-808-" + juce::String (c.bpm) + "-" + juce::String (c.rate) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, c.rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.005 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.015) << "offset " << d.offset;
    }
}

// A four to the floor of a club kick whose pitch sweeps from the top of
// the hats' range down to 50 Hz over its first 60 ms at full level, so that
// its low end swells for a hundred milliseconds after the beat, under an
// acoustic kit's clap and closed hat. The low end still rising a sixteenth
// after each kick passed for a kick there (at 120-174 a sixteenth is 86-125
// ms) and moved the grid a quarter of a beat late, though the whole mix
// barely changes there.
TEST (TempoDetection, ClubKickSwellingAfterItsClickHoldsTheGridOnTheKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        double bpm, rate, leadIn;
    };
    const Case cases[] = { { 124.0, 48000.0, 0.4 }, { 132.0, 96000.0, 0.6 }, { 140.0, 44100.0, 0.3 }, { 174.0, 48000.0, 0.12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM at " + juce::String (c.rate) + " Hz");
        std::vector<float> kick ((size_t) (0.23 * c.rate));
        double phase = 0.0;
        for (size_t i = 0; i < kick.size(); ++i)
        {
            const double t = (double) i / c.rate;
            phase += juce::MathConstants<double>::twoPi * (50.0 + 4200.0 * std::exp (-t / 0.0137)) / c.rate;
            kick[i] = (float) (std::sin (phase) * juce::jlimit (0.0, 1.0, (0.23 - t) / 0.06));
        }
        const juce::String kit ("/usr/share/hydrogen/data/drumkits/GMRockKit/");
        const FourOnTheFloorKit gains { "club", "", "", "", 0.9f, 0.41f, 0.36f };
        auto audio = fourOnTheFloor (kick, oneShot (kit + "HandClap.wav", c.rate), oneShot (kit + "HatClosed-Med.wav", c.rate), gains,
                                     c.bpm, c.rate, c.leadIn, 20.0);
        audio.applyGain (0.8f / audio.getMagnitude (0, audio.getNumSamples()));
        const auto file = brimza::test::testFolder ("four-on-the-floor")
                              .getChildFile ("swelling-kick-" + juce::String (c.bpm) + "-" + juce::String (c.rate) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, c.rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.005 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.015) << "offset " << d.offset;
    }
}

namespace
{
// A bar of one kit's one-shots (16 steps, or 32 for two bars; each one-shot
// peak-normalised) over a plain bass line of five harmonics that rings
// until its next note ('x' plays it, 'o' an octave higher), its root three
// semitones higher every `barsPerBassNote` bars: `parts` pairs a
// one-shot with its steps ('x' plays). With `swing` above
// one half, every other sixteenth comes late: at `swing` of its eighth.
struct GroovePart
{
    const char* sample;
    const char* steps;
    float gain;
};

juce::AudioBuffer<float> kitGroove (const std::vector<GroovePart>& parts, const char* bass, double bpm, double rate,
                                    double leadIn, double seconds, double swing = 0.5, int barsPerBassNote = 1)
{
    const juce::String folder ("/usr/share/hydrogen/data/drumkits/");
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    audio.clear();
    const double step = 60.0 / bpm / 4.0 * rate;
    const int steps = (int) ((audio.getNumSamples() - leadIn * rate) / step);
    const auto at = [&] (int s) { return leadIn * rate + (s + (s % 2 == 1 ? 2.0 * swing - 1.0 : 0.0)) * step; };
    for (const auto& part : parts)
    {
        auto sample = oneShot (folder + part.sample, rate);
        float peak = 1e-6f;
        for (const float v : sample)
            peak = std::max (peak, std::abs (v));
        for (auto& v : sample)
            v /= peak;
        for (int s = 0; s < steps; ++s)
            if (part.steps[(size_t) s % std::strlen (part.steps)] == 'x')
                addOneShot (audio, sample, at (s), part.gain);
    }
    const auto played = [bass] (int s) { return bass[s % 16] == 'x' || bass[s % 16] == 'o'; };
    for (int s = 0; s < steps; ++s)
    {
        if (! played (s))
            continue;
        int length = 1;
        while (length < 8 && ! played (s + length))
            ++length;
        const double octave = bass[s % 16] == 'o' ? 2.0 : 1.0;
        const double hz = octave * 55.0 * std::pow (2.0, (double) ((s / (16 * barsPerBassNote)) % 4 * 3) / 12.0),
                     noteSeconds = 0.9 * length * step / rate;
        std::vector<float> note ((size_t) (noteSeconds * rate));
        for (size_t i = 0; i < note.size(); ++i)
        {
            const double t = (double) i / rate;
            double v = 0.0;
            for (int k = 1; k <= 5; ++k)
                v += std::sin (2.0 * juce::MathConstants<double>::pi * hz * k * t) / k;
            note[i] = (float) (v * std::min (1.0, t / 0.003) * std::min (1.0, (noteSeconds - t) / 0.02) * std::exp (-3.0 * t));
        }
        addOneShot (audio, note, at (s), 0.5f);
    }
    return audio;
}

// The file, a groove at `bpm` whose beats fall on every multiple of a beat
// from `cutAt` seconds before its start, read at its tempo within 1% with
// its first beat within 20 ms of one of them.
void expectReadOnItsBeats (const juce::File& file, double bpm, double cutAt)
{
    const auto d = detect (file);
    const double beat = 60.0 / bpm;
    EXPECT_NEAR (d.bpm, bpm, 0.01 * bpm);
    const double firstBeat = std::ceil (cutAt / beat) * beat - cutAt;
    EXPECT_LE (circularDistance (d.offset, firstBeat, beat), 0.02) << "offset " << d.offset;
}

// `seconds` of `whole` from `cutAt` on (a track cut from within, sound
// already playing) read at `bpm`, its first grid beat within 20 ms of the
// groove's first beat after the cut.
void expectCutGrooveOnItsBeats (const juce::AudioBuffer<float>& whole, const juce::String& name, double bpm, double rate,
                                double cutAt, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    for (int ch = 0; ch < 2; ++ch)
        audio.copyFrom (ch, 0, whole, ch, (int) (cutAt * rate), audio.getNumSamples());
    audio.applyGain (0.8f / std::max (1e-6f, audio.getMagnitude (0, audio.getNumSamples())));
    const auto file = brimza::test::testFolder ("tempo").getChildFile (name + ".wav");
    ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
    expectReadOnItsBeats (file, bpm, cutAt);
}
} // namespace

// Grooves whose drum skeletons recur at another level of the same pulse:
// the level read is the beat a listener taps, and the grid lands on it. A
// slow swung backbeat is not its eighth notes; half-time drum and bass and
// trap (a snare once a bar, fast hats) are not their half or their third; a
// waltz is counted in its beats, not its bars or its eighths. Dubstep and
// trap whose hats play eighths around a snare once a bar read as a slow
// backbeat with sixteenth hats (70, 72) until those hats counted; a
// thrash skank beat at 196 (the snare on every off-beat of 98) read 98.
// Hardcore at 190 (a kick on every beat, a clap on two and four) read 95:
// no doubling went past 180 on the kicks' evenness; a hip hop at 94 whose
// kick plays every eighth keeps its tempo by the snare on its beats.
// A slow shuffle counted in triplets, the kick on the last triplet of a
// beat: the periodicity of two triplets (three halves of the beat) was the
// strongest family, and 62 read 93, which no octave of the beat reaches;
// its bars repeat every four beats, not every four or eight of those
// steps. Which of its octaves (62 or 124) is still open: `eitherOctave`.
// A slow blues of kick and snare alone at 62 read 124: no hats to tell,
// and nothing at all plays on every other beat of 124. A drum and bass at
// 171 whose kick (a tom) rings in the snare's bands read 85: its snare on
// every off-beat shows only where the middle and high bands rise together.
// Hip hop whose kick plays the off-beats or falls under the snare read at
// double: a trap soul at 86 (kicks on the and of two and three, its clap
// and first kick on the off-beats of a grid drawn onto them) through the
// off-beat snare, a lo-fi at 89 through the evenness of the faster beats;
// the clap or snare alone on two and four, heard where the middle and high
// bands rise together, keeps them at their tempo. An electro groove at 126
// whose 808 kick (a beat and three quarters in, the and of three, a
// sixteenth after the second snare) lands next to its snare read 84, two
// thirds of it: the kick near the snare hid a backbeat the snare alone
// leaves in no doubt. Fast swing at 198 with rimshots on two, three and
// four of its beat and the kick on one read 99: above 180 the evenness of
// the faster beats no longer doubles, and a snare on the third beat as loud
// as on two and four is no off-beat snare at half; the crack on three of the
// slow reading's four eighths, the low end on the faster beats too, is. Hip
// hop at 92-94 with open hats, or kicks and a rim, on its off-beats keeps its
// tempo: its backbeat stands far above them. So do hip hop at 96 with
// sixteenth hats, boom bap at 90 with the hi-hat's foot on the off-beats,
// and a house groove at 124 whose open hats on the off-beats have no clap
// beside them: whatever doubles fast songs read at half must leave them.
// Hip hop at 94-96 with a bass starting a note on every eighth (in octaves
// or not) read at double: the bass looked like hardcore's kick on every
// eighth and rose under the snare, so no backbeat by loudness held it; its
// crack on two and four does. At 90 on another kit the same bass must not
// tip the evenness of the faster beats either. Electro at 132 on an
// acoustic kit, open hats on the off-beats, read 88, two thirds of it: its
// kick rings in the snare's bands a sixteenth from the snare and half a
// beat before it, so no backbeat showed by the kick or the snare's
// loudness; the crack repeats after two of its beats and not after two of
// 88's. Moombahton at 107 and 110 on acoustic kits read at half: the
// strongest place of its two-beat figure is the dembow's snare on the
// off-beat, where the beats read alternated as a slow backbeat's do; its
// kick and bass rise between those places and its low end repeats after
// every two beats. Future bass at 144 (the kick on one in every other bar
// and on the and of three in every bar, the 808 bass from there, the clap
// on three, hats on the eighths left out under them) read 72: the kick on
// the and of three drew the beats read a sixteenth off the faster bar's,
// so the kick on one and the clap fell on the sixteenths between the
// eighths read, where the hats seemed to stop. Drill at 144 (the snare on
// three, hats in threes and twos of its sixteenths with a roll) read 72:
// its hats fall on the thirty-second notes of 72, where nothing else of the
// mix does. Half-time drum and bass at 172 and 176 with one drop of eight
// bars, on a kit whose hard kick clicks in the snare's bands and whose
// snare's body rises in the low end, read 86 and 88: in the drop the snare
// stood under twice the kick's click, and the kick under twice as strong on
// the beats read as on the off-beats; the beat between the kicks, empty,
// shows it. Drum and bass at 170 and 175, the snare quiet under
// the bass and hats, the mix driven, read 85 and 131 (three quarters of
// 175): at half, the snare stood under twice what the hats and the bass's
// notes raise on the beats read; the kick holding the beats read alone,
// nothing of it on the off-beats, shows it. Reggaeton at 93 on an
// acoustic kit (its kick on every beat, the snare and the bass on the
// dembow) read 186: with the beats read on the off-beats, where the snare
// and the bass pull them, the kick and the bass passed for a kick on every
// eighth; the bass and the snare's body alone on the sixteenth three after
// the kick show the dembow. Synthwave at 94 and 96 (a kick on one and
// three, the snare on two and four, a bass louder than the drums on every
// eighth, leaping an octave on each off-beat) read at double: the leap rose
// in the snare's bands on every off-beat far above the snare, as an off-beat
// snare at half does; its harmonics thin out below the top bands, where the
// snare and the hats on the beats stand higher.
TEST (TempoDetection, GroovesReadAtTheLevelAListenerTaps)
{
    using brimza::test::Groove;
    struct Case
    {
        const char* name;
        Groove groove; // the tempo, and the drums unless a kit plays them
        bool eitherOctave = false;
        std::vector<GroovePart> kit = {}; // a hydrogen-data kit's one-shots over a bass
        const char* bass = "";
        float drive = 0.0f; // where set, the kit's mix driven through a soft clip, as a master is
    };
    // A kit whose kick is a tom: it rings in the snare's bands.
    const char* tomKick = "Audiophob/86335__zgump__tom-0105.wav";
    // Half-time drum and bass: the snare on three of each bar but in one
    // drop of eight bars from bar 16, where it plays two and four.
    std::string oneDropOfEight;
    for (int bar = 0; bar < 48; ++bar)
        oneDropOfEight += bar >= 16 && bar < 24 ? "....x.......x..." : "........x.......";
    // A song at 84 whose kick, strum and cross-stick play every beat alike,
    // with one phrase of snare fills on every off-beat from bar 8 (the
    // cross-stick silent there): that phrase stands as clearly as a drop of
    // drum and bass read at half.
    std::string onePhraseOfFills, crossStickAround;
    for (int bar = 0; bar < 32; ++bar)
    {
        const bool fills = bar >= 8 && bar < 16;
        onePhraseOfFills += fills ? "..x...x...x...x." : "................";
        crossStickAround += fills ? "................" : "x...x...x...x...";
    }
    const Case cases[] = {
        { "boom bap", { 80.0, 4, 0.62, "X......x..X.....", "....X.......X...", "x.x.x.x.x.x.x.x." } },
        { "ballad", { 68.0, 4, 0.5, "X.......x.......", "....X.......X...", "x.x.x.x.x.x.x.x." } },
        { "dembow", { 94.0, 4, 0.5, "X...X...X...X...", "...x..x....x..x.", "x.x.x.x.x.x.x.x." } },
        { "half-time drum and bass", { 172.0, 4, 0.5, "X.........X.....", "........X.......", "xoxoxoxoxoxoxoxo" } },
        { "trap", { 140.0, 4, 0.5, "X......X..X.....", "........X.......", "xxxxxxxxxxxxxxxx" } },
        { "rock", { 126.0, 2, 0.5, "X...X.x.", "..X...X.", "xoxoxoxo" } },
        { "waltz", { 96.0, 2, 0.5, "X.....", "..x.x.", "xoxoxo" } },
        { "dubstep", { 140.0, 4, 0.5, "X.....X.....x...", "........X.......", "..x.x...x.x.x.x." } },
        { "half-time trap", { 144.0, 4, 0.5, "X..x..X.........", "........X.......", "..x.x...x.x.x.x." } },
        { "slow ballad", { 62.0, 4, 0.5, "X.......x.......", "....X.......X...", "x.x.x.x.x.x.x.x." } },
        { "two-step drum and bass", { 174.0, 4, 0.5, "X.........X.....", "....X.......X...", "x.x.x.x.x.x.x.x." } },
        { "thrash", { 196.0, 2, 0.5, "X...X...", "..X...X.", "x.x.x.x." } },
        { "hardcore", { 190.0, 2, 0.5, "X.X.X.X.", "..X...X.", ".x.x.x.x" } },
        { "gabber, kick ringing in the snare's bands",
          { 194.0 },
          false,
          { { tomKick, "x...x...x...x...", 1.0f },
            { "ColomboAcousticDrumkit/snare-opaque-normal-mic-normal_shot2.flac", "....x.......x...", 0.7f },
            { "ColomboAcousticDrumkit/hihat-open-1.flac", "..x...x...x...x.", 0.4f } },
          "" },
        { "gabber, a bass between the kicks",
          { 190.0 },
          false,
          { { tomKick, "x...x...x...x...", 1.0f }, { "Millo_MultiLayered2/clap_01.flac", "....x.......x...", 0.7f },
            { "Millo_MultiLayered2/hhopen_01.flac", "..x...x...x...x.", 0.4f } },
          ".x...x...x...x.." },
        { "hip hop, kick on every eighth", { 94.0, 4, 0.5, "X.X.X.X.X.X.X.X.", "....X.......X...", "x.x.x.x.x.x.x.x." } },
        { "slow shuffle", { 62.0, 3, 0.5, "X.....X..X..", "...X.....X..", "xxxxxxxxxxxx" }, true },
        { "slow shuffle, soft hats", { 62.0, 3, 0.5, "X.....X..X..", "...X.....X..", "oooooooooooo" }, true },
        { "slow shuffle, kick on every beat", { 62.0, 3, 0.5, "X..X..X..X..", "...X.....X..", "xxxxxxxxxxxx" }, true },
        { "slow blues, nothing between the beats", { 62.0, 4, 0.5, "X.......X.......", "....X.......X...", "" } },
        { "drum and bass, kick ringing in the snare's bands",
          { 171.0 },
          false,
          { { tomKick, "x.........x.....", 0.9f }, { "Audiophob/124382__cubix__8bit-snare.wav", "....x.......x...", 0.6f },
            { "Audiophob/116973__cbeeching__hat-light.wav", "x...x...x...x...", 0.3f } },
          "x.........x....." },
        { "trap soul, sixteenth hats",
          { 86.0 },
          false,
          { { "rumpf_kit_z01_h2/beats_06-38.flac", "x......x..x...x.", 1.0f }, { "rumpf_kit_z01_h2/beats_01-26.flac", "....x.......x...", 0.7f },
            { "rumpf_kit_z01_h2/beats_09-10.flac", "xxxxxxxxxxxxxxxx", 0.25f } },
          "" },
        { "electro, a kick a sixteenth after the snare",
          { 126.0 },
          false,
          { { "TR808EmulationKit/808_Kick_Long.flac", "x......x..x..x..", 0.9f }, { "TR808EmulationKit/808_Snare_1.flac", "....x.......x...", 0.6f },
            { "TR808EmulationKit/808_Hat_Closed.flac", "xxxxxxxxxxxxxxxx", 0.25f }, { "TR808EmulationKit/808_Hat_Open.flac", "..............x.", 0.3f } },
          "x......x..x..x.." },
        { "lo-fi, a kick under the snare",
          { 89.0 },
          false,
          { { "BJA_Pacific/BD_08.aiff", "x.....x...x..x..", 0.7f }, { "BJA_Pacific/SN_08.aiff", "....x.......x...", 0.55f },
            { "BJA_Pacific/HH_08.aiff", "x.xxx.xxx.xxx.xx", 0.25f } },
          "" },
        { "fast one drop",
          { 152.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x.......x.......", 0.9f }, { "ColomboAcousticDrumkit/snare-opaque-normal-mic-rimshot2.flac", "....x...x...x...", 0.6f },
            { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.25f } },
          "x.......x......." },
        { "fast swing, rimshots on two, three and four",
          { 198.0 },
          false,
          { { "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-soft2.flac", "x...............", 0.7f },
            { "ColomboAcousticDrumkit/crash16i__ride2.flac", "x...x..xx...x..x", 0.3f },
            { "ColomboAcousticDrumkit/snare-opaque-normal-mic-rimshot2.flac", "....x...x...x...", 0.5f } },
          "" },
        { "hip hop, open hats on the off-beats",
          { 94.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x......x..x.....", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.4f } },
          "" },
        { "hip hop, kicks and a rim on the off-beats under the backbeat",
          { 92.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x.x...x.x.x...x.", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "ColomboAcousticDrumkit/stick-rim-9.flac", "..x...x...x...x.", 0.45f }, { "GMRockKit/HatClosed-Med.wav", "x.xxx.xxx.xxx.xx", 0.2f } },
          "x.x...x.x.x...x." },
        { "hip hop at 96, sixteenth hats, the bass with the kick",
          { 96.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x......x..x.....", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.2f } },
          "x......x..x....." },
        { "hip hop at 96, sixteenth hats, a bass on every eighth",
          { 96.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x......x..x.....", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.2f } },
          "x.x.x.x.x.x.x.x." },
        { "hip hop at 90, another kit, a bass on every eighth",
          { 90.0 },
          false,
          { { "BJA_Pacific/BD_08.aiff", "x......x..x.....", 0.9f }, { "BJA_Pacific/SN_08.aiff", "....x.......x...", 0.7f },
            { "BJA_Pacific/HH_08.aiff", "xxxxxxxxxxxxxxxx", 0.2f } },
          "x.x.x.x.x.x.x.x." },
        { "hip hop at 94, a bass jumping octaves on every eighth",
          { 94.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x......x..x.....", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.2f } },
          "x.o.x.o.x.o.x.o." },
        { "boom bap at 90, the hi-hat's foot on the off-beats",
          { 90.0 },
          false,
          { { "BJA_Pacific/BD_08.aiff", "x.....x...x.....", 0.9f }, { "BJA_Pacific/SN_08.aiff", "....x.......x...", 0.7f },
            { "Millo_MultiLayered2/hhpedal_01.flac", "..x...x...x...x.", 0.35f } },
          "x.....x...x....." },
        { "electro, an acoustic kit's kick three sixteenths from the next, open hats on the off-beats",
          { 132.0 },
          false,
          { { "Millo-Drums_v.1/bd1.flac", "x......x..x.....", 0.9f }, { "Millo-Drums_v.1/snare1.flac", "....x.......x...", 0.6f },
            { "Millo-Drums_v.1/closehihat3.flac", "xxxxxxxxxxxxxxxx", 0.25f }, { "Millo-Drums_v.1/openhat2.flac", "..x...x...x...x.", 0.35f } },
          "x......x..x....." },
        { "moombahton, an acoustic kit",
          { 107.0 },
          false,
          { { "ColomboAcousticDrumkit/bassdrum-4mics-br-stereo-normal3.flac", "x...x...x...x...", 0.9f },
            { "ColomboAcousticDrumkit/snare-opaque-normal-mic-rimshot6.flac", "...x..x....x..x.", 0.6f },
            { "ColomboAcousticDrumkit/hihat-semi-open-2.flac", "x.x.x.x.x.x.x.x.", 0.25f },
            { "ColomboAcousticDrumkit/hihat-open-4.flac", "..x.......x.....", 0.3f } },
          "x..x..x.x..x..x." },
        { "moombahton at 110, another kit",
          { 110.0 },
          false,
          { { "BJA_Pacific/BD_08.aiff", "x...x...x...x...", 0.9f }, { "BJA_Pacific/SN_08.aiff", "...x..x....x..x.", 0.6f },
            { "BJA_Pacific/HH_08.aiff", "x.x.x.x.x.x.x.x.", 0.25f }, { "BJA_Pacific/HH2_08.aiff", "..x.......x.....", 0.3f } },
          "x..x..x.x..x..x." },
        { "future bass, hats left out under the kick and the clap",
          { 144.0 },
          false,
          { { "Millo_MultiLayered2/bd_01.flac", "x.........x.........x.....x.....", 0.9f },
            { "Millo_MultiLayered2/clap_01.flac", "........x.......", 0.6f },
            { "Millo_MultiLayered2/hhclosed_01.flac", "..x.x.x.....x.x.x.x...x.....x.x.", 0.2f } },
          "..........x....." },
        { "drill, hats in threes and twos",
          { 144.0 },
          false,
          { { "TR808EmulationKit/808_Kick_Long.flac", "x.........x.......x..x..........", 0.9f },
            { "TR808EmulationKit/808_Snare_1.flac", "........x.......", 0.6f },
            { "TR808EmulationKit/808_Hat_Closed.flac", "x..x..x.x..x..x.x..x..x.xxx.x.x.", 0.25f } },
          "x.........x....." },
        { "house without a clap, open hats on the off-beats",
          { 124.0 },
          false,
          { { "TR808EmulationKit/808_Kick_Long.flac", "x...x...x...x...", 0.9f }, { "TR808EmulationKit/808_Hat_Open.flac", "..x...x...x...x.", 0.35f } },
          "..x...x...x...x." },
        { "half-time drum and bass, one drop, a snare rising in the low end as loudly as the kick",
          { 171.0, 4, 0.5, "", "", "", 60.0 },
          false,
          { { "BJA_Pacific/BD_08.aiff", "x.........x.....", 0.9f }, { "BJA_Pacific/SN_08.aiff", oneDropOfEight.c_str(), 0.8f },
            { "TR808EmulationKit/808_Shaker.flac", "xxxxxxxxxxxxxxxx", 0.2f }, { "BJA_Pacific/HH_08.aiff", "x.x.x.x.x.x.x.x.", 0.25f } },
          "................" },
        { "half-time drum and bass at 172, one drop, a hard kick clicking in the snare's bands",
          { 172.0, 4, 0.5, "", "", "", 60.0 },
          false,
          { { "HardElectro1/HardHse_K_02.flac", "x.........x.....", 0.9f }, { "HardElectro1/PowR_SN_1.flac", oneDropOfEight.c_str(), 0.4f },
            { "HardElectro1/FX_Chh_01.flac", "x.x.x.x.x.x.x.x.", 0.25f } },
          "................" },
        { "half-time drum and bass at 176, one drop, a hard kick clicking in the snare's bands, a louder snare",
          { 176.0, 4, 0.5, "", "", "", 60.0 },
          false,
          { { "HardElectro1/HardHse_K_02.flac", "x.........x.....", 0.9f }, { "HardElectro1/PowR_SN_1.flac", oneDropOfEight.c_str(), 0.5f },
            { "HardElectro1/FX_Chh_01.flac", "x.x.x.x.x.x.x.x.", 0.25f } },
          "................" },
        { "strummed song at 84, one phrase of fills on the off-beats",
          { 84.0, 4, 0.5, "", "", "", 90.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x...x...x...x...", 0.6f }, { "GMRockKit/Snare-Hard.wav", onePhraseOfFills.c_str(), 0.7f },
            { "GMRockKit/SnareRimshot-Med.wav", crossStickAround.c_str(), 0.6f }, { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.25f } },
          "x...x...x...x..." },
        { "drum and bass at 170, a quiet snare under the bass, driven",
          { 170.0, 4, 0.5, "", "", "", 40.0 },
          false,
          { { "Millo-Drums_v.1/bd1.flac", "x.........x.....", 0.9f }, { "Millo-Drums_v.1/snare1.flac", "....x.......x...", 0.15f },
            { "TR808EmulationKit/808_Shaker.flac", "xxxxxxxxxxxxxxxx", 0.1f }, { "Millo-Drums_v.1/closehihat3.flac", "x.x.x.x.x.x.x.x.", 0.25f } },
          "x.........x.....",
          2.5f },
        { "drum and bass at 175, a quiet snare under the bass, driven",
          { 175.0, 4, 0.5, "", "", "", 40.0 },
          false,
          { { "Millo-Drums_v.1/bd1.flac", "x.........x.....", 0.9f }, { "Millo-Drums_v.1/snare1.flac", "....x.......x...", 0.15f },
            { "TR808EmulationKit/808_Shaker.flac", "xxxxxxxxxxxxxxxx", 0.1f }, { "Millo-Drums_v.1/closehihat3.flac", "x.x.x.x.x.x.x.x.", 0.25f } },
          "x.........x.....",
          2.5f },
        { "reggaeton at 93, an acoustic kit, the snare on the dembow",
          { 93.0 },
          false,
          { { "ForzeeStereo/Kick-2.wav", "x...x...x...x...", 0.9f }, { "ForzeeStereo/Snare-2.wav", "...x..x....x..x.", 0.6f },
            { "ForzeeStereo/HiHatClosed-2.wav", "x.x.x.x.x.x.x.x.", 0.25f } },
          "x..x..x.x..x..x." },
        { "synthwave at 94, a bass leaping an octave on every off-beat over quieter drums",
          { 94.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x.......x.......", 0.45f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.3f },
            { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.125f } },
          "x.o.x.o.x.o.x.o." },
        { "synthwave at 96, sixteenth hats, a bass leaping an octave on every off-beat over quieter drums",
          { 96.0 },
          false,
          { { "GMRockKit/Kick-Hard.wav", "x.......x.......", 0.45f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.3f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.125f } },
          "x.o.x.o.x.o.x.o." },
    };
    const bool kitsInstalled = juce::File ("/usr/share/hydrogen/data/drumkits/Audiophob").isDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (! c.kit.empty() && ! kitsInstalled)
            continue;
        const auto file = brimza::test::testFolder ("tapped").getChildFile (juce::String (c.name).replace (" ", "-") + ".wav");
        auto audio = c.kit.empty() ? brimza::test::synthesiseGroove (c.groove, 44100.0)
                                   : kitGroove (c.kit, c.bass, c.groove.bpm, 44100.0, 0.0, c.groove.seconds);
        if (c.drive > 0.0f)
            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    audio.setSample (ch, i, 0.5f * std::tanh (c.drive * audio.getSample (ch, i)));
        ASSERT_TRUE (brimza::test::writeWav (file, audio, 44100.0));
        const auto d = detect (file);
        const double expected = c.eitherOctave && d.bpm > 1.5 * c.groove.bpm ? 2.0 * c.groove.bpm : c.groove.bpm;
        EXPECT_NEAR (d.bpm, expected, 0.01 * expected) << "read " << d.bpm;
        EXPECT_LE (circularDistance (d.offset, 0.0, 60.0 / c.groove.bpm), 0.020) << "offset " << d.offset;
    }
}

// A bass note out of near silence between the kicks rises on the onsets'
// log scale as far as a kick landing on the bass still ringing, and drew
// the grid half a beat off the kicks in a dembow (its snares between the
// beats too) and in a techno bar whose bass starts a sixteenth after the
// kicks and plays the off-beats; in a two-step (kicks on one and the and of
// three, bass and open hat on every off-beat) its clear backbeat was not
// enough to bring the grid back. The grid lands on the kicks, as it does in
// a hardcore bar (bass and open hat on every off-beat). Rock whose kicks
// fall on every off-beat or every eighth, with a bass on every eighth and a
// backbeat, keeps its grid on the beat.
TEST (TempoDetection, BassBetweenTheKicksLeavesTheGridOnTheKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        const char* name;
        double bpm, leadIn;
        std::vector<GroovePart> parts;
        const char* bass;
    };
    const char* kick = "GMRockKit/Kick-Hard.wav";
    const Case cases[] = {
        { "dembow", 92.0, 0.76,
          { { kick, "x...x...x...x...", 0.9f }, { "GMRockKit/Snare-Hard.wav", "...x..x....x..x.", 0.63f },
            { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.27f } },
          "x..x..x.x..x..x." },
        { "techno", 128.0, 0.43,
          { { kick, "x...x...x...x...", 0.9f }, { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.27f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.15f } },
          ".xx.x.x..xx.x.x." },
        { "two-step", 132.0, 0.61,
          { { kick, "x.........x.....", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.63f },
            { "GMRockKit/HatClosed-Med.wav", "xxxxxxxxxxxxxxxx", 0.27f }, { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.27f } },
          "..x...x...x...x." },
        { "hardcore", 175.0, 0.21,
          { { kick, "x...x...x...x...", 0.9f }, { "GMRockKit/HandClap.wav", "....x.......x...", 0.54f },
            { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.27f } },
          "..x...x...x...x." },
        { "rock, a kick on every off-beat", 118.0, 0.33,
          { { kick, "x.x...x.x.x...x.", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.3f } },
          "x.x.x.x.x.x.x.x." },
        { "rock, a kick on every eighth", 140.0, 0.52,
          { { kick, "x.x.x.x.x.x.x.x.", 0.9f }, { "GMRockKit/Snare-Hard.wav", "....x.......x...", 0.7f },
            { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.3f } },
          "x.x.x.x.x.x.x.x." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr double rate = 48000.0;
        const auto file = brimza::test::testFolder ("tempo").getChildFile (
            "kicks-and-bass-" + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, kitGroove (c.parts, c.bass, c.bpm, rate, c.leadIn, 30.0), rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.01 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.02) << "offset " << d.offset;
    }
}

// A breakbeat cut from within whose kicks fall on the ands of the beats
// more often than on the beats (one, the and of two, of three and of four,
// a bass with them), under open hats on every off-beat as stabs or a
// ride would play there: the off-beats carry the most onset energy and the
// grid was fitted onto them, half a beat off, where the open hats made the
// snare on two and four look no clearer than they are. Twice as loud as on
// the beats between and half again as clear as any backbeat on the grid,
// the backbeat moves the grid onto its beats, also where a ghost snare on
// three leaves it less than four times as loud as there.
TEST (TempoDetection, BackbeatHoldsTheGridOverKicksAndOpenHatsOnTheOffBeats)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        const char* name;
        double bpm;
        std::vector<GroovePart> hats;
        const char* kicks = "x.....x...x...x.";
        float snareGain = 0.63f, ghostGain = 0.0f;
    };
    const std::vector<GroovePart> openAndClosed = { { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.35f },
                                                    { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.27f } };
    const Case cases[] = {
        { "open hats on the off-beats", 128.0, { { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.35f } } },
        { "open hats on the off-beats, closed hats on the eighths",
          130.0,
          { { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.3f }, { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.27f } } },
        { "a ghost snare on three", 128.0, openAndClosed, "x.....x...x...x.", 0.63f, 0.35f },
        { "a ghost snare on three, the backbeat softer", 128.0, openAndClosed, "x.....x...x...x.", 0.4f, 0.25f },
        { "a ghost snare on three, no kick on the and of four", 128.0, openAndClosed, "x.....x...x.....", 0.4f, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr double rate = 44100.0, cutAt = 5.3, seconds = 30.0;
        auto parts = c.hats;
        parts.push_back ({ "GMRockKit/Kick-Hard.wav", c.kicks, 0.9f });
        parts.push_back ({ "GMRockKit/Snare-Hard.wav", "....x.......x...", c.snareGain });
        if (c.ghostGain > 0.0f)
            parts.push_back ({ "GMRockKit/Snare-Soft.wav", "........x.......", c.ghostGain });
        expectCutGrooveOnItsBeats (kitGroove (parts, c.kicks, c.bpm, rate, 0.0, cutAt + seconds),
                                   "breakbeat-" + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz"), c.bpm,
                                   rate, cutAt, seconds);
    }
}

// UK garage cut from within: a two-step's kick (one and the and of three)
// and snare on two and four under closed hats loudest on every swung
// sixteenth, a bass line with notes on them too. The hats' lattice of
// half-beats meets the onsets as well as the beats do, and the grid was
// fitted onto it, a swung sixteenth before the beat, where no move by
// quarters of a beat reaches the kick and snare; from there the beats come
// early after each half of the grid's beat, as swing never plays them.
TEST (TempoDetection, SwungHatsLeaveTheGridOnTheBeatNotTheSwungSixteenth)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        const char* kit;
        const char* kick;
        const char* snare;
        const char* hat;
        double bpm, swing;
    };
    const char* rock[] = { "GMRockKit/Kick-Hard.wav", "GMRockKit/Snare-Hard.wav", "GMRockKit/HatClosed-Med.wav" };
    const char* eight[] = { "TR808EmulationKit/808_Kick_Short.flac", "TR808EmulationKit/808_Snare_1.flac",
                            "TR808EmulationKit/808_Hat_Closed.flac" };
    // The 808 groove's grid was right before: swung sixteenths that come
    // late after the beats leave it there.
    const Case cases[] = {
        { "acoustic", rock[0], rock[1], rock[2], 128.0, 0.58 }, { "acoustic", rock[0], rock[1], rock[2], 132.0, 0.62 },
        { "acoustic", rock[0], rock[1], rock[2], 134.0, 0.66 }, { "808", eight[0], eight[1], eight[2], 130.0, 0.62 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kit) + " kit, " + juce::String (c.bpm) + " BPM, swing " + juce::String (c.swing));
        constexpr double rate = 44100.0, cutAt = 5.3, seconds = 30.0;
        const std::vector<GroovePart> parts = { { c.kick, "x.........x.....", 0.9f },
                                                { c.snare, "....x.......x...", 0.6f },
                                                { c.hat, ".x.x.x.x.x.x.x.x", 0.45f },
                                                { c.hat, "x.x.x.x.x.x.x.x.", 0.15f } };
        expectCutGrooveOnItsBeats (kitGroove (parts, "x..x......x..x..", c.bpm, rate, 0.0, cutAt + seconds, c.swing),
                                   "two-step-" + juce::String (c.kit) + "-" + juce::String (c.bpm) + "-" + juce::String (c.swing),
                                   c.bpm, rate, cutAt, seconds);
    }
}

// A track that starts from silence starts on a beat. A techno bass a
// sixteenth after a short 808 kick carries as much onset energy as the
// kicks and held the grid on the bass; the first sound (the first kick)
// puts it back on the kicks, and the grid stays there with an off-beat house
// bass louder than the kick or a trance bass rolling between the kicks. An
// intro without kick whose first sound is off the beat (a bass under claps
// on two and four, or open hats alone) does not move the grid off the kicks
// that come in later.
TEST (TempoDetection, GridGoesThroughTheFirstSoundAfterSilence)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        const char* name;
        double bpm, leadIn;
        const char* kick;
        float kickGain;
        const char* bass;
        int barsWithoutKick;
        const char* claps = "....x.......x...";
    };
    const char* rock = "GMRockKit/Kick-Hard.wav";
    const char* eight = "TR808EmulationKit/808_Kick_Short.flac";
    const Case cases[] = {
        { "techno, an 808 kick with the bass a sixteenth after it", 128.0, 0.41, eight, 0.4f, ".xx..xx..xx..xx.", 0 },
        { "house, the off-beat bass louder than the kick", 124.0, 0.31, rock, 0.15f, "..x...x...x...x.", 0 },
        { "trance, a rolling bass", 136.0, 0.47, eight, 0.35f, ".xxx.xxx.xxx.xxx", 0 },
        { "hardcore, an intro without kick", 175.0, 0.23, rock, 0.9f, "..x...x...x...x.", 2 },
        { "techno, an intro of off-beat hats alone", 130.0, 0.29, rock, 0.9f, "................", 2, "................" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr double rate = 44100.0, seconds = 30.0;
        const std::vector<GroovePart> rest = { { "GMRockKit/HandClap.wav", c.claps, 0.5f },
                                               { "GMRockKit/HatOpen-Med.wav", "..x...x...x...x.", 0.27f } };
        auto audio = kitGroove (rest, c.bass, c.bpm, rate, c.leadIn, seconds);
        const double kicksFrom = c.leadIn + c.barsWithoutKick * 4.0 * 60.0 / c.bpm;
        const auto kicks = kitGroove ({ { c.kick, "x...x...x...x...", c.kickGain } }, "................", c.bpm, rate,
                                      kicksFrom, seconds);
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, kicks, ch, 0, audio.getNumSamples());
        const auto file = brimza::test::testFolder ("tempo").getChildFile (
            "first-sound-" + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.01 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, c.leadIn, 60.0 / c.bpm), 0.02) << "offset " << d.offset;
    }
}

namespace
{
// A dance track as producers make one, cut from within (sound already
// playing): a synthesised kick (a sine sweeping down from 150 Hz onto 50)
// on every beat, a kit's clap on two and four and open hat on the
// off-beats, and a plucked saw bass `bassGain` times as loud as the kick
// (or, with `reese`, two detuned saws held through each note), ducked by
// each kick (sidechain), the clap and hat at `drumGain` times their usual
// level, the whole limited as masters are. With `restBeforeEachBar`, the
// bar's last bass note ends at the bar line instead of ringing on; `kicks`
// are the bar's kicks (16 steps), on every beat unless told; `kitKick`, a
// kit's kick one-shot (under the drum kits' folder, peak-normalised) played
// in place of the synthesised one.
juce::AudioBuffer<float> danceTrack (double bpm, double rate, const char* bass, float bassGain, double cutAt, double seconds,
                                     bool reese = false, float drumGain = 1.0f, bool restBeforeEachBar = false,
                                     const char* kicks = "x...x...x...x...", const char* kitKick = nullptr)
{
    const double step = 60.0 / bpm / 4.0;
    const int n = (int) ((cutAt + seconds) * rate);
    std::vector<float> kick ((size_t) (0.35 * rate)), low ((size_t) n, 0.0f), duck ((size_t) n, 1.0f);
    double phase = 0.0;
    for (size_t i = 0; i < kick.size(); ++i)
    {
        const double t = (double) i / rate;
        phase += juce::MathConstants<double>::twoPi * (50.0 + 100.0 * std::exp (-t / 0.03)) / rate;
        kick[i] = (float) (std::sin (phase) * std::exp (-t / 0.15) * std::min (1.0, (0.35 - t) / 0.01));
    }
    if (kitKick != nullptr)
    {
        kick = oneShot (juce::String ("/usr/share/hydrogen/data/drumkits/") + kitKick, rate);
        float peak = 1e-6f;
        for (const float v : kick)
            peak = std::max (peak, std::abs (v));
        for (auto& v : kick)
            v /= peak;
    }
    const int steps = (int) ((double) n / rate / step);
    std::map<std::pair<int, int>, std::vector<float>> notes;
    for (int s = 0; s < steps; ++s)
    {
        const int at = (int) std::lround (s * step * rate);
        if (kicks[(size_t) s % std::strlen (kicks)] == 'x')
            for (int i = 0; i < (int) (0.5 * rate) && at + i < n; ++i)
                duck[(size_t) (at + i)] = (float) (1.0 - 0.7 * std::exp (-(double) i / (0.1 * rate)));
        if (bass[s % 16] != 'x')
            continue;
        int length = 1;
        while (length < 8 && bass[(s + length) % 16] != 'x' && ! (restBeforeEachBar && s % 16 + length >= 16))
            ++length;
        // A saw whose upper harmonics die first, as through a closing filter
        // (made once per pitch and length).
        const int pitch = (s / 32) % 4 * 3;
        auto& note = notes[{ pitch, length }];
        if (note.empty())
        {
            const double hz = 55.0 * std::pow (2.0, pitch / 12.0), noteSeconds = 0.9 * length * step;
            note.resize ((size_t) (noteSeconds * rate));
            for (size_t i = 0; i < note.size(); ++i)
            {
                const double t = (double) i / rate;
                double v = 0.0;
                if (reese)
                {
                    for (int k = 1; k <= 10; ++k)
                        for (const double detune : { 0.996, 1.004 })
                            v += 0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * detune * k * t) / std::pow (k, 1.5);
                    v *= std::min (1.0, t / 0.008);
                }
                else
                {
                    for (int k = 1; k < 24; ++k)
                        v += std::sin (juce::MathConstants<double>::twoPi * hz * k * t) / k * std::exp (-t * (6.0 + 2.5 * k));
                    v *= std::min (1.0, t / 0.001);
                }
                note[i] = (float) (v * std::min (1.0, (noteSeconds - t) / 0.01));
            }
        }
        for (size_t i = 0; i < note.size() && at + (int) i < n; ++i)
            low[(size_t) at + i] += note[i];
    }
    float peak = 1e-6f;
    for (const float v : low)
        peak = std::max (peak, std::abs (v));
    auto drums = kitGroove ({ { "TR808EmulationKit/808_Clap.flac", "....x.......x...", 0.5f * drumGain },
                              { "TR808EmulationKit/808_Hat_Open.flac", "..x...x...x...x.", 0.3f * drumGain } },
                            "................", bpm, rate, 0.0, cutAt + seconds);
    for (int s = 0; s < steps; ++s)
        if (kicks[(size_t) s % std::strlen (kicks)] == 'x')
            addOneShot (drums, kick, s * step * rate, 0.8f);
    const int from = (int) (cutAt * rate);
    juce::AudioBuffer<float> audio (2, n - from);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto j = (size_t) (from + i);
            const float mix = drums.getSample (ch, (int) j) + 0.8f * bassGain * low[j] / peak * duck[j];
            audio.setSample (ch, i, 0.5f * std::tanh (2.0f * mix));
        }
    return audio;
}

// Drum and bass over a reese: danceTrack's kick, bass and sidechain, a kit's
// kick on `kicks`, its snare on `snare` (a pattern of as many bars as it
// spells out), a shaker on every sixteenth and hats on every eighth.
juce::AudioBuffer<float> drumAndBassTrack (double bpm, double rate, const char* bass, float bassGain, const char* kicks,
                                           const char* snare, float snareGain, double cutAt, double seconds)
{
    auto audio = danceTrack (bpm, rate, bass, bassGain, cutAt, seconds, true, 0.0f, false, kicks);
    const auto drums = kitGroove ({ { "Millo-Drums_v.1/bd1.flac", kicks, 0.9f },
                                    { "Millo-Drums_v.1/snare1.flac", snare, snareGain },
                                    { "TR808EmulationKit/808_Shaker.flac", "xxxxxxxxxxxxxxxx", 0.2f },
                                    { "Millo-Drums_v.1/closehihat3.flac", "x.x.x.x.x.x.x.x.", 0.25f } },
                                  "................", bpm, rate, 0.0, cutAt + seconds);
    for (int ch = 0; ch < 2; ++ch)
        audio.addFrom (ch, 0, drums, ch, (int) (cutAt * rate), audio.getNumSamples());
    return audio;
}
// Neuro drum and bass: drumAndBassTrack's drums (its reese quiet) under a
// bass on the eighths of two bars (one, the and of two, three and four, as
// tempo-dance.py's neuro plays it), detuned saws whose low pass opens and
// shuts every sixteenth or eighth from a phase drawn for each note, driven.
juce::AudioBuffer<float> neuroTrack (double bpm, double rate, const char* kicks, float snareGain, float bassGain, double drive,
                                     double cutAt, double seconds)
{
    auto audio = drumAndBassTrack (bpm, rate, "x...............", 0.3f, kicks, "....x.......x...", snareGain, cutAt, seconds);
    const char* notes = "x.....x...x...x.x.....x...x.x...";
    const double step = 60.0 / bpm / 4.0;
    juce::Random random (17);
    const int n = audio.getNumSamples();
    std::vector<float> bass ((size_t) n, 0.0f);
    const int steps = (int) ((cutAt + seconds) / step);
    for (int s = 0; s < steps; ++s)
    {
        if (notes[s % 32] != 'x')
            continue;
        int length = 1;
        while (length < 8 && notes[(s + length) % 32] != 'x')
            ++length;
        const double hz = 55.0 * std::pow (2.0, random.nextInt (7) / 12.0);
        const double sweep = step * (random.nextBool() ? 1.0 : 2.0), offset = juce::MathConstants<double>::pi * random.nextDouble();
        const double from = s * step - cutAt, noteSeconds = 0.95 * length * step;
        for (int i = 0; i < (int) (noteSeconds * rate); ++i)
        {
            const int at = (int) std::lround (from * rate) + i;
            if (at < 0 || at >= n)
                continue;
            const double t = (double) i / rate;
            const double open = std::pow (std::sin (juce::MathConstants<double>::pi * t / sweep + offset), 2.0);
            const double cutoff = 120.0 * std::pow (15.0, open);
            double v = 0.0;
            for (int k = 1; k <= 40 && k * hz < 8000.0; ++k)
                for (const double detune : { 0.995, 1.005 })
                    v += 0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * detune * k * t) / k / std::sqrt (1.0 + std::pow (k * hz / cutoff, 4.0));
            bass[(size_t) at] = (float) (std::tanh (drive * v) * std::min (1.0, t / 0.006) * std::min (1.0, (noteSeconds - t) / 0.005));
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            audio.setSample (ch, i, 0.5f * std::tanh (2.0f * (audio.getSample (ch, i) + 0.25f * bassGain * bass[(size_t) i])));
    return audio;
}
} // namespace

// Neuro drum and bass: the two-step over two bars, the snare on two and
// four, and a bass of detuned saws whose filter snarls open and shut on
// every sixteenth or eighth (its phase drawn anew for each note), driven
// hard, on the faster beat's eighths. The snarl rises in the snare's bands
// wherever it opens, so the crack repeats after no number of beats of the
// slow reading and every off-beat snare test finds nothing: a louder bass
// or a quieter snare read at 86-88. The low end still stands on the faster
// tempo's eighths (with the two-step of one bar, which puts no kick on the
// slow reading's sixteenths in every other bar, at under half of what
// stands on its eighths: read at 84 with half asked). Its grid may still sit half a beat off (the kick on the
// and of three), which the tempo's level does not decide.
TEST (TempoDetection, NeuroUnderASnarlingBassReadsAtItsTempo)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/Millo-Drums_v.1").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data or hydrogen-drumkits is not installed";

    struct Case
    {
        double bpm;
        float snareGain, bassGain;
        double drive;
        const char* kicks;
    };
    constexpr const char* twoBars = "x.........x.....x.....x...x.....";
    const Case cases[] = { { 168.0, 0.6f, 2.5f, 6.0, twoBars },
                           { 170.0, 0.6f, 2.0f, 4.0, twoBars },
                           { 175.0, 0.4f, 3.0f, 7.0, twoBars },
                           // the two-step of one bar alone: no kick on the sixteenths of
                           // the slow reading in every other bar, so the low end stands
                           // there at under half of what stands on its eighths
                           { 168.0, 0.6f, 3.5f, 6.0, "x.........x....." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, snare x" + juce::String (c.snareGain) + ", bass x" + juce::String (c.bassGain)
                      + " driven x" + juce::String (c.drive) + ", kicks " + c.kicks);
        constexpr double rate = 44100.0, cutAt = 5.3;
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("neuro-snarl-" + juce::String (c.bpm) + "-" + juce::String (c.bassGain) + "-"
                                                                          + juce::String ((int) std::strlen (c.kicks)) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, neuroTrack (c.bpm, rate, c.kicks, c.snareGain, c.bassGain, c.drive, cutAt, 30.0), rate));
        EXPECT_NEAR (detect (file).bpm, c.bpm, 0.01 * c.bpm);
    }
}

// Dance tracks cut from within (no first sound to go by) whose bass rises
// in the low end as far as the kick or further: a psytrance bass rolling on
// the three sixteenths after each kick, an off-beat house bass and a
// syncopated tech house bass, each louder than the kick and pumped by it,
// some without clap or hats. The bass drew the grid onto its notes (a
// sixteenth off, or half a beat); the kick's pitch falls as it sounds and
// the bass holds its own, so the grid lands on the kicks. Where the bass is
// two to four times as loud, the kick lands on it still ringing or swelling
// back and adds little to the low end's loudness; it still rises in the low
// bands' onsets.
TEST (TempoDetection, KicksWhosePitchFallsHoldTheGridUnderALouderBass)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        const char* name;
        double bpm;
        const char* bass;
        float bassGain;
        bool reese = false;
        float drumGain = 1.0f;
    };
    const Case cases[] = {
        { "psytrance, a rolling bass half again as loud as the kick", 142.0, ".xxx.xxx.xxx.xxx", 1.6f },
        { "psytrance, a rolling bass as loud as the kick", 140.0, ".xxx.xxx.xxx.xxx", 1.1f },
        { "house, an off-beat bass louder than the kick", 124.0, "..x...x...x...x.", 3.5f },
        { "tech house, a syncopated bass louder than the kick", 126.0, "..x..xx...x..x.x", 2.5f },
        { "trance, a plucked bass rolling between the kicks, twice as loud", 128.0, ".xxx.xxx.xxx.xxx", 2.0f },
        { "psytrance without clap or hats, a plucked bass rolling between the kicks", 140.0, ".xxx.xxx.xxx.xxx", 3.0f, false, 0.0f },
        { "house without clap or hats, an off-beat pluck four times as loud", 140.0, "..x...x...x...x.", 4.0f, false, 0.0f },
        { "house without clap or hats, an off-beat reese three times as loud", 128.0, "..x...x...x...x.", 3.0f, true, 0.0f },
        { "tech house, a syncopated reese four times as loud", 144.0, "..x..xx...x..x.x", 4.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        constexpr double rate = 44100.0, cutAt = 5.3;
        const auto file = brimza::test::testFolder ("tempo").getChildFile (
            "falling-kicks-" + juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (
            file, danceTrack (c.bpm, rate, c.bass, c.bassGain, cutAt, 30.0, c.reese, c.drumGain), rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

// Drum and bass with the two-step in one bar (the kick on one and on the and
// of three, or on one, the and of one and the and of three), the snare on
// two and four standing less than three times over the din of a shaker and
// hats, and a reese bass held over a bar's first beat (from one, or from the
// and of four). The kick on the and of three rises out of the quiet and falls
// clearly in pitch, the kick on one lands on the held bass. At half the
// tempo the snare on four, just after that kick, stands over the din in too
// few places for the song's mean, and the track read at 86, or at three
// halves of that (129); at its tempo the fit, the kicks told by their pitch
// and the low end's loudness took the kick on the and of three for a beat,
// half a beat off, with the snare on two of the grid's off-beats. Told bar
// by bar the snare stands on both off-beats of the slow reading; and at
// drum and bass's tempo a snare on two off-beats two beats apart, louder
// than anything else in the bar, is a backbeat half a beat away. Neuro
// (the later rows: the two-step over one or two bars, a reese two to five
// times as loud as the drums on one, the and of two and the and of three,
// turning to another note every two bars, the snare no louder over the
// shaker and hats than the bass's attack) leaves the drums no say, its
// kicks and bass notes on the off-beats as often as on the beats; its bass
// turns on the bar line, and measured from the off-beats every turn falls
// mid-beat, which holds the grid on the beats.
TEST (TempoDetection, DrumAndBassGridStandsOnItsBeatsNotOnTheKickOnTheAndOfThree)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/Millo-Drums_v.1").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data or hydrogen-drumkits is not installed";

    struct Case
    {
        double bpm;
        const char* bass;
        float bassGain;
        float snareGain;
        const char* kicks;
    };
    const char* two = "x.........x.....";
    const char* twoBars = "x.........x.....x.....x...x.....";
    const Case cases[] = { { 172.0, "x...............", 2.0f, 0.4f, two },
                           { 170.0, "..............x.", 1.0f, 0.4f, two },
                           { 172.0, "x...............", 1.5f, 0.4f, "x.x.......x....." },
                           // neuro: the reese turning on one, the and of two and the and of three
                           { 170.0, "x.....x...x.....", 4.0f, 0.3f, twoBars },
                           { 174.0, "x.....x...x.....", 3.0f, 0.4f, twoBars },
                           { 176.0, "x.....x...x.....", 4.0f, 0.5f, twoBars },
                           { 166.0, "x.....x...x...x.", 4.0f, 0.5f, twoBars },
                           { 170.0, "x.....x...x...x.", 5.0f, 0.6f, twoBars },
                           { 172.0, "x.....x...x.....", 4.0f, 0.4f, two },
                           { 171.0, "x.....x...x.....", 4.0f, 0.5f, two },
                           { 173.0, "x.....x...x.....", 3.0f, 0.35f, "x.x.......x....." },
                           { 175.0, "x.....x...x.x...", 4.0f, 0.5f, twoBars } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, bass " + c.bass + " x" + juce::String (c.bassGain) + ", snare x" + juce::String (c.snareGain) + ", kicks " + c.kicks);
        constexpr double rate = 44100.0, cutAt = 5.3, seconds = 30.0;
        const auto audio = drumAndBassTrack (c.bpm, rate, c.bass, c.bassGain, c.kicks, "....x.......x...", c.snareGain, cutAt, seconds);
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("two-step-grid-" + juce::String (c.bpm) + "-"
                                                                      + juce::String (c.bass).replaceCharacter ('.', '-') + "-"
                                                                      + juce::String (c.bassGain) + "-" + juce::String (c.snareGain) + "-" + juce::String (c.kicks).replaceCharacter ('.', '-') + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

// Psytrance as it is made: no clap, the kick on every beat, a bass of two
// detuned saws rolling on the three sixteenths after each kick, louder than
// it and ringing on into the next kick but at the bar's end, open hats on
// the off-beats and closed ones on every sixteenth. Under the bass the
// kicks hardly rise but on the bar's first beat, so every other beat reads
// stronger than the next, the kick's falling pitch shows too seldom to
// double the tempo, and the open hat rings in the snare's bands halfway
// between two beats: such a track was read at half (71 BPM). The low end,
// the whole mix and the snare's bands all repeat after one beat as clearly
// as after two, as a drum loop's busy snare at the slower tempo does not.
TEST (TempoDetection, PsytranceWithoutAClapIsReadAtItsKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        double bpm;
        float bassGain;
        const char* open;
        const char* closed;
    };
    const Case cases[] = {
        { 141.0, 1.8f, "ColomboAcousticDrumkit/hihat-open-4.flac", "ColomboAcousticDrumkit/hihat-closed-4.flac" },
        { 144.0, 2.2f, "ColomboAcousticDrumkit/hihat-open-1.flac", "ColomboAcousticDrumkit/hihat-closed-6.flac" },
        { 143.0, 2.5f, "ColomboAcousticDrumkit/hihat-open-5.flac", "ColomboAcousticDrumkit/hihat-semi-open-2.flac" },
        { 142.0, 1.5f, "ColomboAcousticDrumkit/hihat-semi-open-1.flac", "ColomboAcousticDrumkit/hihat-closed-6.flac" },
        { 145.0, 3.0f, "ColomboAcousticDrumkit/hihat-open-4.flac", "ColomboAcousticDrumkit/hihat-closed-1.flac" },
        { 146.0, 2.0f, "TR808EmulationKit/808_Hat_Open.flac", "ColomboAcousticDrumkit/hihat-closed-4.flac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, bass x" + juce::String (c.bassGain) + ", " + c.open);
        constexpr double rate = 44100.0, cutAt = 5.3, seconds = 30.0;
        auto audio = danceTrack (c.bpm, rate, ".xxx.xxx.xxx.xxx", c.bassGain, cutAt, seconds, true, 0.0f, true);
        const auto hats = kitGroove ({ { c.open, "..x...x...x...x.", 0.3f },
                                       { c.closed, "xxxxxxxxxxxxxxxx", 0.12f },
                                       { c.closed, ".x..x...x...x...", 0.12f } },
                                     "................", c.bpm, rate, 0.0, cutAt + seconds);
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, hats, ch, (int) (cutAt * rate), audio.getNumSamples());
        const auto file = brimza::test::testFolder ("tempo").getChildFile (
            "psytrance-" + juce::String (c.bpm) + "-" + juce::String (c.bassGain) + "-" + juce::File (c.open).getFileNameWithoutExtension() + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

// Drum and bass as it is made: the two-step over two bars (a kit's kick
// layered on a synthesised one, on one and the and of three, then on one,
// the and of two and after three), a quiet snare on two and four at
// 170-176, a shaker on every sixteenth, hats on every eighth, and a reese
// bass louder than the drums starting with the first kicks, pumped by every
// kick. At half the tempo the snare falls on every off-beat, but the
// kick's click on the beats and the din of the shaker and the syncopated
// kicks between stood too high against it, and the track read at 85-88.
// Above that din, or against the beat between the kicks (the snare louder
// than anything on the beats), the snare stands clear. With the two-step in
// one bar (the kick on one and the and of three, or on one, the and of one
// and the and of three), the mix at half the tempo is as strong on the kick
// on the and of three as on the first, and beats read there put the snare
// a quarter of a beat read after them rather than on the off-beats: half a
// beat from the snare, the kicks fall on the beats. A quieter snare under a
// louder reese stands no higher than the bass's rise in a few of its bands
// and the shaker: the rise of most of the middle and high bands at once
// hears it. With the kick on the and of one, the mix is strongest there, a
// quarter of a beat read after the beat: the beats read a quarter of a beat
// either side of the mix's strongest place put the snare on the off-beats.
// A minute whose drop of two or three eight-bar phrases lies between
// half-time bars, the quiet snare under a loud reese: in the song's mean the
// half-time snare stands on the beats read at half, and bar by bar the quiet
// snare never stands twice over the din, so it read at 85-87. The song's
// mean asked of each eight bars, counted from the first beat read or from
// four bars later (a drop starting on a four-bar line), finds the drop.
// A single drop of eight bars there, on a four-bar line or two bars off it,
// fills at most one of those phrases, too few of them: it read at 83-88.
// One phrase counts where its snare stands twice over the beats and its
// kick on the beats, counted from every bar. A kick on the and of three and
// again under the snare on four leaves that snare's crack at six tenths of
// the one on two or less and the kick less clear of the off-beats, too
// unlike for that phrase: it read at 83-89. A phrase whose weaker snare
// follows a rise of the low end (the two-step's kick) asks less of both.
// A reese a sixteenth before each snare and after each kick (the
// dancefloor style) makes the kick and the bass on the and of three the
// mix's strongest place: beats read at half there put the snare a
// sixteenth of the reading off its eighths, and the snare's bands rise on
// those sixteenths more strongly than on the eighths, where a groove read
// right has its snare and chords: it read at 82-86.
TEST (TempoDetection, DrumAndBassUnderALoudBassReadsAtItsTempo)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/Millo-Drums_v.1").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data or hydrogen-drumkits is not installed";

    struct Case
    {
        double bpm;
        float bassGain;
        const char* kicks;
        int halfTimeBars = 0; // of every sixteen, the snare on three alone
        float snareGain = 0.4f;
        // Where set, a drop of that many bars from that bar (counted from
        // the first, before the cut) between half-time bars, in a minute.
        int dropFrom = 0, dropBars = 0;
        const char* bass = "x.........x.....";
    };
    const char* twoBars = "x.........x.....x.....x...x.....";
    const Case cases[] = { { 170.0, 1.5f, twoBars },
                           { 170.0, 2.5f, twoBars },
                           { 174.0, 1.5f, twoBars },
                           { 176.0, 1.5f, twoBars },
                           { 172.0, 1.5f, "x.........x....." },
                           { 172.0, 2.0f, "x.........x....." },
                           { 174.0, 1.5f, "x.x.......x....." },
                           { 172.0, 1.5f, "x.........x.....", 8, 0.7f },
                           { 168.0, 2.0f, twoBars, 8, 0.7f },
                           { 176.0, 1.5f, "x.x.......x.....", 6, 0.6f },
                           { 170.0, 1.5f, "x.........x.....", 8, 1.0f },
                           { 175.0, 2.0f, "x.........x.....", 0, 0.35f },
                           { 172.0, 2.5f, twoBars, 0, 0.35f },
                           { 172.0, 1.5f, "x.x.......x.....", 0, 0.3f },
                           { 175.0, 2.0f, "x.x.......x.....", 0, 0.35f },
                           { 172.0, 2.0f, "x.........x.....", 0, 0.35f, 12, 24 },
                           { 175.0, 2.0f, "x.x.......x.....", 0, 0.35f, 12, 24 },
                           { 170.0, 2.5f, twoBars, 0, 0.35f, 12, 24 },
                           { 171.0, 2.0f, "x.x.......x.....", 0, 0.35f, 8, 16 },
                           { 168.0, 1.5f, "x.........x.....", 0, 0.8f, 12, 8 },
                           { 170.0, 1.5f, twoBars, 0, 0.6f, 16, 8 },
                           { 175.0, 2.0f, "x.x.......x.....", 0, 0.5f, 20, 8 },
                           { 172.0, 1.5f, "x.........x.....", 0, 0.6f, 14, 8 },
                           { 166.0, 1.0f, "x.........x.....", 0, 0.5f, 18, 8 },
                           { 176.0, 1.5f, twoBars, 0, 0.45f, 22, 8 },
                           { 174.0, 1.5f, "x.........x.x...", 0, 0.6f, 12, 8 },
                           { 175.0, 1.5f, "x.........x.x...", 0, 0.6f, 20, 8 },
                           { 178.0, 1.5f, "x.........x.x...", 0, 0.6f, 12, 8 },
                           { 176.0, 1.5f, "x.........x.x...", 0, 0.6f, 16, 8 },
                           { 172.0, 1.5f, "x.........x.x...", 0, 0.5f, 14, 8 },
                           { 170.0, 2.0f, "x.........x.x...", 0, 0.6f, 16, 8 },
                           { 166.0, 1.0f, "x.........x.x...", 0, 0.6f, 18, 8 },
                           // the dancefloor style's reese, a sixteenth before each snare and
                           // after each kick
                           { 172.0, 1.5f, "x.........x.....", 0, 0.4f, 0, 0, "x..x......x..x.." },
                           { 164.0, 2.5f, "x.........x.....", 0, 0.4f, 0, 0, "x..x......x..x.." },
                           { 164.0, 3.5f, "x.........x.....", 0, 0.6f, 0, 0, "x..x......x..x.." } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, bass x" + juce::String (c.bassGain) + ", kicks " + c.kicks + ", "
                      + juce::String (c.halfTimeBars) + " half-time bars, snare x" + juce::String (c.snareGain) + ", drop of "
                      + juce::String (c.dropBars) + " bars from bar " + juce::String (c.dropFrom) + ", bass " + c.bass);
        constexpr double rate = 44100.0, cutAt = 5.3;
        const double seconds = c.dropBars > 0 ? 60.0 : 30.0;
        std::string snare;
        for (int bar = 0; bar < 16; ++bar)
            snare += bar < c.halfTimeBars ? "........x......." : "....x.......x...";
        if (c.dropBars > 0)
        {
            snare.clear();
            for (int bar = 0; bar * 240.0 / c.bpm < cutAt + seconds; ++bar)
                snare += bar >= c.dropFrom && bar < c.dropFrom + c.dropBars ? "....x.......x..." : "........x.......";
        }
        const auto audio = drumAndBassTrack (c.bpm, rate, c.bass, c.bassGain, c.kicks, snare.c_str(), c.snareGain, cutAt, seconds);
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("drum-and-bass-" + juce::String (c.bpm) + "-" + juce::String (c.bassGain) + "-"
                                                                      + juce::String (c.kicks).replaceCharacter ('.', '-') + "-"
                                                                      + juce::String (c.halfTimeBars) + "-" + juce::String (c.snareGain) + "-"
                                                                      + juce::String (c.dropFrom) + "-" + juce::String (c.dropBars) + "-"
                                                                      + juce::String (c.bass).replaceCharacter ('.', '-') + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

namespace
{
// Hard techno cut from within: a synthesised kick on every beat, and after
// it a rumble (the kick's echo, low and falling in pitch as the kick does,
// ducked by the next kick) on the three sixteenths between, `rumbleGain`
// times as loud as the kick; a kit's clap on two and four and closed hats
// on every sixteenth.
juce::AudioBuffer<float> rumbleTrack (double bpm, double rate, float rumbleGain, double cutAt, double seconds)
{
    const double step = 60.0 / bpm / 4.0;
    const int n = (int) ((cutAt + seconds) * rate);
    const auto falling = [rate] (double from, double to, double fall, double decay, double length) {
        std::vector<float> v ((size_t) (length * rate));
        double phase = 0.0;
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double t = (double) i / rate;
            phase += juce::MathConstants<double>::twoPi * (to + (from - to) * std::exp (-t / fall)) / rate;
            v[i] = (float) (std::sin (phase) * std::exp (-t / decay) * std::min (1.0, (length - t) / 0.01));
        }
        return v;
    };
    const auto kick = falling (150.0, 50.0, 0.03, 0.15, 0.35), rumble = falling (110.0, 45.0, 0.02, 0.05, step * 0.95);
    auto audio = kitGroove ({ { "TR808EmulationKit/808_Clap.flac", "....x.......x...", 0.5f },
                              { "TR808EmulationKit/808_Hat_Closed.flac", "xxxxxxxxxxxxxxxx", 0.2f } },
                            "................", bpm, rate, 0.0, cutAt + seconds);
    for (int s = 0; s * step < cutAt + seconds; ++s)
        addOneShot (audio, s % 4 == 0 ? kick : rumble, s * step * rate, s % 4 == 0 ? 0.8f : 0.8f * rumbleGain);
    const int from = (int) (cutAt * rate);
    juce::AudioBuffer<float> cut (2, n - from);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < cut.getNumSamples(); ++i)
            cut.setSample (ch, i, 0.5f * std::tanh (2.0f * audio.getSample (ch, from + i)));
    return cut;
}
} // namespace

// Hard techno whose rumble rolls on the three sixteenths after each kick,
// as loud as it or louder and falling in pitch as it does: the rumble drew
// the fit a sixteenth after the kicks, where it falls in pitch on every
// beat of the grid as the kicks do a sixteenth before them, so the kicks
// told by their pitch could not move it back, and rises in the low end as
// far as the kick does. The clap on two and four is played on the beat: a
// clear backbeat a sixteenth from the grid, none on it and falling kicks
// there on every beat, moves the grid onto the kicks.
TEST (TempoDetection, ClapOnTwoAndFourHoldsTheGridOnTheKicksOverARumble)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        double bpm;
        float rumbleGain;
    };
    const Case cases[] = { { 142.75, 1.5f }, { 143.0, 2.0f }, { 144.5, 1.0f }, { 144.75, 1.5f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, rumble x" + juce::String (c.rumbleGain));
        constexpr double rate = 44100.0, cutAt = 5.3;
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("rumble-" + juce::String (c.bpm) + "-" + juce::String (c.rumbleGain) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, rumbleTrack (c.bpm, rate, c.rumbleGain, cutAt, 30.0), rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

// House whose off-beat reese bass is about as loud as its kick or louder,
// under a quiet clap and open hat: the bass drew the grid onto the
// off-beats, and the kick under its held notes falls in pitch no more
// clearly than the reese's own attack, so the kicks told by their pitch
// could not move it back. The clap on two and four falls between the
// grid's beats there; it moves the grid onto the kicks. Tech house's reese
// (on the and of one, two and three and the sixteenths between) under a
// kit's kick, sixteenth hats and a rim: the kick lands on the reese still
// ringing and rises by loudness no more than the reese's start, and only
// the low bands' onsets tell its falling pitch.
TEST (TempoDetection, ClapOverAnOffBeatReeseHoldsTheGridOnTheKicks)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        double bpm;
        float bassGain;
        double cutAt;
        const char* bass = "..x...x...x...x.";
        const char* kitKick = nullptr;
        float drumGain = 0.4f;
        float sixteenthHats = 0.0f;
    };
    const Case cases[] = { { 128.0, 0.9f, 5.3 },
                           { 128.0, 1.2f, 0.0 },
                           { 128.0, 1.6f, 0.0 },
                           { 125.0, 3.0f, 0.0, "..x..xx...x..x.x", "Millo_MultiLayered3/bd_01.flac", 1.0f, 0.6f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, bass " + c.bass + " x" + juce::String (c.bassGain) + ", cut at "
                      + juce::String (c.cutAt) + (c.kitKick != nullptr ? juce::String (", kick ") + c.kitKick : juce::String()));
        if (c.kitKick != nullptr && ! juce::File ("/usr/share/hydrogen/data/drumkits/" + juce::String (c.kitKick)).existsAsFile())
            GTEST_SKIP() << "hydrogen-drumkits is not installed";
        constexpr double rate = 44100.0;
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("reese-" + juce::String (c.bpm) + "-" + juce::String (c.bassGain)
                                                                           + "-" + juce::String (c.cutAt) + (c.kitKick != nullptr ? "-tech-house" : "") + ".wav");
        auto audio = danceTrack (c.bpm, rate, c.bass, c.bassGain, c.cutAt, 30.0, true, c.drumGain, false, "x...x...x...x...", c.kitKick);
        if (c.sixteenthHats > 0.0f)
        {
            const auto hats = kitGroove ({ { "TR808EmulationKit/808_Hat_Closed.flac", "xxxxxxxxxxxxxxxx", c.sixteenthHats },
                                           { "TR808EmulationKit/808_Clave.flac", "...x..x....x.x..", 0.3f } },
                                         "................", c.bpm, rate, 0.0, c.cutAt + 30.0, 0.57);
            // The track is cut `cutAt` into the song: take the hats from the same place.
            const int from = (int) (c.cutAt * rate);
            const int count = std::min (audio.getNumSamples(), hats.getNumSamples() - from);
            for (int ch = 0; ch < 2; ++ch)
                audio.addFrom (ch, 0, hats, ch, from, count);
        }
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, c.bpm, c.cutAt);
    }
}

// Moombahton cut from within (no first sound to go by): danceTrack's kick on
// every beat and plucked bass on the dembow's notes, turning at every
// other bar line, a kit's snare on the dembow (the last sixteenth of one and
// of three, the and of two and of four), a low tom (or a stomp) on the and
// of one and of three, closed hats on every eighth. The tom falls in pitch
// as a kick does and the snare and a bass note land on the other two
// off-beats: the fit lay there, half a beat off, and the falling kicks on
// the beats half a beat away, more than on its own but not twice as many,
// were too few to move it. The bass turning on those beats' bar lines, and
// not on the grid's, moves it onto them. An 808's long kick, whose pitch
// barely falls, under a held reese leaves falling kicks on under a quarter
// of either lattice's beats, a few more on the grid's (the tom and the
// snare): there the bass's turn alone moves it. At reggaeton's 98 the same
// groove holds them on over a quarter of the grid's beats (and over a
// quarter as many half a beat away), but on under half: kicks that leave
// the beat open, as a tamborzao's do, and the turn moves it as over those.
TEST (TempoDetection, DembowGridTurnsWithItsBassOnTheBarLine)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/ElectricEmpireKit").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/Audiophob").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/Millo-Drums_v.1").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";

    struct Case
    {
        const char* kit;
        const char* snare;
        const char* tom;
        const char* hat;
        double bpm;
        const char* kick = nullptr; // a kit's, in place of the synthesised one
        bool reese = false;
    };
    const Case cases[] = {
        { "electric", "ElectricEmpireKit/EE_Snare_1.flac", "ElectricEmpireKit/EE_Kick_Stomp.flac", "ElectricEmpireKit/EE_Hat_Cl_Bs.flac", 106.0 },
        { "8-bit", "Audiophob/124382__cubix__8bit-snare.wav", "Audiophob/99930__menegass__noise-tom0.wav",
          "Audiophob/116973__cbeeching__hat-light.wav", 106.5 },
        { "808-kick", "Millo-Drums_v.1/snare1.flac", "Millo-Drums_v.1/tom2_1.flac", "Millo-Drums_v.1/closehihat3.flac", 109.5,
          "TR808EmulationKit/808_Kick_Long.flac", true },
        { "808-kick", "Millo-Drums_v.1/snare1.flac", "Millo-Drums_v.1/tom2_1.flac", "Millo-Drums_v.1/closehihat3.flac", 98.0,
          "TR808EmulationKit/808_Kick_Long.flac", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kit) + " kit, " + juce::String (c.bpm) + " BPM");
        constexpr double rate = 44100.0, cutAt = 5.3;
        auto audio = danceTrack (c.bpm, rate, "x..x..x.x..x..x.", 1.3f, cutAt, 30.0, c.reese, 0.0f, false, "x...x...x...x...", c.kick);
        const auto drums = kitGroove ({ { c.snare, "...x..x....x..x.", 0.45f }, { c.tom, "..x.......x.....", 0.3f },
                                        { c.hat, "x.x.x.x.x.x.x.x.", 0.2f } },
                                      "................", c.bpm, rate, 0.0, cutAt + 30.0);
        // The track is cut `cutAt` into the song: take the drums from the same place.
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, drums, ch, (int) (cutAt * rate), audio.getNumSamples());
        const auto file = brimza::test::testFolder ("tempo").getChildFile (
            "dembow-tom-" + juce::String (c.kit).retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "-" + juce::String (c.bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, c.bpm, cutAt);
    }
}

namespace
{
// Hardstyle as it is made: a distorted kick (a sine sweeping down from
// 170 Hz onto 50, driven hard, its tail cut before the next kick) on every
// beat, a kit's clap on two and four and open hat on the off-beats, and a
// reverse bass (a driven saw swelling from silence) on each off-beat, cut
// at the next one. Ten bars in, an eight-bar breakdown drops everything
// but the clap, which plays alone in two of its bars.
juce::AudioBuffer<float> hardstyle (double bpm, double rate, const char* clapSample, double seconds)
{
    const juce::String folder ("/usr/share/hydrogen/data/drumkits/");
    const auto normalised = [] (std::vector<float> sample)
    {
        float peak = 1e-6f;
        for (const float v : sample)
            peak = std::max (peak, std::abs (v));
        for (auto& v : sample)
            v /= peak;
        return sample;
    };
    const auto clap = normalised (oneShot (folder + clapSample, rate)),
               hat = normalised (oneShot (folder + "GMRockKit/HatOpen-Med.wav", rate));
    const double beat = 60.0 / bpm * rate;
    std::vector<float> kick ((size_t) (0.95 * beat));
    juce::Random noise (30);
    double phase = 0.0;
    for (size_t i = 0; i < kick.size(); ++i)
    {
        const double t = (double) i / rate;
        phase += juce::MathConstants<double>::twoPi * (50.0 + 120.0 * std::exp (-t / 0.03)) / rate;
        const double click = 0.3 * (2.0 * noise.nextDouble() - 1.0) * std::exp (-t / 0.002);
        kick[i] = (float) (std::tanh (6.0 * (std::sin (phase) * std::exp (-t / 0.35) + click))
                           * std::min (1.0, (double) (kick.size() - i) / (0.01 * rate)));
    }
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    audio.clear();
    const int beats = (int) (audio.getNumSamples() / beat);
    for (int b = 0; b < beats; ++b)
    {
        const int bar = b / 4;
        const bool breakdown = bar >= 10 && bar < 18;
        if (b % 2 == 1 && (! breakdown || bar == 12 || bar == 14))
            addOneShot (audio, clap, b * beat, 0.5f);
        if (breakdown)
            continue;
        addOneShot (audio, kick, b * beat, 0.9f);
        addOneShot (audio, hat, b * beat + beat / 2.0, 0.27f);
        const double hz = 77.8 * std::pow (2.0, (bar / 2 % 2 == 0 ? 0.0 : 3.0) / 12.0);
        std::vector<float> note ((size_t) (b % 4 == 3 ? beat / 2.0 : beat));
        for (size_t i = 0; i < note.size(); ++i)
        {
            const double t = (double) i / rate, swell = (double) i / (double) note.size();
            double saw = 0.0;
            for (int k = 1; k <= 10; ++k)
                saw += std::sin (juce::MathConstants<double>::twoPi * hz * k * t) / k;
            note[i] = (float) (std::tanh (3.0 * saw) * swell * swell * std::min (1.0, (double) (note.size() - i) / (0.003 * rate)));
        }
        addOneShot (audio, note, b * beat + beat / 2.0, 0.65f);
    }
    audio.applyGain (0.9f / std::max (1e-6f, audio.getMagnitude (0, audio.getNumSamples())));
    return audio;
}
} // namespace

// Baile funk: kick, tom and bass on the tamborzao (three, three, four,
// three and three sixteenths apart), a soft clap on two and four. It read
// at two thirds of its tempo: the bar repeats after eight beats of that
// reading (three bars) as after eight of its own, but after four of them (a
// bar and a half) next to not at all. Its grid then stood half a beat off,
// where the kicks land on two and three; the bass turning on the bar line
// (a note higher every other bar) puts it back on its beats and its bar.
TEST (TempoDetection, TamborzaoReadsAtItsTempoNotTwoThirdsOfIt)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    for (const double bpm : { 126.0, 134.0 })
    {
        SCOPED_TRACE (juce::String (bpm) + " BPM");
        const char* tamborzao = "x..x..x...x..x..";
        const auto audio = kitGroove ({ { "GMRockKit/HatClosed-Med.wav", "x.x.x.x.x.x.x.x.", 0.25f },
                                        { "GMRockKit/Kick-Hard.wav", tamborzao, 0.9f },
                                        { "GMRockKit/Tom1-Med.wav", tamborzao, 0.6f },
                                        { "GMRockKit/HandClap.wav", "....x.......x...", 0.3f } },
                                      tamborzao, bpm, 44100.0, 0.0, 30.0, 0.5, 2);
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("tamborzao-" + juce::String (bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, 44100.0));
        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, bpm, 0.01 * bpm);
        EXPECT_LE (circularDistance (d.offset, 0.0, 60.0 / bpm), 0.02) << "offset " << d.offset;
        EXPECT_LE (circularDistance (d.offset, 0.0, 240.0 / bpm), 0.02) << "offset " << d.offset;
    }
}

// A chopped break at 176.86: a think break (kicks on one, the and of two
// and the and of three, a beat and a half apart) and an amen, cut up and
// rearranged a beat at a time bar by bar as producers do, its ghost snares
// quieter, over danceTrack's synthesised kick, plucked bass and sidechain.
// It read 118, two thirds of its tempo: the kicks a beat and a half apart
// made that family the strongest, its snare falling on every other beat of
// it often enough passed for a backbeat there, and the crack repeating
// after a bar (two beats of the rival at three halves) stood 1.7 times as
// clear as after two beats read, short of the twice asked of a rival then.
// Looped over four bars it still reads 118: every lag repeats about as
// clearly there.
TEST (TempoDetection, ChoppedBreakReadsAtItsTempoNotTwoThirdsOfIt)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/HardElectro1").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";
    // Each bar: the kick, and the snare ('o' a ghost note).
    const std::pair<const char*, const char*> bars[] = {
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x...x.........x.", "........x...x..o" },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x....x....x..x..", "....x.o.x..ox.o." },
        { ".x....x..x..x...", "x.o.x..ox.o....." },
        { "x........x....x.", "....x...x.o.x..o" },
        { "x.....x.......x.", "........x...x..o" },
        { "..x...x...x.....", "x..o........x..." },
        { "x...x...x...x...", "................" },
        { "x.....x.......x.", "....x..ox...x..o" },
        { "..x...x..x....x.", "....x..ox.o....." },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x...x...x.....x.", "............x..o" },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x...x.....x...x.", "................" },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x...x.....", "....x..o....x..." },
        { "..x...x.......x.", "....x..ox...x..o" },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x..x..x...", "....x..ox.o....." },
        { "x.........x...x.", "....x..........." },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x...x.....x.x...", "................" },
        { "x...x.....x.x...", "........x..o...." },
        { "x....x....x...x.", "....x.o.....x..o" },
        { "x.....x...x.....", "....x..o....x..." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x.....x...x..x..", "....x..o....x.o." },
        { "x.....x..x....x.", "........x.o....." },
        { "x.....x...x.....", "....x..o....x..." },
        { "x...x.....x..x..", "............x.o." },
    };
    std::string kicks, snare, ghosts;
    for (const auto& [kick, snares] : bars)
    {
        kicks += kick;
        for (const char* c = snares; *c != 0; ++c)
        {
            snare += *c == 'x' ? 'x' : '.';
            ghosts += *c == 'o' ? 'x' : '.';
        }
    }
    constexpr double bpm = 176.86, rate = 44100.0, cutAt = 5.3, seconds = 50.0;
    for (const float bassGain : { 0.9f, 1.5f })
    {
        SCOPED_TRACE ("bass x" + juce::String (bassGain));
        auto audio = danceTrack (bpm, rate, "x.........x.....", bassGain, cutAt, seconds, false, 0.0f, false, kicks.c_str());
        const auto drums = kitGroove ({ { "HardElectro1/PowR_SN_1.flac", snare.c_str(), 0.3f },
                                        { "HardElectro1/PowR_SN_1.flac", ghosts.c_str(), 0.12f },
                                        { "HardElectro1/FX_Chh_01.flac", "x.x.x.x.x.x.x.x.", 0.25f },
                                        { "HardElectro1/FX_Chh_01.flac", ".x.x.x.x.x.x.x.x", 0.1f } },
                                      "................", bpm, rate, 0.0, cutAt + seconds);
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, drums, ch, (int) (cutAt * rate), audio.getNumSamples());
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("chopped-break-" + juce::String (bassGain) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        expectReadOnItsBeats (file, bpm, cutAt);
    }
}

// A jersey club's five-kick bar (one, two, three, the last sixteenth of
// three, the and of four) under a clap on two and four, its bass with the
// kicks and a note higher each bar, from silence. The kick on one, two
// sixteenths after the last, rises least in the low band, and the bar was
// started on two or three; the harmony turns on one alone.
TEST (TempoDetection, HarmonyTurningOnTheBarLineNamesItsFirstBeat)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory()
        || ! juce::File ("/usr/share/hydrogen/data/drumkits/TR808EmulationKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data or hydrogen-drumkits is not installed";

    struct Case
    {
        const char* kick;
        const char* clap;
        const char* hat;
        double bpm;
    };
    const Case cases[] = {
        { "GMRockKit/Kick-Hard.wav", "GMRockKit/Snare-Hard.wav", "GMRockKit/HatClosed-Med.wav", 136.0 },
        { "TR808EmulationKit/808_Kick_Long.flac", "TR808EmulationKit/808_Clap.flac", "TR808EmulationKit/808_Hat_Closed.flac", 140.0 },
        { "GMRockKit/Kick-Hard.wav", "GMRockKit/Snare-Hard.wav", "GMRockKit/HatClosed-Med.wav", 142.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kick) + ", " + juce::String (c.bpm) + " BPM");
        constexpr double rate = 44100.0, leadIn = 0.5;
        const char* kicks = "x...x...x..x..x.";
        const auto audio = kitGroove ({ { c.hat, "x.x.x.x.x.x.x.x.", 0.27f }, { c.kick, kicks, 0.9f }, { c.clap, "....x.......x...", 0.6f } },
                                      kicks, c.bpm, rate, leadIn, leadIn + 30.0);
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("jersey-" + juce::String (c.bpm) + "-"
                                                                            + juce::String (c.kick).retainCharacters ("0123456789abcdefghijklmnopqrstuvwxyz") + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, audio, rate));
        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.01 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, leadIn, 4.0 * 60.0 / c.bpm), 0.02) << "offset " << d.offset;
    }
}

// Hardstyle read at half: its breakdown keeps the clap alone on two and
// four for a bar or two, and those claps out of silence outweighed the rest
// as a beat of half the tempo, where its kicks then fall on every beat and
// every off-beat with nothing between. A kick on every eighth of a slow
// reading without a backbeat on it is a four-to-the-floor at twice it.
TEST (TempoDetection, HardstyleWithAClapAloneInItsBreakdownReadsAtItsTempo)
{
    if (! juce::File ("/usr/share/hydrogen/data/drumkits/GMRockKit").isDirectory())
        GTEST_SKIP() << "hydrogen-data is not installed";

    struct Case
    {
        double bpm, rate;
        const char* clap;
    };
    const Case cases[] = { { 155.0, 44100.0, "GMRockKit/HandClap.wav" }, { 155.0, 48000.0, "GMRockKit/Snare-Hard.wav" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + c.clap);
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("hardstyle-" + juce::String (c.rate) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, hardstyle (c.bpm, c.rate, c.clap, 60.0), c.rate));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.01 * c.bpm);
        EXPECT_LE (circularDistance (d.offset, 0.0, 60.0 / c.bpm), 0.02) << "offset " << d.offset;
    }
}
// A tempo tag settles the level the audio leaves open, and only that: a
// click track at 114 BPM reads as 114 on its own, and a listener might tap
// every other click; tagged 57 (or 228) it is at the tagged tempo with its
// first beat still on a click, while a tag at an unrelated tempo still
// loses to the audio.
TEST (TempoDetection, TagAtTwiceOrHalfTheAnalysisNamesTheLevel)
{
    DrumPattern pattern;
    pattern.bpm = 114.0;
    pattern.leadIn = 0.4;
    pattern.seconds = 30.0;
    pattern.style = DrumPattern::Style::kickOnly;
    const auto file = writePattern ("tagged-click", pattern);
    const auto untagged = detect (file);
    ASSERT_NEAR (untagged.bpm, 114.0, 0.2);

    struct Case
    {
        const char* tag;
        double bpm;
    };
    const Case cases[] = { { "57", 57.0 }, { "228", 228.0 }, { "114", 114.0 }, { "80", untagged.bpm }, { "250", untagged.bpm } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag);
        const auto d = detect (file, 3.0, meta ({ { "TBPM", c.tag } }));
        EXPECT_NEAR (d.bpm, c.bpm, 1e-9);
        EXPECT_GE (d.offset, 0.0);
        EXPECT_LT (d.offset, 4.0 * 60.0 / d.bpm);
        EXPECT_LE (circularDistance (d.offset, pattern.leadIn, 60.0 / pattern.bpm), 0.015) << "offset " << d.offset;
    }
}

namespace
{
// A club track of `seconds`: a synthesised kick whose pitch falls from
// 50 + `sweep` Hz (over `fall` seconds) on every beat, alone for the first
// `introBars` bars (a DJ intro); then a clap on two and four, hats on every
// sixteenth, an open hat on every off-beat and a saw bass on the three
// sixteenths after each kick, louder than the kick and pumped by it, the
// whole limited as masters are. With `hatsAndBassIntro`, the intro is the
// hats, the open hat and the bass without kick or clap instead. The beats
// are exact; `beats` gets them.
juce::AudioBuffer<float> clubTrack (double bpm, double sweep, double fall, int introBars, double seconds,
                                   std::vector<double>& beats, bool hatsAndBassIntro = false)
{
    constexpr double rate = 44100.0, leadIn = 0.37, twoPi = juce::MathConstants<double>::twoPi;
    const int n = (int) (seconds * rate);
    std::vector<float> kick ((size_t) n, 0.0f), drums ((size_t) n, 0.0f), bass ((size_t) n, 0.0f);
    juce::Random random (17);
    const auto noise = [&random] (double length, double decay, bool bright) {
        std::vector<float> x ((size_t) (length * rate));
        double previous = 0.0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double white = 2.0 * random.nextDouble() - 1.0;
            x[i] = (float) ((bright ? white - previous : white) * std::exp (-(double) i / rate / decay));
            previous = white;
        }
        return x;
    };
    std::vector<float> oneKick ((size_t) (0.45 * rate));
    double turned = 0.0;
    for (size_t i = 0; i < oneKick.size(); ++i)
    {
        const double t = (double) i / rate;
        turned += twoPi * (50.0 + sweep * std::exp (-t / fall)) / rate;
        oneKick[i] = (float) (std::sin (turned) * std::exp (-t / 0.18)
                              + 0.3 * (2.0 * random.nextDouble() - 1.0) * std::exp (-t / 0.002));
    }
    const auto clap = noise (0.2, 0.04, false), hat = noise (0.05, 0.01, true), open = noise (0.2, 0.06, true);
    const double beat = 60.0 / bpm, step = beat / 4.0;
    std::vector<float> notes[4];
    const double roots[] = { 55.0, 55.0 * std::pow (2.0, 8.0 / 12.0), 55.0 * std::pow (2.0, 3.0 / 12.0),
                             55.0 * std::pow (2.0, 10.0 / 12.0) };
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < (int) (0.9 * step * rate); ++i)
        {
            const double t = i / rate;
            double saw = 0.0;
            for (int h = 1; h <= 12; ++h)
                saw += std::sin (twoPi * roots[r] * h * t) / h;
            notes[r].push_back ((float) (saw * std::min (1.0, t / 0.002) * std::exp (-5.0 * t)));
        }
    const auto add = [n] (std::vector<float>& into, const std::vector<float>& sound, double at, float gain) {
        const int start = (int) std::lround (at * rate);
        for (int i = 0; i < (int) sound.size() && start + i < n; ++i)
            into[(size_t) (start + i)] += gain * sound[(size_t) i];
    };
    std::vector<float> pump ((size_t) n, 1.0f);
    beats.clear();
    for (int k = 0; leadIn + k * beat < seconds - 0.05; ++k)
    {
        const double at = leadIn + k * beat;
        beats.push_back (at);
        const bool intro = k / 4 < introBars;
        if (! (intro && hatsAndBassIntro))
        {
            add (kick, oneKick, at, 1.0f);
            for (int i = 0, from = (int) std::lround (at * rate); i < (int) (0.5 * rate) && from + i < n; ++i)
                pump[(size_t) (from + i)] = (float) (1.0 - 0.6 * std::exp (-i / (0.12 * rate)));
        }
        if (intro && ! hatsAndBassIntro)
            continue;
        if (k % 2 == 1 && ! intro)
            add (drums, clap, at, 0.55f);
        add (drums, open, at + 0.5 * beat, 0.3f);
        for (int s = 0; s < 4; ++s)
            add (drums, hat, at + s * step, 0.12f);
        for (int s = 1; s < 4; ++s)
            add (bass, notes[(k / 8) % 4], at + s * step, 1.0f);
    }
    const auto peak = [] (const std::vector<float>& x) {
        float most = 1e-9f;
        for (const float v : x)
            most = std::max (most, std::abs (v));
        return most;
    };
    const float kickPeak = peak (kick), drumsPeak = peak (drums), bassPeak = peak (bass);
    juce::AudioBuffer<float> audio (1, n);
    float* mix = audio.getWritePointer (0);
    for (int i = 0; i < n; ++i)
        mix[i] = 0.9f * kick[(size_t) i] / kickPeak + 0.9f * drums[(size_t) i] / drumsPeak
                 + 1.26f * bass[(size_t) i] / bassPeak * pump[(size_t) i];
    const float mixPeak = audio.getMagnitude (0, 0, n);
    for (int i = 0; i < n; ++i)
        mix[i] = (float) (0.89 * std::tanh (2.0 * mix[i] / mixPeak) / std::tanh (2.0));
    return audio;
}
} // namespace

// Club tracks of five minutes whose kick plays alone through a DJ intro,
// then under a bass louder than it on the sixteenths after each kick: the
// kick alone peaks in the onsets a little apart from the kick in the full
// mix, and the grid fitted on the first two minutes took a tempo 0.13% slow
// from the two, so that by the end it stood half a beat off and met a fifth
// of the beats. Refitted over the whole song, following what a beat holds
// from one stretch to the next, it meets them all to the end.
TEST (TempoDetection, GridOfAWholeClubTrackMeetsItsBeatsToTheEnd)
{
    struct Case
    {
        double bpm, sweep, fall;
    };
    for (const auto& c : { Case { 124.78, 140.0, 0.04 }, Case { 128.0, 120.0, 0.035 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM");
        std::vector<double> beats;
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("club-track-" + juce::String (c.bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, clubTrack (c.bpm, c.sweep, c.fall, 16, 300.0, beats), 44100.0));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.0002 * c.bpm);
        EXPECT_GE (gridAgreement (d.bpm, d.offset, beats), 0.99) << d.bpm << " BPM from " << d.offset;
        EXPECT_LE (circularDistance (d.offset, beats.front(), 60.0 / c.bpm), 0.020) << "offset " << d.offset;
        file.deleteFile();
    }
}

// Club tracks whose first minute is a DJ intro of hats and the bass without
// kick: the grid fitted on the first two minutes follows the bass's
// sixteenths through the intro, and the kicks after it land on too few of
// that span's beats for the kick moves there to take it onto them. Over the
// whole song the kicks outweigh the intro, and the grid goes onto them.
TEST (TempoDetection, GridOfAClubTrackAfterAnIntroOfHatsAndBassSitsOnItsKicks)
{
    struct Case
    {
        double bpm, sweep, fall;
        int introBars;
    };
    for (const auto& c : { Case { 124.1, 140.0, 0.04, 32 }, Case { 126.61, 120.0, 0.035, 32 }, Case { 133.96, 140.0, 0.04, 24 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM");
        std::vector<double> beats;
        const auto file = brimza::test::testFolder ("tempo").getChildFile ("hats-and-bass-intro-" + juce::String (c.bpm) + ".wav");
        ASSERT_TRUE (brimza::test::writeWav (file, clubTrack (c.bpm, c.sweep, c.fall, c.introBars, 300.0, beats, true), 44100.0));

        const auto d = detect (file);
        EXPECT_NEAR (d.bpm, c.bpm, 0.0002 * c.bpm);
        EXPECT_GE (gridAgreement (d.bpm, d.offset, beats), 0.99) << d.bpm << " BPM from " << d.offset;
        EXPECT_LE (circularDistance (d.offset, beats.front(), 60.0 / c.bpm), 0.020) << "offset " << d.offset;
        file.deleteFile();
    }
}

// The command-line tool prints one line per file with the deck's own answer,
// reports undecodable files on stderr and says so in its exit status.
TEST (AnalyseTool, PrintsTempoAndFirstBeatPerFile)
{
    DrumPattern pattern;
    pattern.bpm = 128.0;
    pattern.leadIn = 0.25;
    const auto good = writePattern ("tool-128", pattern);
    const auto bad = brimza::test::testFolder ("tool").getChildFile ("not audio.mp3");
    ASSERT_TRUE (bad.replaceWithText ("this is not audio"));

    const auto expected = detect (good);
    juce::String output;
    const int code = brimza::test::runCommand ({ BRIMZA_ANALYSE_TOOL, good.getFullPathName(), bad.getFullPathName() }, &output);
    EXPECT_EQ (code, 1);

    juce::StringArray lines;
    lines.addLines (output.trim());
    juce::StringArray fields;
    for (const auto& l : lines)
        if (l.startsWith (good.getFullPathName() + "\t"))
            fields.addTokens (l, "\t", {});
    ASSERT_EQ (fields.size(), 3) << output;
    EXPECT_NEAR (fields[1].getDoubleValue(), expected.bpm, 0.001);
    EXPECT_NEAR (fields[2].getDoubleValue(), expected.offset, 0.0001);
    EXPECT_TRUE (output.contains (bad.getFullPathName() + ": Cannot open " + bad.getFileName() + ": ")) << output;
}
