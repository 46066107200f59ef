#include "support/AllocationCounter.h"
#include "support/DeckFixture.h"
#include "support/LockCounter.h" // SleepCounter

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace brimza;
using brimza::test::DeckFixture;
using brimza::test::DrumPattern;
using brimza::test::TransportPump;

namespace
{
juce::File tenSecondLoop()
{
    static const auto file = test::writeDrumFile ("loop-10s", DrumPattern { 120.0, 10.0 });
    return file;
}

juce::int64 readPosition (const StandaloneDeck::Player& player)
{
    return player.transport.getNextReadPosition();
}
} // namespace

TEST (DeckModel, QuantizeTableClampsItsIndex)
{
    DeckFixture f;
    struct Case
    {
        int index;
        const char* name;
        double beats;
    };
    const Case cases[] = { { -3, "OFF", 0.0 },     { 0, "OFF", 0.0 },     { 1, "1/32", 0.125 },  { 2, "1/16", 0.25 },
                           { 3, "1/8", 0.5 },      { 4, "1/4", 1.0 },     { 5, "1/2", 2.0 },     { 6, "1 BEAT", 1.0 },
                           { 7, "2 BEAT", 2.0 },   { 8, "1 BAR", 4.0 },   { 12, "1 BAR", 4.0 } };
    for (const auto& c : cases)
    {
        f.deck.quantizeIndex = c.index;
        EXPECT_EQ (f.deck.getQuantizeName(), c.name) << c.index;
        EXPECT_EQ (f.deck.getQuantizeBeats(), c.beats) << c.index;
    }
}

// What the audio thread will use exists before the first block: every
// player's resampler, the work, scratch and recording buffers. A processor
// built as a plug-in leaves its deck alone.
TEST (DeckModel, PreparationReadiesEverythingTheAudioThreadTouches)
{
    {
        StandaloneDeck fresh;
        EXPECT_EQ (fresh.quantizeIndex.load(), 2);
        EXPECT_EQ (fresh.inputMode.load(), 1);
        EXPECT_EQ (fresh.tagStartDelay[1].load(), -1);
        EXPECT_EQ (fresh.tagTrimEnd[0].load(), -1.0);
        EXPECT_EQ (fresh.pendingTrigger.load(), -1.0);
        EXPECT_EQ (fresh.song.bpm.load(), 120.0);
        EXPECT_FALSE (fresh.readAheadThread.isThreadRunning());
    }

    DeckFixture f;
    auto& d = f.deck;
    EXPECT_TRUE (d.readAheadThread.isThreadRunning());
    EXPECT_NE (d.song.resampler, nullptr);
    for (auto* group : { &d.stems[0], &d.stems[3], &d.samples[4], &d.tags[1] })
        EXPECT_NE (group->resampler, nullptr);
    EXPECT_EQ (d.renderBuffer.getNumChannels(), 2);
    EXPECT_EQ (d.renderBuffer.getNumSamples(), DeckFixture::block);
    for (auto& window : d.scratchBuffers)
    {
        EXPECT_EQ (window.getNumChannels(), 2);
        EXPECT_EQ (window.getNumSamples(), StandaloneDeck::scratchWindowSamples);
    }
    EXPECT_EQ (d.recordBuffer.getNumSamples(), 6 * 44100);

    BrimzaPlugKORVANEAudioProcessor plugin; // not the standalone wrapper
    plugin.prepareToPlay (44100.0, 512);
    EXPECT_FALSE (plugin.deck.readAheadThread.isThreadRunning());
    EXPECT_EQ (plugin.deck.renderBuffer.getNumSamples(), 0);
}

// The song's and the stems' resamplers are pulled by the audio thread at any
// pitch the fader allows without allocating, right after a load.
TEST (DeckModel, PitchedRenderAllocatesNothingAfterALoad)
{
    DeckFixture f;
    ASSERT_TRUE (f.deck.loadSong (tenSecondLoop()));
    f.deck.togglePlay();

    std::uint64_t allocations = 0;
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, DeckFixture::block);
        juce::AudioSourceChannelInfo info (out);
        for (double ratio : { 1.0, 1.16, 0.84, 1.16 }) // warm-up pass first
        {
            test::AllocationCounter counter;
            for (int i = 0; i < 20; ++i)
            {
                f.deck.song.resampler->setResamplingRatio (ratio);
                f.deck.song.resampler->getNextAudioBlock (info);
            }
            if (ratio != 1.0)
                allocations += counter.count();
        }
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    TransportPump pump (f.deck);
    f.deck.stop();
}

