// Cue points and sample slots played on the processor with real song files.
#include "support/AllocationCounter.h"
#include "support/DeckFixture.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A 120 BPM drum loop whose first kick falls after `leadIn` seconds of silence.
juce::File writeSong (const juce::String& name, double seconds, double leadIn)
{
    DrumPattern pattern;
    pattern.bpm = 120.0;
    pattern.seconds = seconds;
    pattern.leadIn = leadIn;
    pattern.sampleRate = rate;
    return writeDrumFile ("actions " + name, pattern);
}

struct DeckActions : ::testing::Test
{
    DeckActions() { p->prepareToPlay (rate, block); }

    void loadSong (const juce::File& file)
    {
        ASSERT_TRUE (p->deck.loadSong (file));
        p->songDidChange();
    }

    juce::String songPath() const { return p->deck.song.path.load(); }

    // A press or release of a sample slot, and the background load of its
    // song when the press brought one about.
    void pressSample (int slot, bool down = true)
    {
        p->triggerStandaloneSample (slot, down);
        ASSERT_TRUE (waitForDeckLoads (*p));
    }

    std::array<double, 9> storedCues() const
    {
        const juce::ScopedLock sl (p->songCuesLock);
        const auto it = p->songCues.find (p->activeCueKey());
        return it != p->songCues.end() ? it->second : std::array<double, 9> { -2, -2, -2, -2, -2, -2, -2, -2, -2 };
    }

    // What the audio block does with the deck's jump request: the song plays
    // from there.
    void audioBlockStartsPendingSong()
    {
        const auto time = p->deck.pendingTrigger.exchange (-1.0);
        if (time >= 0.0)
        {
            p->deck.song.transport.setPosition (time);
            p->deck.song.transport.start();
        }
    }

    // The song plays or is about to start at the next block.
    bool songSounds() const { return p->deck.song.transport.isPlaying() || p->deck.pendingTrigger.load() >= 0.0; }

    // A clock a test may give the processor; it outlives the processor.
    std::atomic<double> audioClock { 0.0 };
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> p = makeStandaloneProcessor();
};

const std::array<double, 9> emptyCues { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
} // namespace

