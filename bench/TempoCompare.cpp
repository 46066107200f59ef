// Scores tempo detectors side by side on a corpus with known answers
// (DIR/truth.tsv and the files it names, as brimza_tempo_corpus or
// bench/tempo-corpus.py write it):
//
//   brimza_tempo_compare DIR [TOOL...]
//
// TOOL is any of "brimza" (brimza_analyse, or the build of it that the
// environment variable BRIMZA_ANALYSE_TOOL names), "qm" (brimza_qm_tempo,
// when built, or BRIMZA_QM_TOOL), "aubio" (aubio tempo; aubio beat for its
// first beat; both at 44.1 kHz, the rate their defaults are made for),
// "bpm" (bpm-tools fed by sox) and "soundstretch" (soundstretch -bpm); all
// of them by default. Every tool runs as its own process on every file, three
// files at a time, and is charged the CPU time of that process and its
// children (process start and decoding included).
//
// Printed per tool: Acc1 (tempo within 4%), Acc2 (also at x2, x3, /2, /3),
// the first grid beat within 20 and 50 ms of a true beat, the median signed
// error of that beat on the songs whose tempo is right (negative: early),
// the F-measure (70 ms) of the tool's whole constant grid against every
// annotated beat, the first downbeat within 20 ms of a true downbeat (only
// tools that report downbeats), times faster than real time, and Acc1 per
// tempo band. Where a song has a beats file (7th column of truth.tsv: beat
// times, one a line) the beats are those; else the exact grid of its tempo
// and first downbeat. Misses are listed per file so that a style that fails
// stands out.
#include <juce_core/juce_core.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <vector>
#include <algorithm>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
struct Truth
{
    juce::String name, style;
    double bpm = 0.0, downbeat = 0.0, seconds = 0.0;
    int beatsPerBar = 4;
    std::vector<double> beats; // every annotated beat, in time order
};

struct Answer
{
    bool ok = false;
    double bpm = 0.0;
    double firstBeat = -1.0; // < 0: not reported
    double cpu = 0.0;
};

// A scratch file of its own for each call. The files are scored on several
// threads at once, and juce::File::createTempFile draws its names from the
// shared juce::Random, which is not thread-safe: two threads could be handed
// one name, and one song would be scored with another's answer.
juce::File scratchFile (const char* ending)
{
    static std::atomic<int> counter { 0 };
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("brimza-compare-" + juce::String ((int) getpid()) + "-" + juce::String (counter++) + ending);
}