TEST (DeckTransport, TriggerAndSeekClampToTheSong)
{
    DeckFixture f;
    auto& d = f.deck;

    d.triggerAt (3.0); // no song: nothing
    d.seekTo (3.0);
    EXPECT_EQ (d.pendingTrigger.load(), -1.0);
    EXPECT_EQ (d.pendingSeek.load(), -1.0);
    EXPECT_FALSE (d.resetRequest.load());

    ASSERT_TRUE (d.loadSong (tenSecondLoop()));
    const double length = d.getLength();
    EXPECT_NEAR (length, 10.0, 1.0 / 44100.0);

    struct Case
    {
        double time, expected;
    };
    for (const auto& c : { Case { -5.0, 0.0 }, Case { 4.25, 4.25 }, Case { length + 10.0, length }, Case { std::nan (""), 0.0 } })
    {
        d.resetRequest = false;
        d.triggerAt (c.time);
        EXPECT_EQ (d.pendingTrigger.load(), c.expected) << c.time;
        EXPECT_TRUE (d.resetRequest.load());
        d.seekTo (c.time);
        EXPECT_EQ (d.pendingSeek.load(), c.expected) << c.time;
    }

    // A jump clears a waiting seek; a seek leaves a waiting jump.
    d.seekTo (2.0);
    d.triggerAt (1.0);
    EXPECT_EQ (d.pendingSeek.load(), -1.0);
    d.seekTo (2.0);
    EXPECT_EQ (d.pendingTrigger.load(), 1.0);
    EXPECT_EQ (d.pendingSeek.load(), 2.0);
}

// Play starts every stem at the song's position (not the stem's own), pause
// keeps every position, stop rewinds; stopSongAndRewind touches only the
// song and its stems.
TEST (DeckTransport, StemsFollowTheSongThroughPlayPauseAndStop)
{
    DeckFixture f;
    auto& d = f.deck;
    const auto stemFile = test::writeDrumFile ("stem-48k", DrumPattern { 120.0, 10.0, 0.0, 48000.0 });

    EXPECT_TRUE (d.loadSong (tenSecondLoop()));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, stemFile, false));
    ASSERT_TRUE (d.loadPlayer (d.samples[1], tenSecondLoop(), false));

    d.song.transport.setPosition (2.5);
    d.stems[2].transport.setPosition (7.0);
    d.samples[1].transport.setPosition (1.0);

    d.togglePlay();
    EXPECT_TRUE (d.song.transport.isPlaying());
    const auto songPosition = readPosition (d.song);
    EXPECT_EQ (songPosition, (juce::int64) (2.5 * 44100.0));
    for (auto& stem : d.stems)
    {
        EXPECT_TRUE (stem.transport.isPlaying());
        EXPECT_NEAR ((double) readPosition (stem), (double) songPosition, 2.0);
    }
    EXPECT_TRUE (d.resetRequest.exchange (false));

    std::optional<TransportPump> pump;
    pump.emplace (d);
    ASSERT_TRUE (test::waitUntil ([&] { return pump->blocks() > 20; }));
    d.pendingTrigger = 5.0;
    d.togglePlay(); // pause
    EXPECT_EQ (d.pendingTrigger.load(), -1.0);
    EXPECT_FALSE (d.song.transport.isPlaying());
    const auto paused = d.getPosition();
    EXPECT_GT (paused, 2.5);
    const int seen = pump->blocks();
    ASSERT_TRUE (test::waitUntil ([&] { return pump->blocks() > seen + 10; }));
    EXPECT_EQ (d.getPosition(), paused);
    for (auto& stem : d.stems)
        EXPECT_FALSE (stem.transport.isPlaying());

    // The stems stop one after another, so they may have run on a block or
    // two past the song; playing again puts them back on it.
    pump.reset();
    d.togglePlay();
    EXPECT_EQ (readPosition (d.song), (juce::int64) (paused * 44100.0 + 0.5));
    for (auto& stem : d.stems)
        EXPECT_NEAR ((double) readPosition (stem), (double) readPosition (d.song), 2.0);

    pump.emplace (d);
    d.togglePlay();
    d.samples[1].transport.start();
    d.stopSongAndRewind();
    EXPECT_EQ (d.getPosition(), 0.0);
    for (auto& stem : d.stems)
        EXPECT_EQ (readPosition (stem), 0);
    EXPECT_TRUE (d.samples[1].transport.isPlaying());

    d.stop();
    EXPECT_FALSE (d.samples[1].transport.isPlaying());
    EXPECT_EQ (readPosition (d.samples[1]), 0);
}

