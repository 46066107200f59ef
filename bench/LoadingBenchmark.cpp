// Loading a song while another plays, as a performer does it: the processor
// runs its audio block paced at the device period (512 samples at 48 kHz) on
// a thread of its own with a song playing, and the message thread chooses a
// new file the way the deck panel's song chooser does, then goes on with its
// timer and a cue pad pressed every 250 ms.
//
// For each file: seconds from the choice until the song is playable (swapped
// into the deck, its cues restored) and until it is analysed (tempo, grid,
// overview and cover in place), the longest time between two turns of the
// message loop (its longest block) with what ran in it, and the cue presses
// made during the load (first the old song's cue, then the new song's) with
// how many of them were heard in the block after the press. For the longest
// block it also gives the message thread's time on a CPU and its time queued
// for one (on a busy machine other threads take the cores; the rest of the
// block was spent waiting on something), and the most CPU time one turn of the
// loop took, with what ran in it: the work this program did there at once.
//
// The files are synthesised at run time into a temporary folder: a 5-minute
// drum groove written as MP3 (lame), AAC in .m4a (ffmpeg), FLAC (flac) and a
// 96 kHz WAV, and a 60-minute MP3 mix of twelve such grooves at different
// tempos (ffmpeg). A format the deck cannot open shows its error instead.
//
//   brimza_loading_bench [--only NAME] [--keep]
#include "BenchHome.h"
#include "support/AudioSynthesis.h"
#include "support/ProcessorFixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <time.h>

using Processor = BrimzaPlugKORVANEAudioProcessor;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File workFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimza-loading-bench");
}

bool run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return false;
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
    {
        std::fprintf (stderr, "%s failed:\n%s\n", command.joinIntoString (" ").toRawUTF8(), output.toRawUTF8());
        return false;
    }
    return true;
}

juce::File groove (const juce::String& name, double bpm, double seconds, double sampleRate)
{
    const auto file = workFolder().getChildFile (name + ".wav");
    if (file.existsAsFile())
        return file;
    brimza::test::DrumPattern pattern;
    pattern.bpm = bpm;
    pattern.seconds = seconds;
    pattern.sampleRate = sampleRate;
    brimza::test::writeWav (file, brimza::test::synthesiseDrums (pattern), sampleRate);
    return file;
}

// The calling thread's time on a CPU and waiting for one (runnable but not
// running), in milliseconds since it started: what a long turn of the message
// loop spent working, and what it lost to other threads on a busy machine.
struct SchedTimes
{
    double cpuMs = 0.0, queuedMs = 0.0;

    static SchedTimes now()
    {
        SchedTimes t;
        if (auto* f = std::fopen ("/proc/thread-self/schedstat", "r"))
        {
            unsigned long long cpu = 0, queued = 0;
            if (std::fscanf (f, "%llu %llu", &cpu, &queued) == 2)
            {
                t.cpuMs = (double) cpu / 1.0e6;
                t.queuedMs = (double) queued / 1.0e6;
            }
            std::fclose (f);
        }
        return t;
    }
};

struct Subject
{
    juce::String name;
    juce::File file;
};

std::vector<Subject> makeSubjects (const juce::String& only)
{
    const auto folder = workFolder();
    folder.createDirectory();
    const auto wanted = [&only] (const char* name) { return only.isEmpty() || only == name; };
    const auto five = groove ("five-minutes", 124.0, 300.0, 44100.0);

    std::vector<Subject> subjects;
    if (wanted ("mp3"))
    {
        const auto mp3 = folder.getChildFile ("five-minutes.mp3");
        if (mp3.existsAsFile() || run ({ "lame", "--quiet", "-b", "192", five.getFullPathName(), mp3.getFullPathName() }))
            subjects.push_back ({ "mp3", mp3 });
    }
    if (wanted ("aac"))
    {
        const auto m4a = folder.getChildFile ("five-minutes.m4a");
        if (m4a.existsAsFile()
            || run ({ "ffmpeg", "-v", "error", "-y", "-i", five.getFullPathName(), "-c:a", "aac", "-b:a", "192k",
                      m4a.getFullPathName() }))
            subjects.push_back ({ "aac", m4a });
    }
    if (wanted ("flac"))
    {
        const auto flac = folder.getChildFile ("five-minutes.flac");
        if (flac.existsAsFile() || run ({ "flac", "--silent", "-f", "-o", flac.getFullPathName(), five.getFullPathName() }))
            subjects.push_back ({ "flac", flac });
    }
    if (wanted ("wav96"))
        subjects.push_back ({ "wav96", groove ("five-minutes-96k", 124.0, 300.0, 96000.0) });
    if (wanted ("mix"))
    {
        const auto mix = folder.getChildFile ("sixty-minute-mix.mp3");
        if (! mix.existsAsFile())
        {
            // Twelve five-minute grooves from 118 to 129 BPM, joined.
            juce::String list;
            for (int i = 0; i < 12; ++i)
                list << "file '" << groove ("mix-part-" + juce::String (i), 118.0 + i, 300.0, 44100.0).getFullPathName()
                     << "'\n";
            const auto listFile = folder.getChildFile ("mix.txt");
            listFile.replaceWithText (list);
            run ({ "ffmpeg", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", listFile.getFullPathName(), "-c:a",
                   "libmp3lame", "-b:a", "192k", mix.getFullPathName() });
            for (int i = 0; i < 12; ++i)
                folder.getChildFile ("mix-part-" + juce::String (i) + ".wav").deleteFile();
        }
        if (mix.existsAsFile())
            subjects.push_back ({ "mix", mix });
    }
    return subjects;
}