//==============================================================================
TEST_F (DeckActions, AnEmptyCueStoresThePositionSnappedToTheQuantiseGrid)
{
    // 10 s song; 120 BPM gives a 0.5 s beat and a 2 s bar.
    loadSong (writeSong ("grid", 10.0, 0.0));
    ASSERT_DOUBLE_EQ (p->deck.getLength(), 10.0);

    struct Case { const char* quantise; double position; bool scratching; double beatOffset; double expected; };
    const Case cases[] = {
        { "1 BAR", 7.9, false, 0.5, 8.5 },
        { "1 BEAT", 7.9, false, 0.5, 8.0 },
        { "OFF", 7.9, false, 0.5, 7.9 },
        { "1 BAR", 7.9, true, 0.5, 8.5 },     // the hand on the platter decides while scratching
        { "1 BAR", 7.9, false, 2.5, 8.5 },    // offsets fold into one bar
        { "1 BAR", 7.9, false, -1.5, 8.5 },
        { "1 BAR", 12.0, false, 0.5, 10.0 },  // past the end: the song's length
        { "OFF", 12.0, false, 0.5, 10.0 },
        { "1/2", 0.0, false, 0.5, 0.0 },      // -0.5 steps rounds away to -1: before the start, 0
        { "1/32", 3.03, false, 0.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        for (int index = 0; index < brimza::StandaloneDeck::numQuantizeSettings; ++index)
        {
            p->deck.quantizeIndex.store (index);
            if (p->deck.getQuantizeName() == c.quantise)
                break;
        }
        ASSERT_EQ (p->deck.getQuantizeName(), c.quantise);

        p->deck.song.bpm.store (120.0);
        p->deck.song.beatOffset.store (c.beatOffset);
        p->deck.scratching.store (c.scratching);
        p->deck.scratchTime.store (c.position);
        p->deck.song.transport.setPosition (c.scratching ? 1.0 : c.position);
        for (auto& cue : p->performanceState.cues)
            cue.store (-1.0);

        p->triggerDeckCue (4);

        const auto label = juce::String (c.quantise) + " at " + juce::String (c.position);
        EXPECT_NEAR (p->performanceState.cues[4].load(), c.expected, 1.0e-9) << label;
        EXPECT_EQ (storedCues()[4], p->performanceState.cues[4].load()) << label;
        EXPECT_LT (p->deck.pendingTrigger.load(), 0.0) << "storing a cue does not move the deck: " << label;
    }
}

TEST_F (DeckActions, AStoredCueJumpsAndShiftClearsIt)
{
    loadSong (writeSong ("jump", 10.0, 0.0));
    p->performanceState.cues[3].store (4.25);
    auto& e = p->engine;
    e.activeGesture.store (2);
    e.rollHeld.store (true);
    e.rollRemaining.store (4000);
    e.autoLoopActive.store (true);
    e.captureRemaining.store (100);
    e.captureStart.store (512);
    e.loopStartSeconds.store (2.0);
    e.loopEndSeconds.store (4.0);
    e.loopPositionSeconds.store (3.0);
    e.replayFromSeconds.store (1.0);
    e.segmentReady.store (true);

    p->triggerDeckCue (3);
    EXPECT_DOUBLE_EQ (p->deck.pendingTrigger.load(), 4.25);
    EXPECT_DOUBLE_EQ (p->performanceState.cues[3].load(), 4.25);

    // The jump ends the roll and the loop and forgets the loop's stretch...
    EXPECT_FALSE (e.rollHeld.load());
    EXPECT_EQ (e.rollRemaining.load(), 0);
    EXPECT_FALSE (e.autoLoopActive.load());
    EXPECT_EQ (e.captureRemaining.load(), 0);
    EXPECT_EQ (e.captureStart.load(), 0);
    for (const auto* time : { &e.loopStartSeconds, &e.loopEndSeconds, &e.loopPositionSeconds, &e.replayFromSeconds })
        EXPECT_EQ (time->load(), -1.0);
    EXPECT_FALSE (e.segmentReady.load());
    EXPECT_TRUE (e.playbackRestart.load());
    // ...while a running gesture and the effects' state carry on.
    EXPECT_EQ (e.activeGesture.load(), 2);
    EXPECT_FALSE (e.playbackReset.load());
    EXPECT_DOUBLE_EQ (storedCues()[3], 4.25);

    // With Shift held the cue empties and the deck stays where it is.
    p->deck.pendingTrigger.store (-1.0);
    p->engine.shiftHeld.store (true);
    p->triggerDeckCue (3);
    EXPECT_EQ (p->performanceState.cues[3].load(), -1.0);
    EXPECT_LT (p->deck.pendingTrigger.load(), 0.0);
    EXPECT_EQ (storedCues()[3], -1.0);

    // Shift on an empty cue stores nothing either.
    p->triggerDeckCue (5);
    EXPECT_EQ (p->performanceState.cues[5].load(), -1.0);
}

TEST_F (DeckActions, CuesNeedALoadedSongTheStandaloneDeckAndAnIndexInRange)
{
    p->triggerDeckCue (0); // no song yet
    EXPECT_EQ (p->performanceState.cues[0].load(), -1.0);

    loadSong (writeSong ("range", 4.0, 0.0));
    p->songCuesDirty = false;
    for (int i : { -1, 9 })
        p->triggerDeckCue (i);
    for (const auto& cue : p->performanceState.cues)
        EXPECT_EQ (cue.load(), -1.0);
    EXPECT_FALSE (p->songCuesDirty.load());

    // The same processor built as a plug-in has no deck to cue.
    auto plugin = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    ASSERT_FALSE (plugin->isStandaloneApplication());
    ASSERT_TRUE (plugin->deck.loadSong (writeSong ("plugin", 10.0, 0.0)));
    plugin->triggerDeckCue (0);
    plugin->triggerPad (12, true, 1.0f, 0);
    for (const auto& cue : plugin->performanceState.cues)
        EXPECT_EQ (cue.load(), -1.0);
}

TEST_F (DeckActions, CuePadsAddressTheCuesOfTheCurrentBank)
{
    loadSong (writeSong ("pads", 10.0, 0.0));
    p->deck.quantizeIndex.store (0);
    p->deck.song.transport.setPosition (2.0);

    struct Case { int cueBank; int pad; int cue; };
    const Case cases[] = { { 0, 12, 1 }, { 0, 15, 4 }, { 1, 12, 5 }, { 1, 15, 8 } };

    for (const auto& c : cases)
    {
        for (auto& cue : p->performanceState.cues)
            cue.store (-1.0);
        p->performanceState.cueBank.store (c.cueBank);

        p->triggerPad (c.pad, false, 1.0f, 0); // releases do nothing
        p->triggerPad (c.pad, true, 1.0f, 0);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (p->performanceState.cues[(size_t) i].load(), i == c.cue ? 2.0 : -1.0)
                << "bank " << c.cueBank << " pad " << c.pad << " cue " << i;
    }
    EXPECT_EQ (p->engine.lastPad.load(), -1) << "cue pads are not FX pads";

    // A bank below 0 gives no cue: the pad is only noted.
    for (auto& cue : p->performanceState.cues)
        cue.store (-1.0);
    p->performanceState.cueBank.store (-1);
    p->triggerPad (12, true, 1.0f, 0);
    EXPECT_EQ (p->engine.lastPad.load(), 12);
    for (const auto& cue : p->performanceState.cues)
        EXPECT_EQ (cue.load(), -1.0);
}

TEST_F (DeckActions, ACuePadOnTheAudioThreadJumpsAtOnceAndQueuesOnlyTheStore)
{
    loadSong (writeSong ("midi-cue", 10.0, 0.0));
    p->performanceState.cues[1].store (6.0);

    const auto allocations = allocationsOnOwnThread ([this] { p->triggerPad (12, true, 1.0f, 0); });
    EXPECT_EQ (allocations, 0u);
    EXPECT_DOUBLE_EQ (p->deck.pendingTrigger.load(), 6.0);
    EXPECT_EQ (p->messageThreadCalls.numPending(), 1);

    ASSERT_TRUE (pumpMessagesUntil ([this] { return p->messageThreadCalls.numPending() == 0; }));
    EXPECT_DOUBLE_EQ (storedCues()[1], 6.0);
}

//==============================================================================
TEST_F (DeckActions, ASamplePressLoadsItsFileAsTheSongAndStartsFromCueZero)
{
    const auto a = writeSong ("a", 6.0, 0.5);
    const auto b = writeSong ("b", 6.0, 1.0);
    p->deck.loadSample (0, a);
    p->deck.loadSample (1, b);

    // Nothing playing: the song starts from cue 0, which the lead-in gives.
    pressSample (0);
    ASSERT_EQ (songPath(), a.getFullPathName());
    EXPECT_EQ (p->activeSongIdentity, p->cueIdentityForFile (a));
    EXPECT_NEAR (p->performanceState.cues[0].load(), 0.5, 0.01);
    EXPECT_EQ (storedCues()[0], p->performanceState.cues[0].load());
    EXPECT_DOUBLE_EQ (p->deck.pendingTrigger.load(), p->performanceState.cues[0].load());
    EXPECT_LT (p->pendingSongTrigger.load(), 0.0);
    EXPECT_EQ (p->deck.inputMode.load(), 0);
    EXPECT_EQ (p->heldSampleSlot.load(), 0);
    EXPECT_TRUE (p->engine.recorderReset.exchange (false)) << "a stopped deck's recording is forgotten at once";
    EXPECT_FALSE (p->engine.stopTailRequested.load());

    // A song playing: the new one waits for the old one's stop tail.
    audioBlockStartsPendingSong();
    p->performanceState.cues[2].store (3.0);
    pressSample (1);
    ASSERT_EQ (songPath(), b.getFullPathName());
    EXPECT_NEAR (p->performanceState.cues[0].load(), 1.0, 0.01);
    EXPECT_DOUBLE_EQ (p->pendingSongTrigger.load(), p->performanceState.cues[0].load());
    EXPECT_TRUE (p->pendingTriggerClearsCapture.load());
    EXPECT_TRUE (p->engine.stopTailRequested.load());
    EXPECT_FALSE (p->engine.recorderReset.load()) << "the stop tail still plays from the recording";
    EXPECT_LT (p->deck.pendingTrigger.load(), 0.0) << "the audio block starts it, not the deck at once";
    EXPECT_EQ (p->heldSampleSlot.load(), 1);

    // Song a kept its cues; going back to it uses its stored cue 0.
    p->pendingSongTrigger.store (-1.0);
    p->performanceState.cues[0].store (-1.0);
    {
        const juce::ScopedLock sl (p->songCuesLock);
        p->songCues[p->cueIdentityForFile (a)][0] = 2.5;
        EXPECT_EQ (p->songCues[p->cueIdentityForFile (a)][2], 3.0);
    }
    pressSample (0);
    EXPECT_DOUBLE_EQ (p->deck.pendingTrigger.load(), 2.5);
}

TEST_F (DeckActions, ASampleWhoseNameDiffersFromTheSongOnlyInCaseIsAnotherSong)
{
    const auto folder = testFolder ("deck case");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto upper = folder.getChildFile ("Loop.wav");
    const auto lower = folder.getChildFile ("loop.wav");
    const auto link = folder.getChildFile ("link to Loop.wav");
    ASSERT_TRUE (writeSong ("case a", 6.0, 0.5).moveFileTo (upper));
    ASSERT_TRUE (writeSong ("case b", 6.0, 1.0).moveFileTo (lower));
    ASSERT_TRUE (upper.createSymbolicLink (link, true));
    p->deck.loadSample (0, upper);
    p->deck.loadSample (1, lower);
    p->deck.loadSample (2, link);

    pressSample (0);
    pressSample (0, false);
    ASSERT_EQ (songPath(), upper.getFullPathName());

    // The same file reached through a link is the song already loaded.
    p->triggerStandaloneSample (2, true);
    EXPECT_FALSE (p->deck.hasPendingLoads());
    pressSample (2, false);
    EXPECT_EQ (songPath(), upper.getFullPathName());

    pressSample (1);
    EXPECT_EQ (songPath(), lower.getFullPathName());
    EXPECT_NEAR (p->performanceState.cues[0].load(), 1.0, 0.01) << "the other file's own first beat";
}

TEST_F (DeckActions, SamplePressesThatCannotLoadChangeNothing)
{
    const auto song = writeSong ("kept", 6.0, 0.5);
    auto notAudio = testFolder ("deck").getChildFile ("not audio.wav");
    notAudio.replaceWithText ("these are not samples");
    const auto gone = writeSong ("gone", 1.0, 0.0);
    p->deck.loadSample (0, song);
    p->deck.loadSample (1, gone);
    ASSERT_TRUE (gone.deleteFile());
    {
        const juce::ScopedLock sl (p->deck.lock);
        p->deck.bankFiles[0][2] = notAudio;
        p->deck.bankFiles[0][3] = testFolder ("deck"); // a folder
    }

    pressSample (0);
    pressSample (0, false);
    const auto cues = storedCues();
    p->deck.pendingTrigger.store (-1.0);

    for (int slot : { 1, 2, 3, 4, 5, -1 })
    {
        pressSample (slot);
        EXPECT_EQ (songPath(), song.getFullPathName()) << slot;
        EXPECT_EQ (p->heldSampleSlot.load(), 0) << slot;
        EXPECT_LT (p->deck.pendingTrigger.load(), 0.0) << slot;
    }
    EXPECT_EQ (storedCues(), cues);
    EXPECT_TRUE (p->deck.getLoadFailure().contains ("not audio.wav")) << p->deck.getLoadFailure();
}

TEST_F (DeckActions, SampleModesOneShotGateAndToggle)
{
    const auto a = writeSong ("mode a", 4.0, 0.25);
    const auto b = writeSong ("mode b", 4.0, 0.25);
    enum { oneShot, gate, toggle };
    enum Event { press0, release0, press1, release1, audioBlock };

    struct After { Event event; int held; bool sounds; const juce::File* song; };
    struct Case { const char* name; int mode0, mode1; std::vector<After> steps; };
    const Case cases[] = {
        { "one shot plays on after its release", oneShot, oneShot,
          { { press0, 0, true, &a }, { release0, 0, true, &a }, { press1, 1, true, &b }, { release1, 1, true, &b } } },
        { "gate stops on its release", gate, gate,
          { { press0, 0, true, &a }, { audioBlock, 0, true, &a }, { release0, -1, false, &a } } },
        // Releasing another gate slot keeps the hold: the last key up stops the song.
        { "gate, first key up first", gate, gate,
          { { press0, 0, true, &a }, { press1, 1, true, &b }, { release0, 1, true, &b }, { release1, -1, false, &b } } },
        { "gate, last key up first", gate, gate,
          { { press0, 0, true, &a }, { press1, 1, true, &b }, { release1, -1, false, &b }, { release0, -1, false, &b } } },
        { "a gate release leaves a one-shot song alone", gate, oneShot,
          { { press0, 0, true, &a }, { press1, 1, true, &b }, { release0, 1, true, &b }, { release1, 1, true, &b } } },
        { "toggle pauses its playing song and starts it again", toggle, toggle,
          { { press0, 0, true, &a }, { release0, 0, true, &a }, { audioBlock, 0, true, &a },
            { press0, 0, false, &a }, { press0, 0, true, &a } } },
        { "one shot restarts its playing song", oneShot, oneShot,
          { { press0, 0, true, &a }, { audioBlock, 0, true, &a }, { press0, 0, true, &a } } },
    };

    for (const auto& c : cases)
    {
        p = makeStandaloneProcessor();
        p->prepareToPlay (rate, block);
        p->deck.loadSample (0, a);
        p->deck.loadSample (1, b);
        p->deck.slotModes[0].store (c.mode0);
        p->deck.slotModes[1].store (c.mode1);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            switch (step.event)
            {
                case press0: pressSample (0); break;
                case release0: pressSample (0, false); break;
                case press1: pressSample (1); break;
                case release1: pressSample (1, false); break;
                case audioBlock: audioBlockStartsPendingSong(); break;
            }
            const auto where = std::string (c.name) + ", step " + std::to_string (i);
            EXPECT_EQ (p->heldSampleSlot.load(), step.held) << where;
            EXPECT_EQ (songSounds(), step.sounds) << where;
            EXPECT_EQ (songPath(), step.song->getFullPathName()) << where;
        }
    }
}

