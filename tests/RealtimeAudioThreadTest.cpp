// The whole audio block on a thread of its own, with everything a busy
// performance runs at once: it must neither allocate nor take any lock but
// the device MIDI queue's swap.
#include "support/AllocationCounter.h"
#include "support/AudioSynthesis.h"
#include "support/EngineFixture.h"
#include "support/LockCounter.h"
#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"
#include "support/TestFiles.h"
#include "support/ZamCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

using namespace brimza::midi;
using namespace brimza::test;
using Processor = BrimzaPlugKORVANEAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 50;
constexpr int measuredBlocks = 300;

// Lock objects of sources the audio block may use by design, found by
// probing those sources on the test thread (LockObjectLog).
struct NamedLocks
{
    std::set<const void*> deckPlayers; // the framework's transport and resampler sources
    std::set<const void*> rackPointers; // the standard library's mutex pool behind atomic shared-pointer loads

    template <typename Calls>
    static void record (std::set<const void*>& into, Calls&& calls)
    {
        LockObjectLog log;
        calls();
        for (int i = 0; i < log.size(); ++i)
            into.insert (log[i].object);
    }
};

struct Tally
{
    std::uint64_t allocations = 0;
    std::uint64_t midiSwaps = 0;
    std::uint64_t deckPlayerLocks = 0, rackPointerLocks = 0, otherLocks = 0;
    std::uint64_t fewestDeckPlayerLocks = ~0ull, mostDeckPlayerLocks = 0;
    std::uint64_t fewestRackPointerLocks = ~0ull, mostRackPointerLocks = 0;
    std::set<const void*> otherObjects;

    void print (const char* what) const
    {
        std::printf ("%s: allocations %llu, midi swaps %llu, deck player locks %llu (%llu..%llu per block), "
                     "rack pointer locks %llu (%llu..%llu per block), other locks %llu\n",
                     what, (unsigned long long) allocations, (unsigned long long) midiSwaps,
                     (unsigned long long) deckPlayerLocks, (unsigned long long) fewestDeckPlayerLocks,
                     (unsigned long long) mostDeckPlayerLocks, (unsigned long long) rackPointerLocks,
                     (unsigned long long) fewestRackPointerLocks, (unsigned long long) mostRackPointerLocks,
                     (unsigned long long) otherLocks);
    }
};

