// Scores tempo detectors side by side on a corpus with known answers (as
// brimza_tempo_corpus writes it: DIR/truth.tsv and the files it names):
//
//   brimza_tempo_compare DIR [TOOL...]
//
// TOOL is any of "brimza" (brimza_analyse), "qm" (brimza_qm_tempo, when
// built), "aubio" (aubio tempo; aubio beat for its first beat), "bpm"
// (bpm-tools fed by sox) and "soundstretch" (soundstretch -bpm); all of
// them by default. Every tool runs as its own process on every file, three
// files at a time, and is charged the CPU time of that process and its
// children (process start and decoding included).
//
// Printed per tool: Acc1 (tempo within 4%), Acc2 (also at x2, x3, /2, /3),
// first beat within 20 and 50 ms of a true beat (modulo the true beat), first
// downbeat within 20 ms of a true downbeat (modulo the true bar; only tools
// that report downbeats) and times faster than real time. Misses are listed
// per file so that a style that fails stands out.
#include <juce_core/juce_core.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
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
};

struct Answer
{
    bool ok = false;
    double bpm = 0.0;
    double firstBeat = -1.0; // < 0: not reported
    double cpu = 0.0;
};

// Runs `/bin/sh -c command` and returns its output and the CPU time of the
// shell and everything it waited for. A run that takes over a minute is
// killed by its process id.
bool run (const juce::String& command, juce::String& output, double& cpuSeconds)
{
    const auto outFile = juce::File::createTempFile (".out");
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
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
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
Answer tabbed (const char* tool, const juce::File& f, int bpmField)
{
    Answer a;
    juce::String out;
    a.ok = run (juce::String (tool) + " " + quoted (f), out, a.cpu);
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

std::vector<Tool> tools (const juce::File& folder)
{
    std::vector<Tool> all;
    all.push_back ({ "brimza", true, [] (const juce::File& f) { return tabbed (BRIMZA_ANALYSE_TOOL, f, 1); } });
#ifdef BRIMZA_QM_TOOL
    all.push_back ({ "qm-dsp TempoTrackV2", false, [] (const juce::File& f) { return tabbed (BRIMZA_QM_TOOL, f, 0); } });
#endif
    all.push_back ({ "aubio tempo", false, [] (const juce::File& f) {
                        Answer a;
                        juce::String out;
                        a.ok = run ("aubio tempo " + quoted (f), out, a.cpu);
                        juce::StringArray lines;
                        lines.addLines (out.trim());
                        a.bpm = firstNumber (lines[lines.size() - 1]);
                        a.ok = a.ok && a.bpm > 0.0;
                        // Its first beat comes from its beat tracker, a
                        // second run that is not charged to its speed.
                        double unused = 0.0;
                        if (run ("aubio beat " + quoted (f), out, unused))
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
                        const auto scratch = juce::File::createTempFile (".wav");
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
        corpus.push_back ({ f[0], f[1], f[2].getDoubleValue(), f[3].getDoubleValue(), f[5].getDoubleValue(), f[4].getIntValue() });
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
    std::printf ("| tool | Acc1 (4%%) | Acc2 (x2 x3 /2 /3) | first beat <= 20 ms | <= 50 ms | downbeat <= 20 ms | x real time (CPU) |\n");
    std::printf ("|---|---|---|---|---|---|---|\n");
    juce::String misses;

    for (const auto& tool : tools (folder))
    {
        const auto key = tool.name.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("-", false, false);
        if (! wanted.isEmpty() && ! wanted.contains (key))
            continue;

        std::vector<Answer> answers (corpus.size());
        std::atomic<size_t> next { 0 };
        {
            std::vector<std::thread> workers;
            for (int w = 0; w < 3; ++w)
                workers.emplace_back ([&] {
                    for (size_t i; (i = next++) < corpus.size();)
                        answers[i] = tool.analyse (folder.getChildFile (corpus[i].name));
                });
            for (auto& w : workers)
                w.join();
        }

        int acc1 = 0, acc2 = 0, beat20 = 0, beat50 = 0, down20 = 0;
        double cpu = 0.0;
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
            const double beat = 60.0 / t.bpm;
            const double beatError = a.firstBeat >= 0.0 ? circular (a.firstBeat, t.downbeat, beat) : 1e9;
            const double downError = a.firstBeat >= 0.0 ? circular (a.firstBeat, t.downbeat, beat * t.beatsPerBar) : 1e9;
            beat20 += beatError <= 0.020;
            beat50 += beatError <= 0.050;
            down20 += tool.reportsDownbeat && downError <= 0.020;
            if (! one || (tool.reportsDownbeat && downError > 0.020))
                misses << tool.name << "\t" << t.name << "\ttrue " << juce::String (t.bpm, 2) << " @ "
                       << juce::String (t.downbeat, 3) << "\tgot " << (a.ok ? juce::String (a.bpm, 2) : juce::String ("failed"))
                       << " @ " << juce::String (a.firstBeat, 3) << (one ? "" : "\tTEMPO") << "\n";
        }
        const double n = (double) corpus.size();
        auto percent = [n] (int k) { return juce::String (100.0 * k / n, 1) + "%"; };
        std::printf ("| %s | %s | %s | %s | %s | %s | %.0fx |\n", tool.name.toRawUTF8(), percent (acc1).toRawUTF8(),
                     percent (acc2).toRawUTF8(), tool.name == "soundstretch -bpm" || tool.name.startsWith ("bpm-") ? "-" : percent (beat20).toRawUTF8(),
                     tool.name == "soundstretch -bpm" || tool.name.startsWith ("bpm-") ? "-" : percent (beat50).toRawUTF8(),
                     tool.reportsDownbeat ? percent (down20).toRawUTF8() : "-", cpu > 0.0 ? audioSeconds / cpu : 0.0);
        std::fflush (stdout);
    }
    std::printf ("\nMisses (tempo outside 4%%, or downbeat off by more than 20 ms):\n%s", misses.toRawUTF8());
    return 0;
}