struct Result
{
    bool ok = false;
    juce::String error;
    double playableSeconds = 0.0, analysedSeconds = 0.0;
    double longestBlockMs = 0.0, longestCpuMs = 0.0, longestQueuedMs = 0.0;
    double longestOwnMs = 0.0; // the most CPU time one turn took
    juce::String longestOwnWhere;
    juce::String longestWhere;
    int presses = 0, heardNextBlock = 0;
    double bpm = 0.0;
};

Result measure (const Subject& subject, const juce::File& playing)
{
    Result result;
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    auto& deck = p->deck;
    if (! deck.loadSong (playing))
    {
        result.error = "the playing song did not load";
        return result;
    }
    deck.inputMode.store (0);
    p->performanceState.cues[0].store (5.0);
    p->publishCueStarts();
    deck.togglePlay();

    // The device: one block per period.
    std::atomic<bool> finished { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        sched_param param {};
        param.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) - 10);
        pthread_setschedparam (pthread_self(), SCHED_FIFO, &param);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::nanoseconds ((long long) (1.0e9 * blockSize / rate));
        auto next = Clock::now();
        while (! finished.load())
        {
            next += period;
            buffer.clear();
            p->processBlock (buffer, midi);
            blocks.fetch_add (1);
            std::this_thread::sleep_until (next);
        }
    });

    // Let the playing song settle and its cue start be decoded.
    const auto settle = juce::Time::getMillisecondCounter() + 600;
    while (juce::Time::getMillisecondCounter() < settle)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // The longest time between two turns of this loop, each of which runs
    // what the message queue holds, is the longest the message thread was
    // blocked.
    double longest = 0.0;
    juce::String longestWhere;
    double longestCpu = 0.0, longestQueued = 0.0, longestOwn = 0.0;
    juce::String longestOwnWhere;
    auto lastTurn = Clock::now();
    auto lastSched = SchedTimes::now();
    const auto msSince = [] (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); };
    // The longest single call this turn made, and what it was.
    double turnCallMs = 0.0;
    juce::String turnCall;
    const auto timed = [&] (const char* what, auto&& fn) {
        const auto start = Clock::now();
        fn();
        const auto ms = msSince (start);
        if (ms > turnCallMs)
        {
            turnCallMs = ms;
            turnCall = what;
        }
    };

    bool done = false, analysed = false;
    const auto chosen = Clock::now();
    auto installed = chosen, analysedAt = chosen;
    deck.loadSongInBackground (subject.file, [&] (const brimza::StandaloneDeck::SongLoadOutcome& outcome) {
        installed = Clock::now();
        result.ok = outcome.ok;
        result.error = outcome.error;
        if (outcome.ok)
        {
            // What the editor does next, then a cue the performer set on
            // this song before.
            timed ("songDidChange", [&] { p->songDidChange(); });
            p->performanceState.cues[0].store (5.0);
            p->publishCueStarts();
        }
        done = true;
    });

    auto nextTimer = juce::Time::getMillisecondCounter();
    auto nextPress = nextTimer + 250;
    int checkAtBlock = -1, landedBefore = 0; // a press whose landing is still to be checked
    const auto giveUp = nextTimer + 600000;
    while (! (done && analysed) && juce::Time::getMillisecondCounter() < giveUp)
    {
        const auto dispatchStart = Clock::now();
        turnCallMs = 0.0;
        turnCall = {};
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        const auto dispatchMs = msSince (dispatchStart);
        // The dispatch ran the deck's install steps (and the callback timed
        // inside it); the loop waits a millisecond of it for messages.
        const auto dispatchCall = dispatchMs - turnCallMs - 1.0;
        if (dispatchCall > turnCallMs)
        {
            turnCallMs = dispatchCall;
            turnCall = "deck install (message loop)";
        }
        if (done && ! analysed && deck.isSongAnalysed() && deck.getLoadProgress().stage == brimza::StandaloneDeck::LoadProgress::Stage::idle)
        {
            analysed = true;
            analysedAt = Clock::now();
        }
        if (! result.ok && done)
            analysed = true; // nothing to analyse
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= nextTimer)
        {
            timed ("processor timer", [&] { p->timerCallback(); });
            nextTimer = now + 33;
        }
        if (checkAtBlock >= 0 && blocks.load() >= checkAtBlock)
        {
            // Heard when the block after the press landed on the cue from
            // its decoded start.
            result.heardNextBlock += deck.readAheadCounts.prerolledSeeks.load() > landedBefore ? 1 : 0;
            checkAtBlock = -1;
        }
        if (now >= nextPress && checkAtBlock < 0 && ! analysed)
        {
            // A cue pad of the playing song.
            nextPress = now + 250;
            landedBefore = deck.readAheadCounts.prerolledSeeks.load();
            checkAtBlock = blocks.load() + 2;
            timed ("cue press", [&] { p->triggerDeckCue (0); });
            ++result.presses;
        }
        const auto turnMs = msSince (lastTurn);
        const auto sched = SchedTimes::now();
        const auto ownMs = sched.cpuMs - lastSched.cpuMs;
        if (ownMs > longestOwn)
        {
            longestOwn = ownMs;
            longestOwnWhere = turnCall.isNotEmpty() ? turnCall : juce::String ("between turns");
        }
        if (turnMs > longest)
        {
            longest = turnMs;
            longestWhere = turnCall.isNotEmpty() && turnCallMs > 0.5 * turnMs ? turnCall : juce::String ("between turns");
            longestCpu = sched.cpuMs - lastSched.cpuMs;
            longestQueued = sched.queuedMs - lastSched.queuedMs;
        }
        lastTurn = Clock::now();
        lastSched = sched;
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
    if (checkAtBlock >= 0)
        result.heardNextBlock += deck.readAheadCounts.prerolledSeeks.load() > landedBefore ? 1 : 0;

    result.playableSeconds = std::chrono::duration<double> (installed - chosen).count();
    result.analysedSeconds = std::chrono::duration<double> (analysedAt - chosen).count();
    result.longestBlockMs = longest;
    result.longestWhere = longestWhere;
    result.longestCpuMs = longestCpu;
    result.longestQueuedMs = longestQueued;
    result.longestOwnMs = longestOwn;
    result.longestOwnWhere = longestOwnWhere;
    result.bpm = deck.song.bpm.load();
    if (! done || ! analysed)
        result.error = "no result within 10 minutes";

    finished.store (true);
    audio.join();
    p->releaseResources();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String only;
    bool keep = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp (argv[i], "--keep") == 0)
            keep = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--only mp3|aac|flac|wav96|mix] [--keep]\n", argv[0]);
            return 2;
        }
    }

    brimza::bench::keepUserDataOut (workFolder().getChildFile ("home"));

    const juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("synthesising the files in %s ...\n", workFolder().getFullPathName().toRawUTF8());
    std::fflush (stdout);
    const auto subjects = makeSubjects (only);
    const auto playing = groove ("playing", 126.0, 120.0, 48000.0);

    double loads[3] {};
    if (getloadavg (loads, 3) > 0)
        std::printf ("load average %.1f on %d cores\n", loads[0], juce::SystemStats::getNumCpus());
    std::printf ("%-6s %9s %11s %11s %12s %15s %-28s %12s %-28s %15s %8s %s\n", "file", "MB", "playable", "analysed",
                 "longest blk", "cpu/queued", "  longest block in", "most work", "  most work in", "presses heard",
                 "bpm", "result");
    bool within = true;
    for (const auto& subject : subjects)
    {
        const auto r = measure (subject, playing);
        const auto outcome = r.ok ? juce::String ("ok") : "CANNOT OPEN: " + r.error;
        std::printf ("%-6s %9.1f %10.2fs %10.2fs %10.1fms %6.1f/%6.1fms   %-28s %10.1fms   %-28s %7d/%-7d %8.2f %s\n",
                     subject.name.toRawUTF8(), (double) subject.file.getSize() / 1.0e6, r.playableSeconds,
                     r.analysedSeconds, r.longestBlockMs, r.longestCpuMs, r.longestQueuedMs, r.longestWhere.toRawUTF8(),
                     r.longestOwnMs, r.longestOwnWhere.toRawUTF8(), r.heardNextBlock, r.presses, r.bpm,
                     outcome.toRawUTF8());
        std::fflush (stdout);
        within = within && r.longestBlockMs <= 20.0;
    }
    if (! keep)
        workFolder().deleteRecursively();
    return within ? 0 : 1;
}