// Runs the processor as the device thread would: `warmUpBlocks` blocks on a
// thread of their own, then (`probe`, on the test thread, while the deck
// plays) the lock objects of the named sources are looked up, then
// `measuredBlocks` blocks on another thread whose allocations and locks are
// counted, block by block. Before every block `queueMidi` (block index from
// 0, negative in the warm-up) feeds the device MIDI queue as the MIDI input
// thread would; that call is not counted. The device queue's own lock is
// tallied apart.
Tally runAudioThread (Processor& p, const std::function<void (int)>& queueMidi,
                      const std::function<void (int)>& afterBlock, const std::function<NamedLocks()>& probe)
{
    Tally tally;
    NamedLocks named;
    const auto run = [&] (int from, int to) {
        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer hostMidi;
            for (int b = from; b < to; ++b)
            {
                queueMidi (b);
                buffer.clear();
                const bool measured = b >= 0;
                {
                    const RealtimeTrace trace;
                    AllocationCounter allocations;
                    LockCounter locks;
                    LockObjectLog objects;
                    locks.setExcluded (&p.pendingDeviceMidiLock);
                    p.processBlock (buffer, hostMidi);
                    locks.setExcluded (nullptr);
                    if (measured)
                    {
                        tally.allocations += allocations.count();
                        tally.midiSwaps += locks.excludedCount();
                        tally.otherLocks += objects.overflow();
                        std::uint64_t deckLocks = 0, rackLocks = 0;
                        for (int i = 0; i < objects.size(); ++i)
                        {
                            const auto& entry = objects[i];
                            if (named.deckPlayers.count (entry.object) > 0)
                                deckLocks += entry.calls;
                            else if (named.rackPointers.count (entry.object) > 0)
                                rackLocks += entry.calls;
                            else
                                tally.otherLocks += entry.calls;
                        }
                        tally.deckPlayerLocks += deckLocks;
                        tally.rackPointerLocks += rackLocks;
                        tally.fewestDeckPlayerLocks = std::min (tally.fewestDeckPlayerLocks, deckLocks);
                        tally.mostDeckPlayerLocks = std::max (tally.mostDeckPlayerLocks, deckLocks);
                        tally.fewestRackPointerLocks = std::min (tally.fewestRackPointerLocks, rackLocks);
                        tally.mostRackPointerLocks = std::max (tally.mostRackPointerLocks, rackLocks);
                    }
                }
                if (afterBlock)
                    afterBlock (b);
                // Let the read-ahead thread keep up as a real device period would.
                if (b < 0 || b % 8 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
        audio.join();
    };

    run (-warmUpBlocks, 0);
    if (probe)
        named = probe();
    run (0, measuredBlocks);
    return tally;
}

juce::File writeAudio (const juce::String& name, const juce::AudioBuffer<float>& audio)
{
    const auto file = testFolder ("realtime").getChildFile (name + ".wav");
    EXPECT_TRUE (writeWav (file, audio, rate));
    return file;
}

juce::File drumLoop (const juce::String& name, double seconds)
{
    DrumPattern pattern;
    pattern.bpm = 120.0;
    pattern.seconds = seconds;
    pattern.sampleRate = rate;
    return writeAudio (name, synthesiseDrums (pattern));
}

void map (Processor& p, int type, int number, Target target, int mode = 0)
{
    ASSERT_GE (p.midiMappings.add (makeSourceKey (type, 0, number), 0, target, mode, 1), 0);
}

void queue (Processor& p, const juce::MidiMessage& message) { p.handleIncomingMidiMessage (nullptr, message); }
} // namespace

TEST (RealtimeAudioThread, ABusyKorvaneBlockAllocatesNothingAndTakesOnlyTheNamedLocks)
{
    const auto zam = writeZamCatalogue();
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    p->midiMappings.clear();

    // A real delay on the first FX slot's bus, hosted natively.
    bool loaded = false;
    p->loadVst3IntoRack (zamPlugin (zam, "ZamDelay"), 0, 0, [&] (bool ok, juce::String) { loaded = ok; }, false);
    ASSERT_TRUE (loaded);
    ASSERT_NE (std::atomic_load (&p->fxRack.buses[0].slots[0].node), nullptr);
    ASSERT_TRUE (p->fxRack.buses[0].liveInsert.load());

    // The song (no stems), a bank sample and a tag, all playing.
    auto& deck = p->deck;
    ASSERT_TRUE (deck.loadSong (drumLoop ("song", 20.0)));
    deck.inputMode.store (0);
    deck.pitchPercent.store (2.0f); // through the pitch resampler
    deck.togglePlay();

    deck.loadSample (0, writeAudio ("sample", makeSine ((int) (10 * rate), 330.0, 0.2f)));
    ASSERT_NE (deck.samples[0].readerSource.get(), nullptr);
    deck.samples[0].transport.start();

    ASSERT_TRUE (deck.loadTag (0, writeAudio ("tag", makeSine ((int) (10 * rate), 550.0, 0.2f))));
    deck.tags[0].transport.setPosition (0.0);
    deck.tagRemaining[0].store ((int) (9 * rate));
    deck.tagStartDelay[0].store (0); // the first block starts it

    // All four FX slots on and a long gesture running.
    for (auto& active : p->performanceState.fxActive)
        active.store (true);
    p->engine.startGesture (3, 64.0f);

    // Controllers move two FX pads and the master; a note holds the beat
    // roll, another starts the auto-loop after it; unmapped notes go to the
    // fader controller's detection.
    map (*p, typeController, 20, fx1X);
    map (*p, typeController, 21, fx2Wet);
    map (*p, typeController, 22, masterOutput);
    map (*p, typeNoteOn, 40, rollToggle);
    map (*p, typeNoteOn, 41, loopToggle);

    constexpr int rollPress = 20, rollRelease = 120, loopStart = 121;
    bool rollSeen = false;
    const auto queueMidi = [&] (int b) {
        queue (*p, juce::MidiMessage::controllerEvent (1, 20, (b * 3 + 500) % 128));
        queue (*p, juce::MidiMessage::controllerEvent (1, 21, (b * 5 + 500) % 128));
        queue (*p, juce::MidiMessage::controllerEvent (1, 22, 100 + (b + 100) % 20));
        queue (*p, juce::MidiMessage::noteOn (1, 60 + (b + 100) % 12, (juce::uint8) 90));
        if (b == rollPress)
            queue (*p, juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127));
        if (b == rollRelease)
            queue (*p, juce::MidiMessage::noteOff (1, 40));
        if (b == loopStart)
            queue (*p, juce::MidiMessage::noteOn (1, 41, (juce::uint8) 127));
    };
    const auto afterBlock = [&] (int) { rollSeen = rollSeen || p->engine.rollHeld.load(); };

    // Every lock the deck's players and the rack's slot pointers take; the
    // players are pulled by a single sample, as a block would pull them.
    const auto probe = [&] {
        NamedLocks named;
        juce::AudioBuffer<float> one (2, 1);
        const juce::AudioSourceChannelInfo info (&one, 0, 1);
        NamedLocks::record (named.deckPlayers, [&] {
            deck.song.resampler->getNextAudioBlock (info);
            deck.song.transport.getCurrentPosition();
            deck.samples[0].transport.getNextAudioBlock (info);
            deck.tags[0].transport.getNextAudioBlock (info);
        });
        NamedLocks::record (named.rackPointers, [&] {
            for (auto& slot : p->fxRack.buses[0].slots)
            {
                std::atomic_load (&slot.instance);
                std::atomic_load (&slot.node);
            }
        });
        return named;
    };

    const auto tally = runAudioThread (*p, queueMidi, afterBlock, probe);
    tally.print ("korvane");

    // Everything really ran.
    EXPECT_TRUE (rollSeen);
    EXPECT_TRUE (p->engine.autoLoopActive.load());
    EXPECT_GE (p->engine.activeGesture.load(), 0);
    EXPECT_TRUE (deck.song.transport.isPlaying());
    EXPECT_TRUE (deck.samples[0].transport.isPlaying());
    EXPECT_TRUE (deck.tags[0].transport.isPlaying());
    EXPECT_TRUE (p->fxRack.buses[0].engaged.load());

    EXPECT_EQ (tally.allocations, 0u);
    EXPECT_EQ (tally.midiSwaps, (std::uint64_t) measuredBlocks);
    EXPECT_EQ (tally.otherLocks, 0u);

    // The rack's slot pointers are read with the standard library's atomic
    // shared-pointer loads, which this library implements with a small pool
    // of mutexes: the one live bus loads the framework instance and then the
    // native node of each of its two slots, 4 short locks a block. Only a
    // message-thread store hashed to the same pool mutex can make one wait.
    EXPECT_EQ (tally.rackPointerLocks, 4u * measuredBlocks);

    // The deck's players are the framework's transport sources, each with its
    // sample-rate resampler (and the song's pitch resampler), and every one of
    // those takes its own lock when pulled; our read-ahead source behind them
    // takes none (its spin lock is not a wait). With the song, one sample and
    // one tag playing that is 8 a block (a pull of each, the song's pitch
    // resampler and its position read), up to 10 when a resampler needs
    // another pull.
    EXPECT_GE (tally.fewestDeckPlayerLocks, 8u);
    EXPECT_LE (tally.mostDeckPlayerLocks, 10u);
}

