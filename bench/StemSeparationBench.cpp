// Figures of the stem engine library, beside two baselines.
//
//   brimza_stem_bench corpus DIR [--set tuning|heldout|fresh] [--songs N] [--seconds S]
//       writes songs of four known stems (see StemCorpus.h) into DIR
//   brimza_stem_bench score DIR [--settings FILE]...
//       runs the library on every song of DIR (once per settings file) and
//       prints each stem's signal-to-distortion ratio, mean over the songs,
//       beside "mix/4" (every stem = a quarter of the mix) and "filters" (bass
//       = low-pass 150 Hz, drums = high-pass 4 kHz, vocals and other = half of
//       the rest each); also how far the four stems are from adding up to
//       the mix, and the engine's CPU time per second of audio
//   brimza_stem_bench speed [--seconds S] [--background]
//       CPU time of one separation of a song of S seconds (180 by default);
//       --background runs it at the priority of the program's stem worker
//   brimza_stem_bench split SONG [--background] [--settings FILE]
//       the same for a song file, and the process's peak memory
//   brimza_stem_bench cancel [--seconds S] [--at F]
//       how soon the library stops when asked: the longest gap between its
//       progress reports, and the time from the report answered with "stop"
//       (the first past fraction F, 0.3 by default) until it returns; both
//       in CPU and in wall-clock milliseconds. A cancel in the application
//       waits for the next report, so it takes at most their sum.
//
// SDR here is 10 log10 (energy of the true stem / energy of the difference),
// over both channels of the whole song. CPU time is the calling thread's (the
// engine runs on it alone), so other work on the machine does not count.
#include "StemCorpus.h"
#include "platform/BackgroundPriority.h"
#include "platform/StemEngineLibrary.h"
#include "support/KnownStemSong.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <map>
#include <vector>
#include "platform/SongFormats.h"

namespace
{
const char* const stemNames[] = { "vocals", "drums", "bass", "other" };

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (manager);
    return manager;
}

bool readAudio (const juce::File& file, juce::AudioBuffer<float>& out, double* rate = nullptr)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr)
        return false;
    out.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&out, 0, out.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return true;
}

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + ts.tv_nsec * 1.0e-9;
}

double energy (const juce::AudioBuffer<float>& a)
{
    double e = 0.0;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            e += (double) a.getSample (ch, i) * a.getSample (ch, i);
    return e;
}

// The crude filter split: 4th-order Butterworth low-pass for the bass and
// high-pass for the drums; the middle band shared by vocals and other.
void filterSplit (const juce::AudioBuffer<float>& mix, double rate, juce::AudioBuffer<float> (&out)[4])
{
    for (auto& o : out)
        o.setSize (mix.getNumChannels(), mix.getNumSamples());
    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
    {
        juce::IIRFilter low[2], high[2];
        for (auto& f : low)
            f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 150.0, 0.7071));
        for (auto& f : high)
            f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 4000.0, 0.7071));
        out[2].copyFrom (ch, 0, mix, ch, 0, mix.getNumSamples());
        out[1].copyFrom (ch, 0, mix, ch, 0, mix.getNumSamples());
        for (auto& f : low)
            f.processSamples (out[2].getWritePointer (ch), mix.getNumSamples());
        for (auto& f : high)
            f.processSamples (out[1].getWritePointer (ch), mix.getNumSamples());
        for (int i = 0; i < mix.getNumSamples(); ++i)
        {
            const float rest = 0.5f * (mix.getSample (ch, i) - out[2].getSample (ch, i) - out[1].getSample (ch, i));
            out[0].setSample (ch, i, rest);
            out[3].setSample (ch, i, rest);
        }
    }
}

