// The processor's audio block as a device drives it: blocks of 512 stereo
// samples at 48 kHz, each started at its real period (10.67 ms) on a thread
// of its own (real-time priority where the system grants it), while the
// message thread runs the application's timer, polls the deck like the
// editor, seeks, jumps to cues and loads new songs.
//
// Scenarios (--scenario, default all four in turn):
//   cues  the deck alone, unpitched, with the nine cues of the song set and
//         pressed in turn (now and then one is cleared and set again where
//         the song plays, as a performer does); every block a press lands in
//         is compared sample by sample with the decoded song. --format picks
//         the song's format (wav, flac, ogg_vorbis, mp3_cbr, mp3_vbr,
//         m4a_aac, m4a_alac, opus, ...; made at run time with the installed
//         encoders) or "all" to run the cues scenario once per format
//   song  the song alone, pitched (through its resampler)
//   fx    the song with its four stems, a bank sample, a tag, four FX slots,
//         a gesture, roll and auto-loop cycles and MIDI every block
//   busy  fx plus two natively hosted zam effects (ZamDelay, ZamVerb)
//
// For each: dropouts (blocks in which a player had nothing buffered where
// its file has audio, after playing on; seek gaps are the blocks right after
// a seek that were not yet buffered), locks and waits taken on the audio
// thread other than the device MIDI queue's swap, allocations and frees on
// it, and the block time (median, p99, p99.9, max). The budget is one period.
//
//   brimza_playback_bench [--blocks N] [--scenario cues|song|fx|busy|all] [--format NAME|all]
//
// Exit status 1 when the audio thread took a lock, waited, allocated or freed.
#include "support/AllocationCounter.h"
#include "BenchHome.h"
#include "support/AudioSynthesis.h"
#include "support/EngineFixture.h"
#include "support/LockCounter.h"
#include "support/ProcessorFixture.h"
#include "support/SongEncodings.h"

#include "control/MidiMapping.h"
#include "deck/DeckRender.h"
#include "platform/SongFormats.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using Processor = BrimzaPlugKORVANEAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double periodMs = 1000.0 * blockSize / rate;

struct Result
{
    const char* scenario = "";
    int blocks = 0;
    int dropouts = 0, seekGaps = 0;
    std::uint64_t locks = 0, allocations = 0, frees = 0;
    int blocksWithLocks = 0;
    double median = 0, p99 = 0, p999 = 0, max = 0;
    int lateStarts = 0; // periods the audio thread started more than a period late
    bool realtime = false;
    // cues scenario: presses, those whose block starts on the cue's first
    // sample, and those whose cue starts within the first 5 ms of the block.
    int presses = 0, exactPresses = 0, within5ms = 0;
};

// One folder per process: runs side by side (one per format) keep apart.
juce::File workFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("brimza-playback-bench-" + juce::String ((int) getpid()));
}

juce::File writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio)
{
    const auto file = workFolder().getChildFile (name + ".wav");
    brimza::test::writeWav (file, audio, rate);
    return file;
}

juce::File drumSong (const juce::String& name, double bpm, double seconds)
{
    brimza::test::DrumPattern pattern;
    pattern.bpm = bpm;
    pattern.seconds = seconds;
    pattern.sampleRate = rate;
    return writeAudio (name, brimza::test::synthesiseDrums (pattern));
}

juce::PluginDescription findZam (const juce::String& name)
{
    juce::VST3PluginFormat format;
    for (const auto& bundle : juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "Za*.vst3"))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        for (auto* d : found)
            if (d->name == name)
                return *d;
    }
    return {};
}

void map (Processor& p, int type, int number, brimza::midi::Target target)
{
    p.midiMappings.add (brimza::midi::makeSourceKey (type, 0, number), 0, target, 0, 1);
}