TEST_F (DeckActions, AMappedSamplePressOnTheAudioThreadLeavesTheFileWorkToTheMessageThread)
{
    const auto song = writeSong ("midi", 4.0, 0.25);
    p->deck.loadSample (2, song);
    p->deck.slotModes[2].store (1); // gate

    // Press and release within one block: both queued, nothing read or loaded
    // on the audio thread.
    const auto allocations = allocationsOnOwnThread ([this] {
        p->triggerStandaloneSample (2, true);
        p->triggerStandaloneSample (2, false);
    });
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (p->messageThreadCalls.numPending(), 2);
    EXPECT_TRUE (songPath().isEmpty());
    EXPECT_EQ (p->heldSampleSlot.load(), -1);

    // The message thread loads the song, then the release that came after the
    // press stops it again: the order survives the hand-off.
    ASSERT_TRUE (pumpMessagesUntil ([this] { return p->messageThreadCalls.numPending() == 0; }));
    ASSERT_TRUE (waitForDeckLoads (*p));
    EXPECT_EQ (songPath(), song.getFullPathName());
    EXPECT_EQ (p->activeSongIdentity, p->cueIdentityForFile (song));
    EXPECT_EQ (p->heldSampleSlot.load(), -1);
    EXPECT_FALSE (songSounds());

    // A press alone starts the song from its cue 0 once the message thread ran it.
    allocationsOnOwnThread ([this] { p->triggerStandaloneSample (2, true); });
    ASSERT_TRUE (pumpMessagesUntil ([this] { return p->messageThreadCalls.numPending() == 0; }));
    EXPECT_EQ (p->heldSampleSlot.load(), 2);
    EXPECT_DOUBLE_EQ (p->deck.pendingTrigger.load(), p->performanceState.cues[0].load());
}