// Where a stem's error lies: its energy below 150 Hz, 150 Hz..1 kHz and
// above, relative to the true stem's whole energy (dB).
void printErrorBands (const juce::AudioBuffer<float>& truth, const juce::AudioBuffer<float>& estimate, double rate)
{
    juce::AudioBuffer<float> error (truth.getNumChannels(), truth.getNumSamples());
    for (int ch = 0; ch < truth.getNumChannels(); ++ch)
        for (int i = 0; i < truth.getNumSamples(); ++i)
            error.setSample (ch, i, estimate.getSample (std::min (ch, estimate.getNumChannels() - 1), i) - truth.getSample (ch, i));
    juce::AudioBuffer<float> low (error), high (error);
    for (int ch = 0; ch < error.getNumChannels(); ++ch)
    {
        juce::IIRFilter lp[2], hp[2];
        for (auto& f : lp)
            f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 150.0, 0.7071));
        for (auto& f : hp)
            f.setCoefficients (juce::IIRCoefficients::makeHighPass (rate, 1000.0, 0.7071));
        for (auto& f : lp)
            f.processSamples (low.getWritePointer (ch), low.getNumSamples());
        for (auto& f : hp)
            f.processSamples (high.getWritePointer (ch), high.getNumSamples());
    }
    juce::AudioBuffer<float> truthLow (truth), estimateLow (estimate);
    for (auto* b : { &truthLow, &estimateLow })
        for (int ch = 0; ch < b->getNumChannels(); ++ch)
        {
            juce::IIRFilter lp[2];
            for (auto& f : lp)
            {
                f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 150.0, 0.7071));
                f.processSamples (b->getWritePointer (ch), b->getNumSamples());
            }
        }
    std::printf (" [low est/truth %.1f]", 10 * std::log10 ((energy (estimateLow) + 1e-20) / (energy (truthLow) + 1e-20)));
    const double e = energy (error), l = energy (low), h = energy (high), t = energy (truth) + 1.0e-20;
    std::printf (" [err low %.1f mid %.1f high %.1f]", 10 * std::log10 (l / t + 1e-12),
                 10 * std::log10 (std::max (1e-12, e - l - h) / t), 10 * std::log10 (h / t + 1e-12));
}

struct EngineRun
{
    bool ok = false;
    juce::String error;
    double cpuSeconds = 0.0;
};

EngineRun runEngine (const juce::File& settings, const juce::File& song, const juce::File& output)
{
    EngineRun run;
    output.deleteRecursively();
    output.createDirectory();
    brimza::platform::StemEngineLibrary library;
    juce::String error;
    if (! library.open (juce::File (BRIMZA_STEM_BRIDGE), error) || ! library.findEntryPoint (error))
    {
        run.error = "cannot load " + juce::String (BRIMZA_STEM_BRIDGE) + ": " + error;
        return run;
    }
    char buffer[brimza::platform::StemEngineLibrary::errorBufferSize] = {};
    const double start = threadCpuSeconds();
    const auto result = library.separate (settings, song, output, buffer);
    run.cpuSeconds = threadCpuSeconds() - start;
    run.ok = result == 0;
    if (! run.ok)
        run.error = juce::String::fromUTF8 (buffer);
    return run;
}