TEST (RealtimeAudioThread, ASketchBlockWithVoicesAndTheSequencerTakesOnlyTheMidiSwap)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    p->midiMappings.clear();
    p->appMode = 1;

    auto& sketch = p->sketchEngine;
    sketch.bpm = 120.0;
    sketch.pads[0].sample = constantSample (sketch, 0.05f, 30000);
    sketch.pads[1].sample = constantSample (sketch, 0.05f, 30000);
    fillBusySession (sketch, "realtime");

    // Pads played from a controller: notes 36.. drive pads 1..16, momentary.
    for (int pad = 0; pad < 16; ++pad)
        map (*p, typeNoteOn, 36 + pad, (Target) (pad1 + pad), 1);

    int furthestStep = -1;
    const auto queueMidi = [&] (int b) {
        const int n = b + warmUpBlocks;
        if (n % 7 == 0)
            queue (*p, juce::MidiMessage::noteOn (1, 36 + n % 16, (juce::uint8) 110));
        if (n % 11 == 0)
            queue (*p, juce::MidiMessage::noteOff (1, 36 + (n + 3) % 16));
        queue (*p, juce::MidiMessage::controllerEvent (1, 30, n % 128));
    };
    const auto afterBlock = [&] (int) { furthestStep = juce::jmax (furthestStep, sketch.currentStep.load()); };

    const auto tally = runAudioThread (*p, queueMidi, afterBlock, {});
    tally.print ("sketch");

    EXPECT_GT (furthestStep, 8);
    EXPECT_EQ (tally.allocations, 0u);
    EXPECT_EQ (tally.midiSwaps, (std::uint64_t) measuredBlocks);
    EXPECT_EQ (tally.otherLocks + tally.deckPlayerLocks + tally.rackPointerLocks, 0u);
}
