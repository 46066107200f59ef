// What a performer does while a song loads in the background: pads pressed
// during the load jump in the very next audio block (first on the playing
// song, then on the new one while its analysis still runs), and a cue set
// before the new song's grid exists stays where it was pressed.
#include "support/DeckFixture.h"
#include "support/GatedFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace brimza;
using brimza::test::DeckFixture;
using brimza::test::DrumPattern;
using brimza::test::Gate;
using brimza::test::GatedFormat;

namespace
{
// The audio device: the processor's block, one per period, on its own thread.
class PacedDevice
{
public:
    explicit PacedDevice (BrimzaPlugKORVANEAudioProcessor& p) : processor (p)
    {
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, DeckFixture::block);
            juce::MidiBuffer midi;
            const auto period = std::chrono::microseconds ((long long) (1.0e6 * DeckFixture::block / DeckFixture::rate));
            auto next = std::chrono::steady_clock::now();
            while (running.load())
            {
                next += period;
                buffer.clear();
                processor.processBlock (buffer, midi);
                lastPeak.store (buffer.getMagnitude (0, buffer.getNumSamples()));
                count.fetch_add (1);
                std::this_thread::sleep_until (next);
            }
        });
    }

    ~PacedDevice()
    {
        running.store (false);
        thread.join();
    }

    int blocks() const noexcept { return count.load(); }
    float peakOfLastBlock() const noexcept { return lastPeak.load(); }

private:
    BrimzaPlugKORVANEAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::atomic<float> lastPeak { 0.0f };
    std::thread thread;
};

// Presses cue pad `index` (set at `seconds`, its start already decoded) and
// checks that the block after the press plays from the cue's decoded start.
void pressAndExpectTheNextBlockToJump (DeckFixture& f, PacedDevice& device, int index, double seconds)
{
    auto& d = f.deck;
    f.processor->performanceState.cues[(size_t) index].store (seconds);
    f.processor->publishCueStarts();
    ASSERT_TRUE (test::waitUntil ([&] { return d.song.readAhead != nullptr && d.song.readAhead->isPrerolled (seconds, DeckFixture::block); }));

    const int landedBefore = d.readAheadCounts.prerolledSeeks.load();
    const int gapsBefore = d.readAheadCounts.seekGaps.load();
    const int pressedAt = device.blocks();
    f.processor->triggerDeckCue (index);

    // The press may come while a block runs: the one after it is the latest.
    ASSERT_TRUE (test::waitUntil ([&] { return device.blocks() >= pressedAt + 2; }));
    EXPECT_EQ (d.readAheadCounts.prerolledSeeks.load(), landedBefore + 1);
    EXPECT_EQ (d.readAheadCounts.seekGaps.load(), gapsBefore);
    EXPECT_EQ (d.pendingTrigger.load(), -1.0);
    EXPECT_TRUE (d.song.transport.isPlaying());
    const double position = d.getPosition();
    EXPECT_GE (position, seconds - 0.01);
    EXPECT_LT (position, seconds + 1.0);
    EXPECT_TRUE (test::waitUntil ([&] { return device.peakOfLastBlock() > 0.01f; }));
}
} // namespace

TEST (SongLoadWhilePlaying, APadPressedWhileASongLoadsJumpsInTheNextBlock)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate, 3600.0), false); // an hour-long mix

    ASSERT_TRUE (d.loadSong (test::writeDrumFile ("playing while loading", DrumPattern { 124.0, 8.0, 0.0 })));
    d.inputMode.store (0);
    PacedDevice device (*f.processor);
    d.togglePlay();

    // Held while it opens: the playing song's pad.
    gate.openingHeld.store (true);
    gate.holdFrom.store ((juce::int64) (20.0 * GatedFormat::rate));
    gate.open.store (false);
    bool playable = false;
    const auto next = test::gatedFile ("song-load-while-playing", "hour-long mix");
    d.loadSongInBackground (next, [&] (const StandaloneDeck::SongLoadOutcome& outcome) {
        playable = outcome.ok;
        f.processor->songDidChange(); // as the editor does
    });
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
    {
        SCOPED_TRACE ("the playing song, while the next one opens");
        pressAndExpectTheNextBlockToJump (f, device, 0, 2.0);
    }

    // Playable, its analysis held: the new song's pad.
    gate.openingHeld.store (false);
    ASSERT_TRUE (test::waitUntil ([&] { return playable; }));
    ASSERT_FALSE (d.isSongAnalysed());
    {
        SCOPED_TRACE ("the new song, while it is analysed");
        pressAndExpectTheNextBlockToJump (f, device, 3, 5.0);
    }
    EXPECT_FALSE (d.isSongAnalysed());
    gate.open.store (true);
}

TEST (SongLoadWhilePlaying, ACueSetBeforeTheGridExistsStaysWherePressedAndLaterOnesSnap)
{
    DeckFixture f;
    auto& d = f.deck;
    auto& cues = f.processor->performanceState.cues;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    d.quantizeIndex.store (6); // "1 BEAT"

    gate.holdFrom.store ((juce::int64) (4.0 * GatedFormat::rate));
    gate.open.store (false);
    bool playable = false;
    d.loadSongInBackground (test::gatedFile ("song-load-while-playing", "cue before grid"),
                            [&] (const StandaloneDeck::SongLoadOutcome& outcome) {
                                playable = outcome.ok;
                                f.processor->songDidChange();
                            });
    ASSERT_TRUE (test::waitUntil ([&] { return playable; }));
    ASSERT_FALSE (d.isSongAnalysed());

    d.song.transport.setPosition (1.37);
    const double position = d.getPosition();
    ASSERT_NEAR (position, 1.37, 0.01);
    ASSERT_LT (cues[1].load(), 0.0);
    f.processor->triggerDeckCue (1);
    EXPECT_EQ (cues[1].load(), position);

    gate.open.store (true);
    ASSERT_TRUE (test::waitUntil ([&] { return d.isSongAnalysed(); }, 60000));
    EXPECT_EQ (cues[1].load(), position); // the analysis moves no cue

    ASSERT_LT (cues[2].load(), 0.0);
    f.processor->triggerDeckCue (2);
    const double beat = 60.0 / juce::jlimit (40.0, 240.0, d.song.bpm.load());
    const double beats = (cues[2].load() - d.song.beatOffset.load()) / beat;
    EXPECT_NEAR (beats, std::round (beats), 1.0e-6) << "cue " << cues[2].load() << " at " << d.song.bpm.load() << " BPM";
    EXPECT_LT (std::abs (cues[2].load() - position), beat);
}