//==============================================================================
namespace
{
float renderBlock (BrimzaPlugKORVANEAudioProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, block);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer.getMagnitude (0, block);
}

// Waits, as a device period would, until the song's read-ahead holds the
// next block (on any thread; bounded). A busy machine that runs the
// read-ahead late makes the wait longer, never the audio shorter.
void waitForSongAudio (BrimzaPlugKORVANEAudioProcessor& p)
{
    for (int waited = 0; waited < 20000; ++waited)
    {
        const auto* ahead = p.deck.song.readAhead.get();
        if (ahead == nullptr || ahead->getBufferedAhead() >= block)
            return;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Blocks each pulled once the song's read-ahead has it, as a device paces
// them; returns the loudest block's peak.
float renderInRealTime (BrimzaPlugKORVANEAudioProcessor& p, int blocks)
{
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        waitForSongAudio (p);
        peak = std::max (peak, renderBlock (p));
    }
    return peak;
}
} // namespace

TEST_F (DeckActions, ASampleThatReplacesAPlayingSongStartsFromItsCueOnceTheOldSongHasWoundDown)
{
    p->deck.loadSample (0, writeSong ("old", 6.0, 0.0));
    const auto next = writeSong ("next", 6.0, 1.0);
    p->deck.loadSample (1, next);

    pressSample (0);
    float oldPeak = 0.0f;
    for (int b = 0; b < 40; ++b)
        oldPeak = std::max (oldPeak, renderBlock (*p));
    ASSERT_TRUE (p->deck.song.transport.isPlaying());
    ASSERT_GT (oldPeak, 0.1f);

    // The device keeps running while the press loads the new song: the old
    // song plays on through 0.42 s of tail (20160 samples: it ends in the
    // 40th block) and stops where the tail ends, before the press lets it go.
    // The press's patience is measured in the audio played (the clock moves
    // a block's length per block), so a busy machine that runs this device
    // late cannot cut the tail short.
    p->millisecondClock = [this] { return audioClock.load(); };
    std::atomic<bool> pressDone { false };
    int tailBlocks = 0, tailEnds = 0;
    float tailPeak = 0.0f;
    // The device runs until the old song's tail has ended: the new song's
    // start, queued once it is in, is left for the blocks below.
    std::thread audio ([&] {
        while (! pressDone.load() && tailEnds == 0)
        {
            audioClock.store (audioClock.load() + 1000.0 * block / rate);
            const bool tailBefore = p->engine.tailRemaining.load() > 0 || p->engine.stopTailRequested.load();
            const auto peak = renderBlock (*p);
            if (p->engine.tailRemaining.load() > 0)
            {
                ++tailBlocks;
                tailPeak = std::max (tailPeak, peak);
            }
            else if (tailBefore && tailBlocks > 0)
            {
                ++tailEnds;
                EXPECT_FALSE (p->deck.song.transport.isPlaying()) << "the old song stops where its tail ends";
            }
            juce::Thread::sleep (2);
        }
    });
    p->triggerStandaloneSample (1, true);
    const bool loaded = waitForDeckLoads (*p);
    pressDone.store (true);
    audio.join();
    ASSERT_TRUE (loaded);
    ASSERT_EQ (songPath(), next.getFullPathName());
    const auto cue0 = p->performanceState.cues[0].load();
    ASSERT_NEAR (cue0, 1.0, 0.01);
    EXPECT_EQ (tailBlocks, 39);
    EXPECT_EQ (tailEnds, 1);
    EXPECT_GT (tailPeak, 0.01f) << "the old song is heard winding down";

    // Then the new song from its cue 0, its first kick straight away: the
    // block after the press takes the start, the next one plays it.
    EXPECT_FALSE (p->deck.song.transport.isPlaying());
    EXPECT_GE (p->pendingSongTrigger.load(), 0.0);
    renderBlock (*p);
    EXPECT_LT (p->pendingSongTrigger.load(), 0.0);
    renderBlock (*p);
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    EXPECT_GE (p->deck.getPosition(), cue0 - 0.001);
    EXPECT_FALSE (p->engine.recorderReset.load()) << "the engine has taken its request to forget the old song";

    EXPECT_GT (renderInRealTime (*p, 10), 0.1f) << "the new song's first kick";
    EXPECT_GT (p->deck.getPosition(), cue0);
    EXPECT_LE (p->deck.getPosition(), cue0 + 11.0 * block / rate + 0.001);
}