juce::String argument (const juce::StringArray& args, const char* name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

int corpus (const juce::StringArray& args)
{
    if (args.size() < 2)
        return 2;
    brimza::bench::CorpusPlan plan;
    plan.set = argument (args, "--set", "tuning");
    plan.songs = argument (args, "--songs", "8").getIntValue();
    plan.seconds = argument (args, "--seconds", "30").getDoubleValue();
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    if (! brimza::bench::makeCorpus (plan, folder))
        return 1;
    std::printf ("%d %s songs of %.0f s in %s\n", plan.songs, plan.set.toRawUTF8(), plan.seconds,
                 folder.getFullPathName().toRawUTF8());
    return 0;
}

int score (const juce::StringArray& args)
{
    if (args.size() < 2)
        return 2;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    juce::Array<juce::File> settingsFiles;
    for (int i = 2; i + 1 < args.size(); ++i)
        if (args[i] == "--settings")
            settingsFiles.add (juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]));
    if (settingsFiles.isEmpty())
        settingsFiles.add (juce::File (BRIMZA_STEM_SETTINGS));

    // Every folder that holds a mix: "song01".. of the made corpora, or the
    // clips' names of a corpus of real recordings.
    juce::Array<juce::File> songs;
    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false))
        if (child.getChildFile ("mix.wav").existsAsFile())
            songs.add (child);
    songs.sort();
    if (songs.isEmpty())
    {
        std::fprintf (stderr, "no song folders in %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // method -> stem -> sum of SDR
    std::map<juce::String, std::array<double, 4>> totals;
    std::vector<juce::String> methods { "mix/4", "filters" };
    std::map<juce::String, double> worstSum, cpu;
    double audioSeconds = 0.0;
    for (const auto& settings : settingsFiles)
    {
        auto name = settingsFiles.size() > 1 ? "engine:" + settings.getFileNameWithoutExtension() : juce::String ("engine");
        // Settings of the same name in different folders each keep a column
        // of their own rather than adding into one.
        if (std::find (methods.begin(), methods.end(), name) != methods.end())
            name << "#" << (int) methods.size() - 1;
        methods.push_back (name);
        worstSum[name] = -1000.0;
    }

    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("brimza-stem-bench-" + juce::Uuid().toString());
    for (const auto& song : songs)
    {
        juce::AudioBuffer<float> mix, truth[4];
        double rate = 0.0;
        if (! readAudio (song.getChildFile ("mix.wav"), mix, &rate))
            return 1;
        for (int s = 0; s < 4; ++s)
            if (! readAudio (song.getChildFile (juce::String (stemNames[s]) + ".wav"), truth[s]))
                return 1;
        audioSeconds += mix.getNumSamples() / rate;

        std::printf ("%s", song.getFileName().toRawUTF8());
        juce::AudioBuffer<float> quarter (mix);
        quarter.applyGain (0.25f);
        for (int s = 0; s < 4; ++s)
            totals["mix/4"][(size_t) s] += brimza::test::signalToDistortion (truth[s], quarter);
        juce::AudioBuffer<float> filtered[4];
        filterSplit (mix, rate, filtered);
        for (int s = 0; s < 4; ++s)
            totals["filters"][(size_t) s] += brimza::test::signalToDistortion (truth[s], filtered[s]);

        for (int m = 0; m < settingsFiles.size(); ++m)
        {
            const auto& name = methods[(size_t) m + 2];
            const auto run = runEngine (settingsFiles[m], song.getChildFile ("mix.wav"), scratch);
            if (! run.ok)
            {
                std::fprintf (stderr, "\nengine failed on %s: %s\n", song.getFullPathName().toRawUTF8(),
                              run.error.toRawUTF8());
                scratch.deleteRecursively();
                return 1;
            }
            cpu[name] += run.cpuSeconds;
            juce::AudioBuffer<float> sum (mix.getNumChannels(), mix.getNumSamples());
            sum.clear();
            for (int s = 0; s < 4; ++s)
            {
                juce::AudioBuffer<float> estimate;
                readAudio (scratch.getChildFile (juce::String (stemNames[s]) + ".wav"), estimate);
                const double value = brimza::test::signalToDistortion (truth[s], estimate);
                totals[name][(size_t) s] += value;
                std::printf (" %s %.2f", stemNames[s], value);
                if (args.contains ("--bands"))
                    printErrorBands (truth[s], estimate, rate);
                for (int ch = 0; ch < sum.getNumChannels(); ++ch)
                    sum.addFrom (ch, 0, estimate, std::min (ch, estimate.getNumChannels() - 1), 0,
                                 std::min (sum.getNumSamples(), estimate.getNumSamples()));
            }
            for (int ch = 0; ch < sum.getNumChannels(); ++ch)
                sum.addFrom (ch, 0, mix, ch, 0, mix.getNumSamples(), -1.0f);
            const double off = 10.0 * std::log10 ((energy (sum) + 1.0e-30) / (energy (mix) + 1.0e-30));
            worstSum[name] = std::max (worstSum[name], off);
        }
        std::printf ("\n");
    }
    scratch.deleteRecursively();

    const double n = (double) songs.size();
    std::printf ("\nSDR in dB, mean over %d songs (%s)\n", songs.size(), folder.getFullPathName().toRawUTF8());
    std::printf ("%-24s %8s %8s %8s %8s %12s %10s\n", "method", "vocals", "drums", "bass", "other", "sum-vs-mix", "cpu x rt");
    for (const auto& m : methods)
    {
        std::printf ("%-24s", m.toRawUTF8());
        for (int s = 0; s < 4; ++s)
            std::printf (" %8.2f", totals[m][(size_t) s] / n);
        if (worstSum.count (m) != 0)
            std::printf (" %9.1f dB %9.1fx", worstSum[m], audioSeconds / std::max (1.0e-9, cpu[m]));
        std::printf ("\n");
    }
    for (size_t m = 2; m < methods.size(); ++m)
    {
        std::printf ("%-24s", (methods[m] + " - mix/4").toRawUTF8());
        for (int s = 0; s < 4; ++s)
            std::printf (" %8.2f", (totals[methods[m]][(size_t) s] - totals["mix/4"][(size_t) s]) / n);
        std::printf ("\n");
    }
    return 0;
}

// One separation of `song` on this thread, timed; --background runs it at
// the priority of the program's stem worker.
int splitOnce (const juce::StringArray& args, const juce::File& song, double seconds)
{
    std::unique_ptr<brimza::platform::ScopedBackgroundPriority> background;
    if (args.contains ("--background"))
        background = std::make_unique<brimza::platform::ScopedBackgroundPriority>();
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("brimza-stem-split-" + juce::Uuid().toString());
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto run = runEngine (juce::File (argument (args, "--settings", BRIMZA_STEM_SETTINGS)), song, out);
    const auto wallSeconds = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    out.deleteRecursively();
    if (! run.ok)
    {
        std::fprintf (stderr, "engine failed: %s\n", run.error.toRawUTF8());
        return 1;
    }
    std::printf ("%.0f s song: %.2f s CPU, %.1fx faster than real time on one core (%.1f s wall%s)\n", seconds,
                 run.cpuSeconds, seconds / run.cpuSeconds, wallSeconds,
                 background != nullptr ? ", background priority" : "");
    return 0;
}

int speed (const juce::StringArray& args)
{
    const double seconds = argument (args, "--seconds", "180").getDoubleValue();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("brimza-stem-speed-" + juce::Uuid().toString());
    if (! brimza::bench::makeSong ("speed", 1, seconds, 44100.0, folder))
        return 1;
    const int result = splitOnce (args, folder.getChildFile ("mix.wav"), seconds);
    folder.deleteRecursively();
    return result;
}

// A split of an existing song file, and the process's peak memory (nothing
// else of size is held: the figure is the library's).
int split (const juce::StringArray& args)
{
    if (args.size() < 2)
        return 2;
    const juce::File song = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    double seconds = 0.0;
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (song));
        if (reader == nullptr)
        {
            std::fprintf (stderr, "cannot read %s\n", song.getFullPathName().toRawUTF8());
            return 1;
        }
        seconds = (double) reader->lengthInSamples / reader->sampleRate;
    }
    const int result = splitOnce (args, song, seconds);
    struct rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    std::printf ("peak resident memory of the process: %.0f MB\n", usage.ru_maxrss / 1024.0);
    return result;
}