// A sample slot whose file is another song, pressed while a song plays: the
// file opens in the background (held open here by the test), the window and
// the pads go on answering and the old song plays on; what the performer does
// before the new song can play decides what happens once it can.
TEST (SongLoadWhilePlaying, ASampleSlotThatLoadsAnotherSongKeepsTheDeckPlayingUntilItCanPlay)
{
    enum class Meanwhile { nothing, releaseTheGate, pressAnotherSong, pressThePlayingSong };
    struct Case { const char* name; int mode; Meanwhile meanwhile; int endSlot; bool sounds; };
    const Case cases[] = {
        { "one shot: starts once it can play", 0, Meanwhile::nothing, 1, true },
        { "gate held: starts once it can play", 1, Meanwhile::nothing, 1, true },
        { "gate let go before it could play: loaded, silent", 1, Meanwhile::releaseTheGate, 1, false },
        { "another song's slot pressed meanwhile takes its place", 0, Meanwhile::pressAnotherSong, 2, true },
        { "the playing song's slot pressed meanwhile drops it", 0, Meanwhile::pressThePlayingSong, 0, true },
    };

    const auto old = test::writeDrumFile ("sample slot old song", DrumPattern { 124.0, 8.0, 0.0 });
    const auto other = test::writeDrumFile ("sample slot other song", DrumPattern { 100.0, 6.0, 0.5 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeckFixture f;
        auto& d = f.deck;
        auto& p = *f.processor;
        Gate gate;
        d.formatManager.registerFormat (new GatedFormat (gate, 20.0), false);
        const auto gated = test::gatedFile ("song-load-while-playing", "slot song");
        const juce::File files[] = { old, gated, other };
        for (int slot = 0; slot < 3; ++slot)
        {
            d.loadSample (slot, files[slot]);
            d.slotModes[(size_t) slot].store (slot == 1 ? c.mode : 0);
        }

        PacedDevice device (p);
        p.triggerStandaloneSample (0, true);
        ASSERT_TRUE (test::waitForDeckLoads (p));
        ASSERT_TRUE (test::waitUntil ([&] { return device.peakOfLastBlock() > 0.01f; }));

        // The press returns while the file is still opening.
        gate.openingHeld.store (true);
        p.triggerStandaloneSample (1, true);
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
        EXPECT_TRUE (p.isSamplePressWaiting());

        // Meanwhile the message loop runs, the old song plays and its pads jump.
        bool messageLoopRan = false;
        juce::MessageManager::callAsync ([&] { messageLoopRan = true; });
        EXPECT_TRUE (test::waitUntil ([&] { return messageLoopRan; }));
        const int blocksBefore = device.blocks();
        ASSERT_TRUE (test::waitUntil ([&] { return device.blocks() > blocksBefore + 4; }));
        EXPECT_EQ (d.song.path.load(), old.getFullPathName());
        EXPECT_TRUE (d.song.transport.isPlaying());
        // A loaded machine may hand the device one late block: it is the old
        // song sounding at all that matters here, not this very block.
        EXPECT_TRUE (test::waitUntil ([&] { return device.peakOfLastBlock() > 0.01f; }));
        pressAndExpectTheNextBlockToJump (f, device, 2, 3.0);
        EXPECT_EQ (gate.waiting.load(), 1) << "the file is still opening";

        switch (c.meanwhile)
        {
            case Meanwhile::nothing: break;
            case Meanwhile::releaseTheGate: p.triggerStandaloneSample (1, false); break;
            case Meanwhile::pressAnotherSong: p.triggerStandaloneSample (2, true); break;
            case Meanwhile::pressThePlayingSong: p.triggerStandaloneSample (0, true); break;
        }
        gate.openingHeld.store (false);
        ASSERT_TRUE (test::waitForDeckLoads (p));
        // An abandoned load has ended too and put nothing in place.
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() == 0; }));
        const int settled = device.blocks();
        ASSERT_TRUE (test::waitUntil ([&] { return device.blocks() > settled + 60; })); // past any stop tail

        EXPECT_EQ (d.song.path.load(), files[c.endSlot].getFullPathName());
        EXPECT_EQ (p.heldSampleSlot.load(), c.sounds ? c.endSlot : -1);
        EXPECT_EQ (d.song.transport.isPlaying(), c.sounds);
        EXPECT_LT (p.pendingSongTrigger.load(), 0.0);
        if (c.sounds)
        {
            EXPECT_TRUE (test::waitUntil ([&] { return device.peakOfLastBlock() > 0.01f; }));
            EXPECT_GE (d.getPosition(), p.performanceState.cues[0].load());
        }
        if (c.endSlot == 2)
            EXPECT_NEAR (p.performanceState.cues[0].load(), 0.5, 0.02) << "the other song's lead-in";
        EXPECT_EQ (d.getLoadFailure(), juce::String());
    }
}
