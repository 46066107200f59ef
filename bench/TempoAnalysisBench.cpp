// Figures of the tempo analysis.
//
//   brimza_bench                   Google Benchmark runs of the analysis of a
//                                  synthesised 120 s stereo 44.1 kHz file
//   brimza_bench --compare [DIR]   writes drum loops at several tempos into
//                                  DIR (a temporary folder by default) and
//                                  prints, per file, the tempo and wall time
//                                  of brimza_analyse, aubio tempo, bpm (fed
//                                  by sox) and soundstretch -bpm
#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"
#include "support/AudioSynthesis.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include "platform/SongFormats.h"

namespace
{
using brimza::test::DrumPattern;

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (manager);
    return manager;
}

juce::File benchFile (const juce::String& name, const DrumPattern& pattern, const juce::File& folder)
{
    const auto file = folder.getChildFile (name + ".wav");
    if (! file.existsAsFile())
        brimza::test::writeWav (file, brimza::test::synthesiseDrums (pattern), pattern.sampleRate);
    return file;
}

juce::File defaultFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimza-bench");
    folder.createDirectory();
    return folder;
}

DrumPattern longLoop (DrumPattern::Style style)
{
    DrumPattern pattern;
    pattern.bpm = 128.0;
    pattern.leadIn = 0.8;
    pattern.seconds = 120.0;
    pattern.style = style;
    return pattern;
}

// The whole path of a load: reader creation with tag lookup, decoding and analysis.
void analyseFile (benchmark::State& state, DrumPattern::Style style, const char* name)
{
    const auto file = benchFile (name, longLoop (style), defaultFolder());
    double bpm = 0.0;
    for (auto _ : state)
    {
        auto reader = brimza::filetags::createReader (formats(), file);
        double offset = 0.0;
        bpm = brimza::StandaloneDeck::detectBpm (*reader, &offset);
        benchmark::DoNotOptimize (offset);
    }
    state.counters["bpm"] = bpm;
}

void BM_Analyse120sStereoFourOnTheFloor (benchmark::State& state)
{
    analyseFile (state, DrumPattern::Style::fourOnTheFloor, "bench-128-four");
}
BENCHMARK (BM_Analyse120sStereoFourOnTheFloor)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_Analyse120sStereoBackBeat (benchmark::State& state)
{
    analyseFile (state, DrumPattern::Style::backBeat, "bench-128-back");
}
BENCHMARK (BM_Analyse120sStereoBackBeat)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// Runs one detector and returns its tempo as printed (empty when it failed) and the wall time.
struct Run
{
    juce::String tempo;
    double seconds = 0.0;
};

Run timed (const juce::String& shellCommand, const std::function<juce::String (const juce::String&)>& parse)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::String output;
    const int code = brimza::test::runCommand ({ "/bin/sh", "-c", shellCommand }, &output, 300000);
    Run run;
    run.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    run.tempo = code == 0 ? parse (output).trim() : juce::String ("failed (" + juce::String (code) + ")");
    return run;
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName().replace ("'", "'\\''") + "'";
}

int compare (const juce::File& folder)
{
    struct Case
    {
        double bpm;
        DrumPattern::Style style;
    };
    const Case cases[] = { { 70.0, DrumPattern::Style::backBeat },       { 90.0, DrumPattern::Style::fourOnTheFloor },
                           { 120.0, DrumPattern::Style::fourOnTheFloor }, { 128.0, DrumPattern::Style::fourOnTheFloor },
                           { 140.0, DrumPattern::Style::backBeat },       { 174.0, DrumPattern::Style::backBeat } };

    std::printf ("%-28s %8s | %-18s | %-18s | %-18s | %-18s\n", "file (120 s stereo)", "true", "brimza_analyse",
                 "aubio tempo", "bpm (sox pipe)", "soundstretch -bpm");
    for (const auto& c : cases)
    {
        DrumPattern pattern;
        pattern.bpm = c.bpm;
        pattern.leadIn = 0.8;
        pattern.seconds = 120.0;
        pattern.style = c.style;
        const auto name = juce::String (c.bpm, 0) + (c.style == DrumPattern::Style::backBeat ? "-backbeat" : "-four");
        const auto file = benchFile (name, pattern, folder);
        const auto f = quoted (file);

        const Run ours = timed (juce::String (BRIMZA_ANALYSE_TOOL) + " " + f, [] (const juce::String& out) {
            return out.upToFirstOccurrenceOf ("\n", false, false).fromFirstOccurrenceOf ("\t", false, false).replace ("\t", " @ ");
        });
        const Run aubio = timed ("aubio tempo " + f, [] (const juce::String& out) {
            juce::StringArray lines;
            lines.addLines (out.trim());
            return lines[lines.size() - 1].upToFirstOccurrenceOf (" bpm", false, false);
        });
        const Run bpmTools = timed ("sox " + f + " -t raw -r 44100 -e float -c 1 - | bpm -m 40 -x 240",
                                    [] (const juce::String& out) { return out; });
        const auto stretched = folder.getChildFile ("stretch-out.wav");
        const Run stretch = timed ("soundstretch " + f + " " + quoted (stretched) + " -bpm 2>&1",
                                   [] (const juce::String& out) {
                                       return out.fromFirstOccurrenceOf ("Detected BPM rate ", false, false)
                                           .upToFirstOccurrenceOf ("\n", false, false);
                                   });
        stretched.deleteFile();

        auto cell = [] (const Run& r) {
            return (r.tempo + " (" + juce::String (r.seconds, 2) + " s)").paddedRight (' ', 18);
        };
        std::printf ("%-28s %8.1f | %s | %s | %s | %s\n", name.toRawUTF8(), c.bpm, cell (ours).toRawUTF8(),
                     cell (aubio).toRawUTF8(), cell (bpmTools).toRawUTF8(), cell (stretch).toRawUTF8());
        std::fflush (stdout);
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--compare") == 0)
        return compare (argc >= 3 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]) : defaultFolder());

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