int cancel (const juce::StringArray& args)
{
    const double seconds = argument (args, "--seconds", "90").getDoubleValue();
    const float stopAt = argument (args, "--at", "0.3").getFloatValue();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("brimza-stem-cancel-" + juce::Uuid().toString());
    if (! brimza::bench::makeSong ("cancel", 1, seconds, 44100.0, folder))
        return 1;
    brimza::platform::StemEngineLibrary library;
    juce::String error;
    if (! library.open (juce::File (BRIMZA_STEM_BRIDGE), error) || ! library.findEntryPoint (error))
    {
        std::fprintf (stderr, "cannot load %s: %s\n", BRIMZA_STEM_BRIDGE, error.toRawUTF8());
        return 1;
    }
    if (! library.isObservable())
    {
        std::fprintf (stderr, "the library does not report progress: it cannot be stopped\n");
        return 1;
    }

    const auto wallMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    double lastCpu = threadCpuSeconds(), lastWall = wallMs();
    double longestCpuGap = 0.0, longestWallGap = 0.0, askedCpu = -1.0, askedWall = 0.0;
    float askedAt = 0.0f;
    int reports = 0;
    char buffer[brimza::platform::StemEngineLibrary::errorBufferSize] = {};
    const auto output = folder.getChildFile ("out");
    output.createDirectory();
    const auto result = library.separate (juce::File (BRIMZA_STEM_SETTINGS), folder.getChildFile ("mix.wav"), output, buffer,
                                          [&] (float done) {
                                              const double cpu = threadCpuSeconds(), wall = wallMs();
                                              ++reports;
                                              longestCpuGap = std::max (longestCpuGap, cpu - lastCpu);
                                              longestWallGap = std::max (longestWallGap, wall - lastWall);
                                              lastCpu = cpu;
                                              lastWall = wall;
                                              if (askedCpu < 0.0 && done >= stopAt)
                                              {
                                                  askedCpu = cpu;
                                                  askedWall = wall;
                                                  askedAt = done;
                                              }
                                              return askedCpu >= 0.0;
                                          });
    const double stopCpu = threadCpuSeconds() - askedCpu, stopWall = wallMs() - askedWall;
    folder.deleteRecursively();
    if (askedCpu < 0.0)
    {
        std::fprintf (stderr, "the library finished (result %d) before reporting %.0f%%\n", (int) result, stopAt * 100.0f);
        return 1;
    }
    std::printf ("%.0f s song, stop asked at %.0f%% (%d reports): longest gap between reports %.0f ms CPU (%.0f ms wall); "
                 "returned %.0f ms CPU (%.0f ms wall) after the stop; result %d\n",
                 seconds, askedAt * 100.0f, reports, longestCpuGap * 1000.0, longestWallGap, stopCpu * 1000.0, stopWall,
                 (int) result);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    int result = 2;
    if (args[0] == "corpus")
        result = corpus (args);
    else if (args[0] == "score")
        result = score (args);
    else if (args[0] == "speed")
        result = speed (args);
    else if (args[0] == "split")
        result = split (args);
    else if (args[0] == "cancel")
        result = cancel (args);
    if (result == 2)
        std::fprintf (stderr, "usage: brimza_stem_bench corpus DIR [--set tuning|heldout|fresh] [--songs N] [--seconds S]\n"
                              "       brimza_stem_bench score DIR [--settings FILE]...\n"
                              "       brimza_stem_bench speed [--seconds S] [--background]\n"
                              "       brimza_stem_bench split SONG [--background] [--settings FILE]\n"
                              "       brimza_stem_bench cancel [--seconds S] [--at F]\n");
    return result;
}