TEST_F (DeckActions, ACueJumpIsHeardInTheNextBlock)
{
    p->deck.loadSample (0, writeSong ("cue jump", 10.0, 0.0));
    pressSample (0);
    for (int b = 0; b < 10; ++b)
        renderBlock (*p);
    ASSERT_LT (p->deck.getPosition(), 1.0);

    // Far outside what the read-ahead holds: the blocks right after the
    // jump play on from the old place until the cue's audio is decoded,
    // never a silent block.
    const auto gapsBefore = p->deck.readAheadCounts.seekGaps.load();
    p->performanceState.cues[2].store (6.0);
    p->triggerPad (13, true, 1.0f, 0); // cue 2 of bank 0
    renderBlock (*p);
    EXPECT_GE (p->deck.getPosition(), 6.0 - 0.001);
    EXPECT_GE (p->engine.deckPositionSeconds.load(), 6.0 - 0.001);

    EXPECT_GT (renderInRealTime (*p, 10), 0.1f);
    EXPECT_EQ (p->deck.readAheadCounts.seekGaps.load(), gapsBefore);
    EXPECT_EQ (p->deck.readAheadCounts.dropouts.load(), 0);
    EXPECT_GT (p->deck.getPosition(), 6.0);
    EXPECT_LE (p->deck.getPosition(), 6.0 + 11.0 * block / rate + 0.001);
}