bool setRealtimePriority()
{
    sched_param param {};
    param.sched_priority = std::max (1, sched_get_priority_max (SCHED_FIFO) - 10);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

double percentile (std::vector<float>& sorted, double p)
{
    const auto index = (size_t) std::min ((double) sorted.size() - 1, std::floor (p * (double) sorted.size()));
    return sorted[index];
}

// Sets up a scenario on `p` (which is prepared and has its songs written).
bool setUp (Processor& p, const juce::String& scenario, const std::array<juce::File, 2>& songs)
{
    auto& deck = p.deck;
    p.midiMappings.clear();
    if (! deck.loadSong (songs[0]))
        return false;
    deck.inputMode.store (0);
    deck.pitchPercent.store (scenario == "cues" ? 0.0f : 2.0f);

    if (scenario == "cues")
    {
        juce::Random random (5);
        for (auto& cue : p.performanceState.cues)
            cue.store (1.0 + random.nextDouble() * 80.0);
        p.publishCueStarts();
    }

    if (scenario != "song" && scenario != "cues")
    {
        for (int s = 0; s < brimza::StandaloneDeck::numStems; ++s)
            if (! deck.loadPlayer (deck.stems[(size_t) s],
                                   writeAudio ("stem" + juce::String (s),
                                               brimza::test::makeSine ((int) (90 * rate), 110.0 * (s + 1), 0.1f)),
                                   false))
                return false;
        deck.stemCount.store (brimza::StandaloneDeck::numStems);

        deck.loadSample (0, writeAudio ("sample", brimza::test::makeSine ((int) (20 * rate), 330.0, 0.1f)));
        deck.samples[0].transport.start();
        if (! deck.loadTag (0, writeAudio ("tag", brimza::test::makeSine ((int) (15 * rate), 550.0, 0.1f))))
            return false;

        for (auto& active : p.performanceState.fxActive)
            active.store (true);

        using namespace brimza::midi;
        map (p, typeController, 20, fx1X);
        map (p, typeController, 21, fx2Wet);
        map (p, typeNoteOn, 40, rollToggle);
        map (p, typeNoteOn, 41, loopToggle);
        map (p, typeNoteOn, 42, rollSize);
        map (p, typeNoteOn, 43, loopSize);
    }

    if (scenario == "busy")
    {
        int bus = 0;
        for (const char* name : { "ZamDelay", "ZamVerb" })
        {
            bool loaded = false;
            p.loadVst3IntoRack (findZam (name), bus++, 0, [&] (bool ok, juce::String) { loaded = ok; }, false);
            if (! loaded)
            {
                std::fprintf (stderr, "%s did not load (zam-plugins installed?)\n", name);
                return false;
            }
        }
    }

    deck.togglePlay();
    return true;
}

Result run (const juce::String& scenario, int blocks, const brimza::test::SongEncoding& encoding)
{
    Result result;
    result.blocks = blocks;

    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    std::array<juce::File, 2> songs { drumSong ("song-a", 124.0, 90.0), drumSong ("song-b", 98.0, 90.0) };
    if (! encoding.command.empty())
    {
        // A folder per format: "song.ogg" is both Vorbis and Opus.
        const auto made = workFolder().getChildFile (encoding.name).getChildFile (encoding.fileName);
        if (const auto problem = brimza::test::makeSong (encoding, songs[0], made); problem.isNotEmpty())
        {
            std::fprintf (stderr, "%s\n", problem.toRawUTF8());
            std::exit (2);
        }
        songs[0] = made;
    }
    if (! setUp (*p, scenario, songs))
    {
        std::fprintf (stderr, "scenario %s could not be set up\n", scenario.toRawUTF8());
        std::exit (2);
    }
    const bool cueScenario = scenario == "cues";
    const bool withEvents = scenario != "song" && ! cueScenario;

    // What the song decodes to, for the cue scenario's comparison.
    juce::AudioBuffer<float> reference;
    if (cueScenario)
    {
        juce::AudioFormatManager formats;
        brimza::songformats::registerSongFormats (formats);
        juce::String whyNot;
        const auto reader = brimza::songformats::openSong (formats, songs[0], whyNot);
        if (reader == nullptr)
        {
            std::fprintf (stderr, "%s\n", whyNot.toRawUTF8());
            std::exit (2);
        }
        reference.setSize (2, (int) reader->lengthInSamples);
        reader->read (&reference, 0, reference.getNumSamples(), 0, true, true);
    }
    // The first sample of `block` at which the reference from `position` on
    // matches it to the end; -1 if none.
    const auto landing = [&reference] (const juce::AudioBuffer<float>& block, juce::int64 position) {
        const int n = block.getNumSamples();
        for (int offset = 0; offset < n; ++offset)
        {
            bool same = true;
            for (int i = offset; i < n && same; ++i)
                for (int ch = 0; ch < 2 && same; ++ch)
                {
                    const auto index = position + i - offset;
                    const float expected = index < reference.getNumSamples() ? reference.getSample (ch, (int) index) : 0.0f;
                    same = std::abs (block.getSample (ch, i) - expected) <= 1.0e-6f;
                }
            if (same)
                return offset;
        }
        return -1;
    };
    const bool withPlugins = scenario == "busy";
    juce::ignoreUnused (withPlugins);

    std::vector<float> times ((size_t) blocks);
    std::atomic<bool> finished { false };
    std::atomic<int> blockIndex { 0 };
    auto& deck = p->deck;
    const int dropoutsBefore = deck.readAheadCounts.dropouts.load();
    const int seekGapsBefore = deck.readAheadCounts.seekGaps.load();

    std::thread audio ([&] {
        result.realtime = setRealtimePriority();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer hostMidi;
        const auto period = std::chrono::nanoseconds ((long long) (periodMs * 1.0e6));
        auto next = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            next += period;
            if (std::chrono::steady_clock::now() > next + period)
                ++result.lateStarts;

            // MIDI arrives as from a controller: moves every block, and the
            // roll, the loop and their sizes in cycles.
            if (withEvents)
            {
                const auto queue = [&] (const juce::MidiMessage& m) { p->handleIncomingMidiMessage (nullptr, m); };
                queue (juce::MidiMessage::controllerEvent (1, 20, b % 128));
                queue (juce::MidiMessage::controllerEvent (1, 21, (b * 7) % 128));
                const int phase = b % 1200;
                if (phase == 100)
                    queue (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127));
                if (phase == 300)
                    queue (juce::MidiMessage::noteOff (1, 40));
                if (phase == 400 || phase == 800)
                    queue (juce::MidiMessage::noteOn (1, 41, (juce::uint8) 40));
                if (phase == 500)
                    queue (juce::MidiMessage::noteOn (1, 42, (juce::uint8) 1));
                if (phase == 600)
                    queue (juce::MidiMessage::noteOn (1, 43, (juce::uint8) 127));
                if (phase == 900 && p->engine.activeGesture.load() < 0)
                    p->engine.startGesture (3, 32.0f);
            }

            buffer.clear();
            // A press the block is about to take: trigger time in seconds.
            const double pressed = cueScenario ? p->deck.pendingTrigger.load() : -1.0;
            const auto t0 = std::chrono::steady_clock::now();
            {
                brimza::test::AllocationCounter allocations;
                brimza::test::LockCounter locks;
                locks.setExcluded (&p->pendingDeviceMidiLock);
                if (cueScenario)
                    brimza::renderDeckBlock (p->deck, buffer, 120.0);
                else
                    p->processBlock (buffer, hostMidi);
                locks.setExcluded (nullptr);
                result.allocations += allocations.count();
                result.frees += allocations.frees();
                result.locks += locks.count();
                result.blocksWithLocks += locks.count() > 0 ? 1 : 0;
            }
            times[(size_t) b] = (float) std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - t0).count();
            blockIndex.store (b);

            if (pressed >= 0.0)
            {
                // Off the clock: the cue's audio must start within 5 ms.
                const int at = landing (buffer, (juce::int64) (pressed * rate));
                ++result.presses;
                result.exactPresses += at == 0 ? 1 : 0;
                result.within5ms += at >= 0 && at <= (int) (0.005 * rate) ? 1 : 0;
            }

            const auto deadline = std::chrono::time_point_cast<std::chrono::nanoseconds> (next).time_since_epoch().count();
            timespec ts { (time_t) (deadline / 1000000000), (long) (deadline % 1000000000) };
            clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        }
        finished.store (true);
    });

    // The message thread: the application's 33 ms timer, an editor-like poll
    // every 16 ms with some allocation churn, and the performer's actions.
    auto nextTimer = juce::Time::getMillisecondCounter();
    int lastSeek = 0, lastCue = 0, lastSong = 0, songIndex = 0;
    juce::Random random (19);
    while (! finished.load())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (4);
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= nextTimer)
        {
            p->timerCallback();
            nextTimer = now + 33;

            // What an editor poll does: read the deck, make some strings.
            juce::StringArray lines;
            for (int i = 0; i < 40; ++i)
                lines.add (juce::String (deck.getPosition(), 3) + " / " + juce::String (deck.getLength(), 1));
            juce::ignoreUnused (deck.song.path.load());

            // The bank sample is played again whenever it has run out.
            if (withEvents && ! deck.samples[0].transport.isPlaying())
            {
                deck.samples[0].transport.setPosition (0.0);
                deck.samples[0].transport.start();
            }
        }

        const int b = blockIndex.load();
        if (! cueScenario && b - lastSeek >= 70) // ~0.75 s
        {
            lastSeek = b;
            deck.seekTo (random.nextDouble() * 80.0);
        }
        if (b - lastCue >= 110) // ~1.2 s
        {
            lastCue = b;
            const int cue = random.nextInt (brimza::PerformanceState::numCues);
            if (random.nextInt (8) == 0)
            {
                // Cleared and set again where the song plays now: pressed
                // only at a later turn.
                p->engine.shiftHeld.store (true);
                p->triggerDeckCue (cue);
                p->engine.shiftHeld.store (false);
                p->triggerDeckCue (cue);
            }
            else
            {
                if (p->performanceState.cues[(size_t) cue].load() < 0.0)
                    p->performanceState.cues[(size_t) cue].store (random.nextDouble() * 80.0);
                p->triggerDeckCue (cue);
            }
        }
        if (withEvents && b - lastSong >= 1800) // ~19 s: a new song replaces the playing one
        {
            lastSong = b;
            songIndex = 1 - songIndex;
            deck.loadSample (1, songs[(size_t) songIndex]);
            p->triggerStandaloneSample (1, true);
            p->triggerStandaloneSample (1, false);
        }
    }
    audio.join();

    result.dropouts = deck.readAheadCounts.dropouts.load() - dropoutsBefore;
    result.seekGaps = deck.readAheadCounts.seekGaps.load() - seekGapsBefore;
    std::sort (times.begin(), times.end());
    result.median = percentile (times, 0.5);
    result.p99 = percentile (times, 0.99);
    result.p999 = percentile (times, 0.999);
    result.max = times.back();
    p->releaseResources();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    int blocks = 100000;
    juce::String scenario = "all", format = "wav";
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--blocks") == 0 && i + 1 < argc)
            blocks = std::max (100, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--scenario") == 0 && i + 1 < argc)
            scenario = argv[++i];
        else if (std::strcmp (argv[i], "--format") == 0 && i + 1 < argc)
            format = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--blocks N] [--scenario cues|song|fx|busy|all] [--format NAME|all]\n", argv[0]);
            return 2;
        }
    }
    std::vector<const brimza::test::SongEncoding*> cueFormats;
    if (format == "all")
        for (const auto& e : brimza::test::songEncodings())
            cueFormats.push_back (&e);
    else if (const auto* e = brimza::test::findSongEncoding (format))
        cueFormats.push_back (e);
    else
    {
        std::fprintf (stderr, "unknown format %s\n", format.toRawUTF8());
        return 2;
    }

    brimza::bench::keepUserDataOut (workFolder().getChildFile ("home"));

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray scenarios;
    if (scenario == "all")
        scenarios = { "cues", "song", "fx", "busy" };
    else
        scenarios.add (scenario);

    std::printf ("%d paced blocks of %d at %.0f Hz per scenario (period %.2f ms), message thread seeking, jumping to cues%s\n",
                 blocks, blockSize, rate, periodMs, " and loading songs (fx, busy)");
    std::printf ("%-6s %9s %9s %10s %12s %7s %9s %9s %9s %9s %6s %s\n", "scene", "dropouts", "seekgaps",
                 "locks", "alloc/free", "late", "median", "p99", "p99.9", "max", "budget", "rt");
    bool clean = true;
    struct Run
    {
        juce::String scenario;
        const brimza::test::SongEncoding* encoding;
    };
    std::vector<Run> runs;
    for (const auto& s : scenarios)
    {
        if (s == "cues")
            for (const auto* e : cueFormats)
                runs.push_back ({ s, e });
        else
            runs.push_back ({ s, brimza::test::findSongEncoding ("wav") });
    }
    for (const auto& [s, encoding] : runs)
    {
        const auto r = run (s, blocks, *encoding);
        if (s == "cues")
            std::printf ("cues on the song as %s\n", encoding->name);
        std::printf ("%-6s %9d %9d %10llu %5llu/%-6llu %7d %7.3fms %7.3fms %7.3fms %7.3fms %5.1f%% %s\n",
                     s.toRawUTF8(), r.dropouts, r.seekGaps, (unsigned long long) r.locks,
                     (unsigned long long) r.allocations, (unsigned long long) r.frees, r.lateStarts, r.median,
                     r.p99, r.p999, r.max, 100.0 * r.p999 / periodMs, r.realtime ? "yes" : "no");
        if (r.presses > 0)
            std::printf ("       cue presses %d: on the cue's first sample %d (%.1f%%), within 5 ms %d (%.1f%%)\n",
                         r.presses, r.exactPresses, 100.0 * r.exactPresses / r.presses, r.within5ms,
                         100.0 * r.within5ms / r.presses);
        std::fflush (stdout);
        clean = clean && r.locks == 0 && r.allocations == 0 && r.frees == 0;
    }
    workFolder().deleteRecursively();
    return clean ? 0 : 1;
}