TEST (DeckTransport, StopHandsOverARunningRecordingAndClearsTheTags)
{
    DeckFixture f;
    auto& d = f.deck;
    d.recording = true;
    d.recordSlot = 1;
    d.tagRemaining[0] = 500;
    d.tagStartDelay[1] = 20;
    d.pendingSeek = 3.0;

    d.stopSongAndRewind(); // leaves recording and tags alone
    EXPECT_TRUE (d.recording.load());
    EXPECT_EQ (d.tagRemaining[0].load(), 500);
    EXPECT_EQ (d.pendingSeek.load(), -1.0);

    d.stop();
    EXPECT_FALSE (d.recording.load());
    EXPECT_EQ (d.recordDoneSlot.load(), 1);
    EXPECT_EQ (d.tagRemaining[0].load(), 0);
    EXPECT_EQ (d.tagStartDelay[1].load(), -1);

    d.recordDoneSlot = -1;
    d.stop(); // no recording running: nothing handed over
    EXPECT_EQ (d.recordDoneSlot.load(), -1);
}

TEST (DeckTransport, PositionWhileScratchingIsTheScratchTime)
{
    DeckFixture f;
    ASSERT_TRUE (f.deck.loadSong (tenSecondLoop()));
    f.deck.song.transport.setPosition (4.0);
    EXPECT_NEAR (f.deck.getPosition(), 4.0, 1e-4);
    f.deck.scratchTime = 1.5;
    f.deck.scratching = true;
    EXPECT_EQ (f.deck.getPosition(), 1.5);
}