//==============================================================================
namespace
{
// Plays `blocks` blocks paced as a device would on a thread of its own (the
// audio thread), with `midi` in block `pressBlock`; returns each block's peak.
std::vector<float> renderWithMidiOnAudioThread (BrimzaPlugKORVANEAudioProcessor& p, int blocks, int pressBlock,
                                                const std::vector<juce::MidiMessage>& midi)
{
    std::vector<float> peaks;
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer events;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            events.clear();
            if (b == pressBlock)
                for (const auto& m : midi)
                    events.addEvent (m, 100);
            waitForSongAudio (p);
            p.processBlock (buffer, events);
            peaks.push_back (buffer.getMagnitude (0, block));
        }
    });
    audio.join();
    return peaks;
}

int firstLoudBlock (const std::vector<float>& peaks)
{
    for (size_t b = 0; b < peaks.size(); ++b)
        if (peaks[b] > 0.1f)
            return (int) b;
    return -1;
}
} // namespace

TEST_F (DeckActions, AMappedPressOfTheSamplePlayingAsTheSongIsHeardWithinTwoBlocks)
{
    // Slot 0 holds the song already: its press is a jump to cue 0 and needs
    // no file work, so nothing waits for the message thread (which this test
    // never runs) or its timer.
    const auto song = writeSong ("mapped latency", 6.0, 0.0);
    p->deck.loadSample (0, song);
    pressSample (0);
    ASSERT_EQ (songPath(), song.getFullPathName());
    p->midiMappings.clear();
    // Momentary (mode 1): the note off reaches the slot as its release.
    p->midiMappings.add (brimza::midi::makeSourceKey (brimza::midi::typeNoteOn, 0, 36), 0, brimza::midi::trigger1, 1, 1);
    p->deck.slotModes[0].store (1); // gate: the release stops it again

    constexpr int pressBlock = 4;
    for (const int velocity : { 1, 40, 127 })
    {
        SCOPED_TRACE (velocity);
        {
            TransportPump pump (p->deck); // acknowledges the stop as the device would
            p->deck.stop();
        }
        ASSERT_EQ (firstLoudBlock (renderWithMidiOnAudioThread (*p, 3, -1, {})), -1) << "the deck is quiet";

        const auto peaks = renderWithMidiOnAudioThread (*p, 12, pressBlock,
                                                        { juce::MidiMessage::noteOn (1, 36, (juce::uint8) velocity) });
        const int heard = firstLoudBlock (peaks);
        EXPECT_GE (heard, pressBlock);
        EXPECT_LE (heard, pressBlock + 1) << "heard in block " << heard;
        EXPECT_EQ (p->heldSampleSlot.load(), 0);

        // The note off of a gate slot stops the song just as quickly.
        renderWithMidiOnAudioThread (*p, 3, 0, { juce::MidiMessage::noteOff (1, 36) });
        EXPECT_EQ (p->heldSampleSlot.load(), -1);
        EXPECT_TRUE (waitUntil ([this] { return ! p->deck.song.transport.isPlaying(); }, 20000));
    }
}

TEST_F (DeckActions, AMappedPressThatMustLoadAFileWakesTheMessageThreadAtOnce)
{
    // The processor's timer is off: only the wake-up can bring the load about.
    p->stopTimer();
    const auto song = writeSong ("woken", 4.0, 0.0);
    p->deck.loadSample (3, song);

    std::thread audio ([this] { p->triggerStandaloneSample (3, true); });
    audio.join();
    EXPECT_TRUE (waitUntil ([this, &song] { return songPath() == song.getFullPathName(); }, 20000));
    EXPECT_EQ (p->heldSampleSlot.load(), 3);
}
