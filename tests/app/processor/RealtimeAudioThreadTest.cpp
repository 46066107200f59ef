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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <thread>

using namespace brimza::midi;
using namespace brimza::test;
using Processor = BrimzaPlugKORVANEAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int warmUpBlocks = 50;

struct Tally
{
    std::uint64_t allocations = 0, frees = 0, midiSwaps = 0, locks = 0;
    int firstBadBlock = -1;

    void print (const char* what) const
    {
        std::printf ("%s: allocations %llu, frees %llu, midi swaps %llu, other locks and waits %llu (first in block %d)\n",
                     what, (unsigned long long) allocations, (unsigned long long) frees,
                     (unsigned long long) midiSwaps, (unsigned long long) locks, firstBadBlock);
    }
};

// Runs the processor as the device thread would: `warmUpBlocks` blocks, then
// `measuredBlocks` blocks whose allocations, frees, locks and waits are
// counted, all on one thread of their own. Before every block `queueMidi`
// (block index from 0, negative in the warm-up) feeds the device MIDI queue
// as the MIDI input thread would; that call is not counted. The device
// queue's own lock is tallied apart.
//
// Meanwhile the calling (message) thread runs the processor's timer as the
// application's message loop does and, after the blocks `control` names
// (true), carries out `control` for that block while the audio thread waits
// outside its counted part, so that each event lands between known blocks.
Tally runAudioThread (Processor& p, int measuredBlocks, const std::function<void (int)>& queueMidi,
                      const std::function<void (int)>& afterBlock = {},
                      const std::function<bool (int, bool run)>& control = {})
{
    Tally tally;
    std::atomic<int> controlDue { std::numeric_limits<int>::min() }, controlDone { std::numeric_limits<int>::min() };
    std::atomic<bool> finished { false };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer hostMidi;
        for (int b = -warmUpBlocks; b < measuredBlocks; ++b)
        {
            queueMidi (b);
            buffer.clear();
            {
                const RealtimeTrace trace;
                AllocationCounter allocations;
                LockCounter locks;
                locks.setExcluded (&p.pendingDeviceMidiLock);
                p.processBlock (buffer, hostMidi);
                locks.setExcluded (nullptr);
                if (b >= 0)
                {
                    tally.allocations += allocations.count();
                    tally.frees += allocations.frees();
                    tally.midiSwaps += locks.excludedCount();
                    tally.locks += locks.count();
                    if (tally.firstBadBlock < 0 && allocations.count() + allocations.frees() + locks.count() > 0)
                        tally.firstBadBlock = b;
                }
            }
            if (afterBlock)
                afterBlock (b);
            if (control && control (b, false))
            {
                controlDue.store (b);
                while (controlDone.load() != b)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
            // Let the read-ahead thread keep up as a real device period would.
            if (b < 0 || b % 8 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        finished.store (true);
    });

    auto nextTimer = juce::Time::getMillisecondCounter();
    while (! finished.load())
    {
        const int due = controlDue.load();
        if (due != controlDone.load())
        {
            control (due, true);
            controlDone.store (due);
        }
        if (juce::Time::getMillisecondCounter() >= nextTimer)
        {
            p.timerCallback();
            nextTimer += 33;
        }
        // The message loop brings background loads in.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    audio.join();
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

// The busiest block a performance makes, and the events that change what it
// renders, must neither allocate, free, lock nor wait, but for the swap of
// the device MIDI queue: any of those can make the device miss its period.
TEST (RealtimeAudioThread, TheBusiestKorvaneBlockAndItsEventsTakeOnlyTheMidiSwap)
{
    const auto zam = writeZamCatalogue();
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    p->midiMappings.clear();

    // Two real effects on the first two FX slots' buses, hosted natively.
    for (const auto& [bus, name] : { std::pair { 0, "ZamDelay" }, std::pair { 1, "ZamVerb" } })
    {
        bool loaded = false;
        p->loadVst3IntoRack (zamPlugin (zam, name), bus, 0, [&] (bool ok, juce::String) { loaded = ok; }, false);
        ASSERT_TRUE (loaded) << name;
        ASSERT_NE (p->fxRack.buses[(size_t) bus].slots[0].node.load(), nullptr) << name;
    }

    // The song with its four stems, pitched (through the resamplers), a bank
    // sample and a tag, all playing.
    auto& deck = p->deck;
    ASSERT_TRUE (deck.loadSong (drumLoop ("song", 30.0)));
    for (int s = 0; s < brimza::StandaloneDeck::numStems; ++s)
        ASSERT_TRUE (deck.loadPlayer (deck.stems[(size_t) s],
                                      writeAudio ("stem" + juce::String (s), makeSine ((int) (30 * rate), 110.0 * (s + 1), 0.1f)),
                                      false));
    deck.stemCount.store (brimza::StandaloneDeck::numStems);
    deck.stemSolo[1].store (true);
    deck.inputMode.store (0);
    deck.pitchPercent.store (2.0f);
    deck.togglePlay();

    deck.loadSample (0, writeAudio ("sample", makeSine ((int) (20 * rate), 330.0, 0.2f)));
    ASSERT_NE (deck.samples[0].readerSource.get(), nullptr);
    deck.samples[0].transport.start();
    // The second slot's file is what its trigger loads as the next song.
    deck.loadSample (1, drumLoop ("next-song", 20.0));

    ASSERT_TRUE (deck.loadTag (0, writeAudio ("tag", makeSine ((int) (10 * rate), 550.0, 0.2f))));
    deck.tags[0].transport.setPosition (0.0);
    deck.tagRemaining[0].store ((int) (9 * rate));
    deck.tagStartDelay[0].store (0); // the first block starts it

    // All four FX slots on and a long gesture running.
    for (auto& active : p->performanceState.fxActive)
        active.store (true);
    p->engine.startGesture (3, 64.0f);
    p->performanceState.cues[0].store (1.0);
    p->performanceState.cues[1].store (4.0);

    // Controllers move two FX pads and the master every block; unmapped
    // notes go to the fader controller's detection.
    map (*p, typeController, 20, fx1X);
    map (*p, typeController, 21, fx2Wet);
    map (*p, typeController, 22, masterOutput);
    map (*p, typeNoteOn, 40, rollToggle);
    map (*p, typeNoteOn, 41, loopToggle);
    map (*p, typeNoteOn, 42, rollSize);
    map (*p, typeNoteOn, 43, loopSize);
    map (*p, typeNoteOn, 44, pad13); // the first cue of the bank
    map (*p, typeNoteOn, 45, trigger2);

    // Events, by block.
    enum : int
    {
        rollPress = 20, rollSizeStep = 60, rollRelease = 120, loopStart = 121, loopSizeStep = 200,
        cueJump = 260, seekFromMessageThread = 300, jumpFromMessageThread = 340, songChange = 400,
        // The same slot again, once the new song plays (the load, with the
        // old song's wind-down, takes as long as the machine makes it): its
        // file is the song now, so the block itself starts it from the first
        // cue.
        samePress = 560, measured = 780
    };
    std::atomic<int> samePressedIn { -1 };
    double positionAfterSamePress = -1.0, firstCueOfTheNewSong = -1.0;
    const auto queueMidi = [&] (int b) {
        queue (*p, juce::MidiMessage::controllerEvent (1, 20, (b * 3 + 500) % 128));
        queue (*p, juce::MidiMessage::controllerEvent (1, 21, (b * 5 + 500) % 128));
        queue (*p, juce::MidiMessage::controllerEvent (1, 22, 100 + (b + 100) % 20));
        queue (*p, juce::MidiMessage::noteOn (1, 60 + (b + 100) % 12, (juce::uint8) 90));
        const auto press = [&] (int note, juce::uint8 velocity) {
            queue (*p, juce::MidiMessage::noteOn (1, note, velocity));
        };
        if (b == rollPress)
            press (40, 127);
        if (b == rollSizeStep)
            press (42, 127);
        if (b == rollSizeStep + 1)
            queue (*p, juce::MidiMessage::noteOff (1, 42));
        if (b == rollRelease)
            queue (*p, juce::MidiMessage::noteOff (1, 40));
        if (b == loopStart)
            press (41, 127);
        if (b == loopSizeStep)
            press (43, 127);
        if (b == cueJump)
            press (44, 127);
        if (b == songChange)
            press (45, 127);
        if (b == songChange + 1 || (samePressedIn.load() >= 0 && b == samePressedIn.load() + 1))
            queue (*p, juce::MidiMessage::noteOff (1, 45));
        // The old song plays on while the next one loads in the background;
        // the device waits for the load here (as long as this machine takes),
        // so that the blocks left see the wind-down and the new song.
        for (int waited = 0; b == songChange + 2 && waited < 60000 && ! p->engine.stopTailRequested.load()
                             && p->engine.tailRemaining.load() <= 0 && ! deck.song.path.load().contains ("next-song");
             ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (b >= samePress && samePressedIn.load() < 0 && deck.song.path.load().contains ("next-song")
            && deck.song.transport.isPlaying())
        {
            samePressedIn.store (b);
            firstCueOfTheNewSong = p->performanceState.cues[0].load();
            press (45, 40);
        }
    };

    const auto rollDivision = [&] { return p->parameters.getParameter ("rollDivision")->getValue(); };
    const auto loopDivision = [&] { return p->parameters.getParameter ("stutterDivision")->getValue(); };
    const float rollDivisionBefore = rollDivision(), loopDivisionBefore = loopDivision();
    bool rollSeen = false, loopSeen = false, tailSeen = false;
    const auto afterBlock = [&] (int b) {
        rollSeen = rollSeen || p->engine.rollHeld.load();
        loopSeen = loopSeen || p->engine.autoLoopActive.load();
        tailSeen = tailSeen || p->engine.tailRemaining.load() > 0;
        const auto pressed = samePressedIn.load();
        if (pressed >= 0 && b == pressed + 2)
            positionAfterSamePress = deck.song.transport.getCurrentPosition();
    };
    const auto control = [&] (int b, bool run) {
        if (b != seekFromMessageThread && b != jumpFromMessageThread)
            return false;
        if (run && b == seekFromMessageThread)
            deck.seekTo (12.0);
        if (run && b == jumpFromMessageThread)
            deck.triggerAt (6.0);
        return true;
    };

    const auto tally = runAudioThread (*p, measured, queueMidi, afterBlock, control);
    tally.print ("korvane");

    // Everything really ran.
    EXPECT_TRUE (rollSeen);
    EXPECT_TRUE (loopSeen);
    EXPECT_TRUE (tailSeen);
    EXPECT_NE (rollDivision(), rollDivisionBefore);
    EXPECT_NE (loopDivision(), loopDivisionBefore);
    EXPECT_GE (p->engine.activeGesture.load(), 0);
    EXPECT_TRUE (deck.song.path.load().contains ("next-song"));
    // Within three blocks of the soft press the song plays again from its
    // first cue.
    EXPECT_GE (firstCueOfTheNewSong, 0.0);
    EXPECT_NEAR (positionAfterSamePress, firstCueOfTheNewSong, 3.0 * blockSize / rate);
    EXPECT_TRUE (deck.song.transport.isPlaying());
    EXPECT_TRUE (deck.samples[0].transport.isPlaying());
    EXPECT_TRUE (deck.tags[0].transport.isPlaying());
    EXPECT_TRUE (p->fxRack.buses[0].engaged.load());
    EXPECT_TRUE (p->fxRack.buses[1].engaged.load());

    EXPECT_EQ (tally.allocations, 0u);
    EXPECT_EQ (tally.frees, 0u);
    EXPECT_EQ (tally.locks, 0u) << "run with BRIMZA_RT_TRACE=1 for where";
    EXPECT_EQ (tally.midiSwaps, (std::uint64_t) measured);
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

    constexpr int measured = 300;
    const auto tally = runAudioThread (*p, measured, queueMidi, afterBlock);
    tally.print ("sketch");

    EXPECT_GT (furthestStep, 8);
    EXPECT_EQ (tally.allocations, 0u);
    EXPECT_EQ (tally.frees, 0u);
    EXPECT_EQ (tally.locks, 0u) << "run with BRIMZA_RT_TRACE=1 for where";
    EXPECT_EQ (tally.midiSwaps, (std::uint64_t) measured);
}

// A drop chosen while the old one plays opens in the background and is
// swapped in by the message thread while blocks run: the blocks neither
// allocate, free, lock nor wait through the swap.
TEST (RealtimeAudioThread, ADropSwappedInWhileTheOldOnePlaysTakesOnlyTheMidiSwap)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    auto& deck = p->deck;
    ASSERT_TRUE (deck.loadTag (0, writeAudio ("old drop", makeSine ((int) (10 * rate), 550.0, 0.2f))));
    deck.tags[0].transport.setPosition (0.0);
    deck.tagRemaining[0].store ((int) (9 * rate));
    deck.tagStartDelay[0].store (0); // the first block starts it
    const auto next = writeAudio ("next drop", makeSine ((int) (10 * rate), 660.0, 0.2f));

    enum : int
    {
        choose = 20, swapped = 200, measured = 260
    };
    std::atomic<bool> opened { false };
    const auto queueMidi = [&] (int b) {
        // The device waits here for the swap (as long as this machine takes),
        // so that the blocks after it are counted too.
        for (int waited = 0; b == swapped && waited < 60000 && ! opened.load(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    const auto control = [&] (int b, bool run) {
        if (b != choose)
            return false;
        if (run)
            deck.loadTagInBackground (0, next, [&] (bool ok) { opened.store (ok); });
        return true;
    };

    const auto tally = runAudioThread (*p, measured, queueMidi, {}, control);
    tally.print ("drop swap");
    EXPECT_TRUE (opened.load());
    EXPECT_EQ (deck.tags[0].path.load(), next.getFullPathName());
    EXPECT_EQ (tally.allocations, 0u);
    EXPECT_EQ (tally.frees, 0u);
    EXPECT_EQ (tally.locks, 0u) << "run with BRIMZA_RT_TRACE=1 for where";
}