// Commands from the audio thread (mapped MIDI) return at once, allocate
// nothing and still take effect in the order they were issued.
TEST (DeckTransport, AudioThreadCommandsNeverBlockAndKeepTheirOrder)
{
    DeckFixture f;
    auto& d = f.deck;
    ASSERT_TRUE (d.loadSong (tenSecondLoop()));
    d.song.transport.setPosition (3.0);
    d.togglePlay();
    ASSERT_TRUE (d.song.transport.isPlaying());

    // Nothing pulls the transports yet: a blocking stop would poll for the
    // audio thread's acknowledgement until its time-out.
    std::uint64_t allocations = 0, sleeps = 0;
    std::thread audio ([&] {
        test::AllocationCounter counter;
        test::SleepCounter sleepCounter;
        d.stop();
        d.seekTo (6.0);  // must not be wiped by the stop queued before it
        d.togglePlay();  // starts again after the stop
        d.togglePlay();  // and pauses
        d.setSampleBank (2);
        allocations = counter.count();
        sleeps = sleepCounter.count();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (sleeps, 0u);

    TransportPump pump (d);
    ASSERT_TRUE (test::waitUntil ([&] { return d.activeBank.load() == 2; }, 20000));
    ASSERT_TRUE (test::waitUntil ([&] { return d.pendingSeek.load() == 6.0; }, 20000));
    EXPECT_FALSE (d.song.transport.isPlaying());
    EXPECT_LT (d.getPosition(), 1.0); // rewound by the stop, played briefly after

    // A command on the message thread runs after everything queued before it.
    std::thread audio2 ([&] { d.setSampleBank (3); });
    audio2.join();
    d.setSampleBank (1);
    EXPECT_EQ (d.activeBank.load(), 1);
}

// A new set empties the players (with the stem count), banks, trims,
// overviews and artwork, and keeps the quantise setting, input mode, lead-in,
// last recorded slot and every player's tempo.
TEST (DeckModel, ClearSetLeavesExactlyTheSurvivors)
{
    DeckFixture f;
    auto& d = f.deck;
    ASSERT_TRUE (d.loadSong (tenSecondLoop()));
    ASSERT_TRUE (d.loadTag (0, tenSecondLoop()));
    ASSERT_TRUE (d.loadPlayer (d.stems[1], tenSecondLoop(), false));
    d.setSampleBank (1);
    d.loadSample (4, tenSecondLoop());

    d.song.bpm = 133.0;
    d.stemCount = 4;
    d.stemMuted[2] = true;
    d.stemSolo[0] = true;
    d.bankBpm[3][2] = 99.0;
    d.bankModes[2][1] = 2;
    d.slotModes[3] = 1;
    d.tagTrimStart[1] = 0.5;
    d.tagTrimEnd[1] = 2.0;
    d.tagOverviews[1][7] = 0.5f;
    d.stemOverviews[3][9] = 0.25f;
    d.artwork = juce::Image (juce::Image::RGB, 4, 4, true);
    d.quantizeIndex = 6;
    d.inputMode = 0;
    d.leadInSeconds = 0.75;
    d.lastRecordedSlot = 1;
    d.recording = true;
    d.recordSlot = 0;
    d.recordWritePos = 77;
    d.recordDoneSlot = 1;
    d.tagRemaining[1] = 5;
    d.tagStartDelay[0] = 8;
    d.activityLevel = 0.6f;
    d.scratching = true;
    d.pitchPercent = 8.0f;
    d.pendingTrigger = 1.0;
    d.pendingSeek = 2.0;

    d.clearSet();

    EXPECT_EQ (d.song.readerSource, nullptr);
    EXPECT_EQ (d.tags[0].readerSource, nullptr);
    EXPECT_EQ (d.stems[1].readerSource, nullptr);
    EXPECT_EQ (d.samples[4].readerSource, nullptr);
    EXPECT_TRUE (d.song.name.isEmpty());
    EXPECT_TRUE (d.song.path.isEmpty());
    EXPECT_TRUE (d.samples[4].path.isEmpty());
    EXPECT_EQ (d.song.beatOffset.load(), 0.0);
    EXPECT_EQ (d.song.sourceSampleRate, 44100.0);
    EXPECT_NE (d.song.resampler, nullptr);
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_FALSE (d.stemMuted[(size_t) s].load());
        EXPECT_FALSE (d.stemSolo[(size_t) s].load());
        for (float v : d.stemOverviews[(size_t) s])
            ASSERT_EQ (v, 0.0f);
    }
    for (int b = 0; b < 4; ++b)
        for (int s = 0; s < 5; ++s)
        {
            EXPECT_EQ (d.bankFiles[(size_t) b][(size_t) s], juce::File());
            EXPECT_EQ (d.bankBpm[(size_t) b][(size_t) s], 120.0);
            EXPECT_EQ (d.bankModes[(size_t) b][(size_t) s].load(), 0);
        }
    for (auto& mode : d.slotModes)
        EXPECT_EQ (mode.load(), 0);
    for (int t = 0; t < 2; ++t)
    {
        EXPECT_EQ (d.tagTrimStart[(size_t) t].load(), 0.0);
        EXPECT_EQ (d.tagTrimEnd[(size_t) t].load(), -1.0);
        EXPECT_EQ (d.tagRemaining[(size_t) t].load(), 0);
        EXPECT_EQ (d.tagStartDelay[(size_t) t].load(), -1);
        for (float v : d.tagOverviews[(size_t) t])
            ASSERT_EQ (v, 0.0f);
    }
    for (float v : d.songOverview)
        ASSERT_EQ (v, 0.0f);
    EXPECT_FALSE (d.artwork.isValid());
    EXPECT_EQ (d.activeBank.load(), 0);
    EXPECT_EQ (d.activityLevel.load(), 0.0f);
    EXPECT_FALSE (d.scratching.load());
    EXPECT_EQ (d.pitchPercent.load(), 0.0f);
    EXPECT_EQ (d.pendingTrigger.load(), -1.0);
    EXPECT_EQ (d.pendingSeek.load(), -1.0);
    EXPECT_FALSE (d.recording.load());
    EXPECT_EQ (d.recordSlot.load(), -1);
    EXPECT_EQ (d.recordDoneSlot.load(), -1);
    EXPECT_EQ (d.recordWritePos.load(), 0);
    EXPECT_EQ (d.stemCount.load(), 0) << "no stem buttons or pads for stems that are gone";

    // The survivors.
    EXPECT_EQ (d.song.bpm.load(), 133.0);
    EXPECT_EQ (d.quantizeIndex.load(), 6);
    EXPECT_EQ (d.inputMode.load(), 0);
    EXPECT_EQ (d.leadInSeconds, 0.75);
    EXPECT_EQ (d.lastRecordedSlot.load(), 1);
    EXPECT_EQ (d.preparedRate, 44100.0);
    EXPECT_EQ (d.preparedBlock, 512);
    EXPECT_EQ (d.preparedChannels, 2);
}