// Runs `/bin/sh -c command` and returns its output and the CPU time of the
// shell and everything it waited for. A run that takes over three minutes is
// killed by its process id: a bound for a hung tool, wide enough for a long
// file on a machine busy with other work.
bool run (const juce::String& command, juce::String& output, double& cpuSeconds)
{
    const auto outFile = scratchFile (".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = { "/bin/sh", "-c", command.toRawUTF8(), nullptr };
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, "/bin/sh", &actions, nullptr, const_cast<char**> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return false;

    int status = 0;
    rusage usage {};
    const auto deadline = juce::Time::getMillisecondCounter() + 180000;
    for (;;)
    {
        const pid_t done = wait4 (pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (pid, SIGKILL);
            wait4 (pid, &status, 0, &usage);
            outFile.deleteFile();
            return false;
        }
        usleep (2000);
    }
    // wait4 reports the shell itself; its waited-for children are in its
    // RUSAGE_CHILDREN, which the kernel folds into the shell's figures.
    cpuSeconds = (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
                 + usage.ru_stime.tv_usec * 1e-6;
    output = outFile.loadFileAsString();
    outFile.deleteFile();
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName().replace ("'", "'\\''") + "'";
}

double firstNumber (const juce::String& text)
{
    return text.trim().upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
}

struct Tool
{
    juce::String name;
    bool reportsDownbeat;
    std::function<Answer (const juce::File&)> analyse;
};

// A tool that prints its tempo and first beat as tab-separated fields, the
// tempo at `bpmField` and the first beat after it.
Answer tabbed (const juce::String& tool, const juce::File& f, int bpmField)
{
    Answer a;
    juce::String out;
    a.ok = run (tool + " " + quoted (f), out, a.cpu);
    juce::StringArray fields;
    fields.addTokens (out.trim(), "\t", {});
    a.ok = a.ok && fields.size() == bpmField + 2;
    if (a.ok)
    {
        a.bpm = fields[bpmField].getDoubleValue();
        a.firstBeat = fields[bpmField + 1].getDoubleValue();
    }
    return a;
}

// The built tool, or another build of it named in the environment variable
// of the same name (a baseline build measured in the same run).
juce::String toolPath (const char* variable, const char* built)
{
    const char* chosen = std::getenv (variable);
    return quoted (juce::File (chosen != nullptr && *chosen != 0 ? chosen : built));
}

std::vector<Tool> tools (const juce::File& folder)
{
    std::vector<Tool> all;
    all.push_back ({ "brimza", true, [tool = toolPath ("BRIMZA_ANALYSE_TOOL", BRIMZA_ANALYSE_TOOL)] (const juce::File& f) {
                        return tabbed (tool, f, 1);
                    } });
#ifdef BRIMZA_QM_TOOL
    all.push_back ({ "qm-dsp TempoTrackV2", false, [tool = toolPath ("BRIMZA_QM_TOOL", BRIMZA_QM_TOOL)] (const juce::File& f) {
                        return tabbed (tool, f, 0);
                    } });
#endif
    all.push_back ({ "aubio tempo", false, [] (const juce::File& f) {
                        Answer a;
                        juce::String out;
                        // aubio's tracker counts in hops of 256 samples
                        // tuned at 44.1 kHz: at other file rates its own
                        // resampler brings the file there first.
                        a.ok = run ("aubio tempo -r 44100 " + quoted (f), out, a.cpu);
                        juce::StringArray lines;
                        lines.addLines (out.trim());
                        a.bpm = firstNumber (lines[lines.size() - 1]);
                        a.ok = a.ok && a.bpm > 0.0;
                        // Its first beat comes from its beat tracker, a
                        // second run that is not charged to its speed.
                        double unused = 0.0;
                        if (run ("aubio beat -r 44100 " + quoted (f), out, unused))
                            a.firstBeat = firstNumber (out);
                        return a;
                    } });
    all.push_back ({ "bpm-tools (sox pipe)", false, [] (const juce::File& f) {
                        Answer a;
                        juce::String out;
                        a.ok = run ("sox " + quoted (f) + " -t raw -r 44100 -e float -c 1 - | bpm -m 60 -x 200", out, a.cpu);
                        a.bpm = firstNumber (out);
                        a.ok = a.ok && a.bpm > 0.0;
                        return a;
                    } });
    all.push_back ({ "soundstretch -bpm", false, [folder] (const juce::File& f) {
                        Answer a;
                        juce::String out;
                        const auto scratch = scratchFile (".wav");
                        a.ok = run ("soundstretch " + quoted (f) + " " + quoted (scratch) + " -bpm 2>&1", out, a.cpu);
                        scratch.deleteFile();
                        a.bpm = out.fromFirstOccurrenceOf ("Detected BPM rate ", false, false).getDoubleValue();
                        a.ok = a.ok && a.bpm > 0.0;
                        return a;
                    } });
    return all;
}

double circular (double a, double b, double period)
{
    const double d = std::fmod (std::abs (a - b), period);
    return std::min (d, period - d);
}

bool within (double estimate, double truth, double factor)
{
    return std::abs (estimate - truth * factor) <= 0.04 * truth * factor;
}

// The annotated beats, or the exact grid of a synthetic song.
std::vector<double> beatsOf (const Truth& t)
{
    if (! t.beats.empty())
        return t.beats;
    std::vector<double> grid;
    const double period = 60.0 / t.bpm;
    for (double b = std::fmod (t.downbeat, period); b < t.seconds; b += period)
        grid.push_back (b);
    return grid;
}

// Signed distance from `time` to the nearest true beat (positive: late).
// Before the first annotation the beats go on backwards at its first interval.
double signedBeatError (double time, const std::vector<double>& beats)
{
    if (beats.empty())
        return 1e9;
    if (time < beats.front() && beats.size() >= 2)
    {
        const double period = beats[1] - beats[0];
        const double k = std::round ((beats.front() - time) / period);
        return time - (beats.front() - k * period);
    }
    const auto next = std::lower_bound (beats.begin(), beats.end(), time);
    double best = 1e9;
    if (next != beats.end())
        best = time - *next;
    if (next != beats.begin() && std::abs (time - *(next - 1)) < std::abs (best))
        best = time - *(next - 1);
    return best;
}

// F-measure of the constant grid (bpm, first beat) against the true beats,
// 70 ms either side, counting grid beats only where the annotation runs.
double gridFMeasure (double bpm, double firstBeat, const std::vector<double>& beats, double seconds)
{
    if (! (bpm > 0.0) || firstBeat < 0.0 || beats.empty())
        return 0.0;
    constexpr double tolerance = 0.07;
    const double period = 60.0 / bpm;
    const double from = beats.front() - tolerance, to = std::min (seconds, beats.back() + tolerance);
    std::vector<double> grid;
    for (double g = firstBeat - std::floor ((firstBeat - from) / period) * period; g <= to; g += period)
        if (g >= from)
            grid.push_back (g);
    // Greedy one-to-one matching in time order is exact here: both lists are
    // sorted and the grid spacing is far above twice the tolerance.
    int hits = 0;
    size_t j = 0;
    for (double b : beats)
    {
        while (j < grid.size() && grid[j] < b - tolerance)
            ++j;
        if (j < grid.size() && std::abs (grid[j] - b) <= tolerance)
        {
            ++hits;
            ++j;
        }
    }
    if (hits == 0)
        return 0.0;
    const double precision = (double) hits / (double) grid.size(), recall = (double) hits / (double) beats.size();
    return 2.0 * precision * recall / (precision + recall);
}

constexpr double bandEdges[] = { 0.0, 75.0, 95.0, 130.0, 180.0, 1e9 };
constexpr const char* bandNames[] = { "<75", "75-95", "95-130", "130-180", ">180" };

int bandOf (double bpm)
{
    for (int b = 0; b < 5; ++b)
        if (bpm < bandEdges[b + 1])
            return b;
    return 4;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s CORPUS_DIR [TOOL...]\n", argv[0]);
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("truth.tsv").loadFileAsString().trim());
    std::vector<Truth> corpus;
    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray f;
        f.addTokens (lines[i], "\t", {});
        if (f.size() < 6)
            continue;
        Truth t { f[0], f[1], f[2].getDoubleValue(), f[3].getDoubleValue(), f[5].getDoubleValue(), f[4].getIntValue(), {} };
        if (f.size() >= 7 && f[6].isNotEmpty())
        {
            juce::StringArray beatLines;
            beatLines.addLines (folder.getChildFile (f[6]).loadFileAsString().trim());
            for (const auto& b : beatLines)
                if (b.trim().isNotEmpty())
                    t.beats.push_back (b.trim().upToFirstOccurrenceOf ("\t", false, false).getDoubleValue());
            std::sort (t.beats.begin(), t.beats.end());
        }
        corpus.push_back (std::move (t));
    }
    if (corpus.empty())
    {
        std::fprintf (stderr, "no truth.tsv with entries in %s\n", argv[1]);
        return 1;
    }

    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    double audioSeconds = 0.0;
    for (const auto& t : corpus)
        audioSeconds += t.seconds;

    std::printf ("%d files, %.0f s of audio\n\n", (int) corpus.size(), audioSeconds);
    int bandCount[5] {};
    for (const auto& t : corpus)
        ++bandCount[bandOf (t.bpm)];
    std::printf ("| tool | Acc1 (4%%) | Acc2 (x2 x3 /2 /3) | first beat <= 20 ms | <= 50 ms | median signed error (tempo right) "
                 "| grid F (70 ms) | downbeat <= 20 ms | x real time (CPU) |");
    for (int b = 0; b < 5; ++b)
        if (bandCount[b] > 0)
            std::printf (" Acc1 %s BPM (%d) |", bandNames[b], bandCount[b]);
    std::printf ("\n|---|---|---|---|---|---|---|---|---|");
    for (int b = 0; b < 5; ++b)
        if (bandCount[b] > 0)
            std::printf ("---|");
    std::printf ("\n");
    juce::String misses;

    // Every file read once before any tool runs: the first tool would
    // otherwise pay for reading from the disk what the others find cached.
    for (const auto& t : corpus)
    {
        juce::FileInputStream in (folder.getChildFile (t.name));
        static char scratch[1 << 16];
        while (in.openedOk() && in.read (scratch, (int) sizeof (scratch)) > 0)
        {
        }
    }

    std::vector<Tool> chosen;
    for (const auto& tool : tools (folder))
    {
        const auto key = tool.name.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("-", false, false);
        if (wanted.isEmpty() || wanted.contains (key))
            chosen.push_back (tool);
    }

    // Each file is taken by every tool in turn before the next file, so
    // that whatever else loads the machine meanwhile falls on all tools
    // alike: run one tool's whole set after another's and a busy minute
    // can put either ahead on the short clips, where starting a process is
    // much of the work.
    std::vector<std::vector<Answer>> answersOf (chosen.size(), std::vector<Answer> (corpus.size()));
    {
        const size_t jobs = chosen.size() * corpus.size();
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> workers;
        for (int w = 0; w < 3; ++w)
            workers.emplace_back ([&] {
                for (size_t j; (j = next++) < jobs;)
                {
                    const size_t file = j / chosen.size(), which = j % chosen.size();
                    answersOf[which][file] = chosen[which].analyse (folder.getChildFile (corpus[file].name));
                }
            });
        for (auto& w : workers)
            w.join();
    }

    for (size_t which = 0; which < chosen.size(); ++which)
    {
        const auto& tool = chosen[which];
        const auto& answers = answersOf[which];

        int acc1 = 0, acc2 = 0, beat20 = 0, beat50 = 0, down20 = 0;
        int bandHits[5] {};
        double cpu = 0.0, fSum = 0.0;
        std::vector<double> signedErrors;
        for (size_t i = 0; i < corpus.size(); ++i)
        {
            const auto& t = corpus[i];
            const auto& a = answers[i];
            cpu += a.cpu;
            const bool one = a.ok && within (a.bpm, t.bpm, 1.0);
            bool two = one;
            for (double factor : { 2.0, 3.0, 0.5, 1.0 / 3.0 })
                two = two || (a.ok && within (a.bpm, t.bpm, factor));
            acc1 += one;
            acc2 += two;
            bandHits[bandOf (t.bpm)] += one;
            const auto beats = beatsOf (t);
            const double signedError = a.firstBeat >= 0.0 ? signedBeatError (a.firstBeat, beats) : 1e9;
            const double beatError = std::abs (signedError);
            if (one && a.firstBeat >= 0.0)
                signedErrors.push_back (signedError);
            fSum += a.ok ? gridFMeasure (a.bpm, a.firstBeat, beats, t.seconds) : 0.0;
            const double downError = a.firstBeat >= 0.0 ? circular (a.firstBeat, t.downbeat, 60.0 / t.bpm * t.beatsPerBar) : 1e9;
            beat20 += beatError <= 0.020;
            beat50 += beatError <= 0.050;
            down20 += tool.reportsDownbeat && downError <= 0.020;
            if (! one || beatError > 0.020 || (tool.reportsDownbeat && downError > 0.020))
                misses << tool.name << "\t" << t.name << "\ttrue " << juce::String (t.bpm, 2) << " @ "
                       << juce::String (t.downbeat, 3) << "\tgot " << (a.ok ? juce::String (a.bpm, 2) : juce::String ("failed"))
                       << " @ " << juce::String (a.firstBeat, 3) << (one ? "" : "\tTEMPO")
                       << (beatError <= 0.020 ? "" : "\tBEAT " + juce::String (signedError * 1000.0, 0) + " ms") << "\n";
        }
        const double n = (double) corpus.size();
        auto percent = [n] (int k) { return juce::String (100.0 * k / n, 1) + "%"; };
        const bool beatsReported = ! (tool.name == "soundstretch -bpm" || tool.name.startsWith ("bpm-"));
        juce::String median ("-");
        if (beatsReported && ! signedErrors.empty())
        {
            std::sort (signedErrors.begin(), signedErrors.end());
            const size_t m = signedErrors.size();
            median = juce::String (1000.0 * (m % 2 ? signedErrors[m / 2] : 0.5 * (signedErrors[m / 2 - 1] + signedErrors[m / 2])), 1)
                     + " ms";
        }
        std::printf ("| %s | %s | %s | %s | %s | %s | %s | %s | %.0fx |", tool.name.toRawUTF8(), percent (acc1).toRawUTF8(),
                     percent (acc2).toRawUTF8(), beatsReported ? percent (beat20).toRawUTF8() : "-",
                     beatsReported ? percent (beat50).toRawUTF8() : "-", median.toRawUTF8(),
                     beatsReported ? juce::String (fSum / n, 3).toRawUTF8() : "-",
                     tool.reportsDownbeat ? percent (down20).toRawUTF8() : "-", cpu > 0.0 ? audioSeconds / cpu : 0.0);
        for (int b = 0; b < 5; ++b)
            if (bandCount[b] > 0)
                std::printf (" %d/%d |", bandHits[b], bandCount[b]);
        std::printf ("\n");
        std::fflush (stdout);
    }
    std::printf ("\nMisses (tempo outside 4%%, or first beat or downbeat off by more than 20 ms):\n%s", misses.toRawUTF8());
    return 0;
}
