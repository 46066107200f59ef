#include "support/DeckRenderFixture.h"
#include "support/EngineFixture.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

using brimza::StandaloneDeck;
using brimza::test::DeckRenderFixture;

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool blockIsConstant (const juce::AudioBuffer<float>& b, float value, int start = 0, int count = -1, float tolerance = 1e-6f)
{
    if (count < 0)
        count = b.getNumSamples() - start;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start; i < start + count; ++i)
            if (std::abs (b.getSample (ch, i) - value) > tolerance)
                return false;
    return true;
}

double seconds (int samples) { return samples / DeckRenderFixture::rate; }
} // namespace

TEST (DeckRender, PendingJumpsClampToTheSongAndATriggerBeatsASeek)
{
    struct Case
    {
        const char* what;
        double trigger, seek;
        double position;
        bool starts;
    } cases[] = {
        { "trigger beyond the end", 300.0, -1.0, 10.0, true },
        { "trigger and seek together", 2.0, 4.0, 2.0, true },
        { "seek alone", -1.0, 3.0, 3.0, false },
        { "seek beyond the end", -1.0, 50.0, 10.0, false },
        { "negative and NaN are ignored", -5.0, notANumber, 0.0, false },
        { "NaN trigger leaves the seek", notANumber, 1.5, 1.5, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRenderFixture f;
        f.loadSong (f.constantFile ("song10", 0.1f, 10.0));
        for (int s = 0; s < 3; ++s)
            f.loadStem (s, f.constantFile ("stem" + juce::String (s), 0.01f, 10.0));
        // Input mode renders no song, so the positions stay where the jump put them.
        f.deck.inputMode.store (1);

        f.deck.pendingTrigger.store (c.trigger);
        f.deck.pendingSeek.store (c.seek);
        f.render();

        EXPECT_EQ (f.deck.pendingTrigger.load(), -1.0);
        EXPECT_EQ (f.deck.pendingSeek.load(), -1.0);
        EXPECT_NEAR (f.deck.song.transport.getCurrentPosition(), c.position, 1e-9);
        EXPECT_EQ (f.deck.song.transport.isPlaying(), c.starts);
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_NEAR (f.deck.stems[(size_t) s].transport.getCurrentPosition(), c.position, 1e-9) << "stem " << s;
            EXPECT_EQ (f.deck.stems[(size_t) s].transport.isPlaying(), c.starts) << "stem " << s;
        }
        EXPECT_NEAR (f.timing.positionSeconds, c.position, 1e-9);
    }
}

TEST (DeckRender, RequestsWithoutASongAreConsumed)
{
    DeckRenderFixture f;
    f.deck.pendingTrigger.store (1.0);
    f.deck.pendingSeek.store (2.0);
    f.render();
    EXPECT_EQ (f.deck.pendingTrigger.load(), -1.0);
    EXPECT_EQ (f.deck.pendingSeek.load(), -1.0);
    EXPECT_FALSE (f.deck.song.transport.isPlaying());
}

TEST (DeckRender, PitchIsClampedAndZeroPitchBypassesTheResampler)
{
    struct Case
    {
        float percent;
        double ratio;
    } cases[] = { { 20.0f, 1.16 }, { -30.0f, 0.84 }, { 5.0f, 1.05 }, { -16.0f, 0.84 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.percent);
        DeckRenderFixture f;
        f.loadSong (f.constantFile ("pitch", 0.25f, 5.0));
        f.deck.song.transport.start();
        f.deck.pitchPercent.store (c.percent);
        for (int b = 0; b < 8; ++b)
            f.render();
        EXPECT_DOUBLE_EQ (f.deck.song.resampler->getResamplingRatio(), c.ratio);
        // Eight blocks of output consumed about ratio times as much song.
        EXPECT_NEAR (f.deck.song.transport.getCurrentPosition() / seconds (8 * DeckRenderFixture::block), c.ratio, 0.01);
    }

    // At 0 % the song comes straight from its transport: sample for sample,
    // no resampler latency, exactly one block of song per block.
    DeckRenderFixture f;
    f.loadSong (f.writeFile ("ramp", 48000, [] (int i) { return (float) i / 65536.0f; }));
    f.deck.song.transport.start();
    f.deck.pitchPercent.store (0.0f);
    for (int b = 0; b < 3; ++b)
    {
        const auto out = f.render();
        for (int i = 0; i < DeckRenderFixture::block; i += 37)
            ASSERT_EQ (out.getSample (1, i), (float) (b * DeckRenderFixture::block + i) / 65536.0f) << "block " << b << " sample " << i;
    }
    EXPECT_EQ (f.deck.song.transport.getNextReadPosition(), 3 * DeckRenderFixture::block);
}

TEST (DeckRender, SoloBeatsMuteAndIncompleteStemsLeaveTheSong)
{
    // Each stem holds a level of its own, so the sum tells which were heard.
    const float levels[] = { 0.01f, 0.02f, 0.04f, 0.08f };
    const float song = 0.16f;

    struct Case
    {
        const char* what;
        int count;
        int loaded; // stems 0..loaded-1 hold a file
        unsigned solo, mute;
        float expected;
    } cases[] = {
        { "no solo, no mute", 4, 4, 0x0, 0x0, 0.15f },
        { "one muted", 4, 4, 0x0, 0x4, 0.11f },
        { "two soloed, one of them muted, another muted", 4, 4, 0x3, 0x6, 0.03f },
        { "one soloed", 4, 4, 0x8, 0x0, 0.08f },
        { "all muted", 4, 4, 0x0, 0xF, 0.0f },
        { "solo beyond the stem count is ignored", 2, 4, 0x8, 0x0, 0.03f },
        { "stem count 3 with stem 2 missing plays the song", 3, 2, 0x0, 0x0, song },
        { "no stems plays the song", 0, 4, 0x0, 0x0, song },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRenderFixture f;
        f.loadSong (f.constantFile ("song", song, 2.0));
        for (int s = 0; s < c.loaded; ++s)
            f.loadStem (s, f.constantFile ("stem-level" + juce::String (s), levels[s], 2.0));
        f.deck.stemCount.store (c.count);
        for (int s = 0; s < 4; ++s)
        {
            f.deck.stemSolo[(size_t) s].store (((c.solo >> s) & 1) != 0);
            f.deck.stemMuted[(size_t) s].store (((c.mute >> s) & 1) != 0);
        }
        f.deck.pendingTrigger.store (0.0);

        f.render();
        const auto out = f.render();
        EXPECT_TRUE (blockIsConstant (out, c.expected)) << "got " << out.getSample (0, 100);

        // Silent stems and the song under the stems all keep time.
        const int playing = c.loaded >= c.count ? c.count : 0;
        for (int s = 0; s < playing; ++s)
            EXPECT_EQ (f.deck.stems[(size_t) s].transport.getNextReadPosition(), f.deck.song.transport.getNextReadPosition());
    }
}

TEST (DeckRender, TagsStartAfterTheirDelayAndAreCutAfterTheirLength)
{
    constexpr int n = DeckRenderFixture::block;
    constexpr int length = 700;

    // The block in which the tag starts, for each start delay. A delay of one
    // sample less than a block lands on -1 ("nothing pending") if it is
    // counted past zero; it must still start the tag in the second block.
    struct Case
    {
        int delay;
        int startBlock;
    } cases[] = { { 0, 0 }, { n - 1, 1 }, { n, 1 }, { n + 1, 2 }, { 1000, 2 }, { 2 * n, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        DeckRenderFixture f;
        ASSERT_TRUE (f.deck.loadTag (1, f.constantFile ("tag", 0.5f, 1.0)));
        DeckRenderFixture::readWithoutReadAhead (f.deck.tags[1]);
        f.deck.tagRemaining[1].store (length);
        f.deck.tagStartDelay[1].store (c.delay);

        for (int b = 0; b < c.startBlock + 3; ++b)
        {
            const auto out = f.render();
            const int heardFrom = c.startBlock * n, heardTo = heardFrom + length;
            for (int i = 0; i < n; ++i)
            {
                const int t = b * n + i;
                const float expected = t >= heardFrom && t < heardTo ? 0.5f : 0.0f;
                ASSERT_EQ (out.getSample (0, i), expected) << "block " << b << " sample " << i;
            }
            if (b < c.startBlock)
                EXPECT_GE (f.deck.tagStartDelay[1].load(), 0) << "block " << b;
        }
        EXPECT_EQ (f.deck.tagStartDelay[1].load(), -1);
        EXPECT_EQ (f.deck.tagRemaining[1].load(), 0);
        EXPECT_FALSE (f.deck.tags[1].transport.isPlaying());
        // The cut leaves the tag where it stopped.
        EXPECT_EQ (f.deck.tags[1].transport.getNextReadPosition(), length);
    }
}

TEST (DeckRender, ATagStartedByTheMessageThreadPlaysOnce)
{
    DeckRenderFixture f;
    ASSERT_TRUE (f.deck.loadTag (0, f.constantFile ("tag-now", 0.25f, 1.0)));
    DeckRenderFixture::readWithoutReadAhead (f.deck.tags[0]);
    f.deck.tagRemaining[0].store (600);
    f.deck.tagStartDelay[0].store (0);
    f.deck.tags[0].transport.start();

    float heard = 0.0f;
    for (int b = 0; b < 6; ++b)
        heard += f.render().getRMSLevel (0, 0, DeckRenderFixture::block) > 0.0f ? 1.0f : 0.0f;
    EXPECT_EQ (heard, 2.0f);
    EXPECT_EQ (f.deck.tagStartDelay[0].load(), -1);
    EXPECT_FALSE (f.deck.tags[0].transport.isPlaying());
}

TEST (DeckRender, RecordingStopsItselfAfterSixSecondsOfInput)
{
    DeckRenderFixture f;
    ASSERT_EQ (f.deck.recordBuffer.getNumSamples(), 288000);
    f.deck.recordSlot.store (1);
    f.deck.recording.store (true);

    // Every block's input holds its block number, so the buffer shows where
    // each block landed; the deck's own output replaces the input afterwards.
    int reports = 0;
    for (int b = 0; b < 570; ++b)
    {
        const auto out = f.render ((float) b);
        EXPECT_EQ (out.getSample (0, 0), 0.0f);
        if (f.deck.recordDoneSlot.exchange (-1) == 1)
        {
            ++reports;
            EXPECT_EQ (b, 562); // 562 whole blocks and half of the next
        }
    }
    EXPECT_EQ (reports, 1);
    EXPECT_FALSE (f.deck.recording.load());
    EXPECT_EQ (f.deck.recordWritePos.load(), 288000);
    EXPECT_EQ (f.deck.recordBuffer.getSample (1, 0), 0.0f);
    EXPECT_EQ (f.deck.recordBuffer.getSample (1, 287743), 561.0f);
    EXPECT_EQ (f.deck.recordBuffer.getSample (0, 287744), 562.0f);
    EXPECT_EQ (f.deck.recordBuffer.getSample (0, 287999), 562.0f);
}

TEST (DeckRender, InputModeKeepsTheLiveInputWithSamplesOnTop)
{
    DeckRenderFixture f;
    f.loadSong (f.constantFile ("song-under-input", 0.16f, 2.0));
    ASSERT_TRUE (f.deck.loadPlayer (f.deck.samples[2], f.constantFile ("sample", 0.02f, 2.0), false));
    DeckRenderFixture::readWithoutReadAhead (f.deck.samples[2]);
    f.deck.song.transport.start();
    f.deck.samples[2].transport.start();

    f.deck.inputMode.store (1);
    EXPECT_TRUE (blockIsConstant (f.render (0.3f), 0.32f));
    EXPECT_EQ (f.deck.song.transport.getNextReadPosition(), 0);

    f.deck.inputMode.store (0);
    EXPECT_TRUE (blockIsConstant (f.render (0.3f), 0.18f));
}

TEST (DeckRender, ScratchDeclickLengthsAndShape)
{
    struct
    {
        double rate;
        int length;
    } lengths[] = { { 8000.0, 48 }, { 44100.0, 132 }, { 48000.0, 144 }, { 192000.0, 384 }, { 4000.0, 48 }, { 384000.0, 384 } };
    for (const auto& c : lengths)
        EXPECT_EQ (brimza::scratchDeclickLength (c.rate), c.length) << c.rate;

    // From the last scratch sample into a silent song, over blocks shorter
    // than the crossfade.
    for (int length : { 48, 144, 384 })
    {
        SCOPED_TRACE (length);
        DeckRenderFixture f;
        f.deck.lastOut = { 0.5f, -0.25f };
        f.deck.declickLength = length;
        f.deck.declickLeft.store (length);

        std::vector<float> left, right;
        for (int b = 0; b < 3; ++b)
        {
            const auto out = f.render (0.0f, 256);
            for (int i = 0; i < 256; ++i)
            {
                left.push_back (out.getSample (0, i));
                right.push_back (out.getSample (1, i));
            }
        }
        EXPECT_EQ (left[0], 0.5f);
        EXPECT_EQ (right[0], -0.25f);
        for (int i = 1; i < length; ++i)
        {
            ASSERT_LT (left[(size_t) i], left[(size_t) i - 1]) << i;
            ASSERT_GT (left[(size_t) i], 0.0f) << i;
            ASSERT_FLOAT_EQ (right[(size_t) i], -0.5f * left[(size_t) i]) << i;
        }
        for (size_t i = (size_t) length; i < left.size(); ++i)
            ASSERT_EQ (left[i], 0.0f) << i;
        EXPECT_EQ (f.deck.declickLeft.load(), 0);
    }
}

TEST (DeckRender, ScratchGainDecaysAtRestAndAFlickBringsItBack)
{
    constexpr int n = DeckRenderFixture::block;
    DeckRenderFixture f;
    auto& window = f.deck.scratchBuffers[1];
    window.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (window.getWritePointer (ch), 0.5f, 96000);
    f.deck.scratchLength[1] = 96000;
    f.deck.scratchRate[1] = 48000.0;
    f.deck.scratchStart[1] = 10.0;
    f.deck.scratchIndex.store (1);
    f.deck.scratchTarget.store (11.0);
    f.deck.scratchVelocity.store (1.0);
    f.deck.scratchSerial.fetch_add (1);
    f.deck.scratching.store (true);

    // The hand moves: the gain rises from 0 at 0.11 per sample.
    auto out = f.render (0.7f);
    EXPECT_NEAR (out.getSample (0, 0), 0.5f * 0.11f, 1e-6);
    EXPECT_NEAR (out.getSample (1, 1), 0.5f * (1.0f - 0.89f * 0.89f), 1e-6);
    EXPECT_NEAR (out.getSample (0, n - 1), 0.5f, 1e-5);
    EXPECT_NEAR (f.deck.scratchTime.load(), 11.0 + seconds (n), 0.002);
    EXPECT_NEAR (f.timing.positionSeconds, f.deck.scratchTime.load(), 1e-12);

    // The hand rests where the record is: the gain decays at 0.035 per sample.
    f.deck.scratchVelocity.store (0.0);
    f.deck.scratchTarget.store (f.deck.scratchTime.load());
    f.deck.scratchSerial.fetch_add (1);
    const float before = f.deck.scratchGain;
    out = f.render (0.7f);
    for (int i : { 0, 1, 10, 100 })
        EXPECT_NEAR (out.getSample (0, i), 0.5f * before * std::pow (0.965f, (float) (i + 1)), 1e-5) << i;
    EXPECT_LT (out.getSample (0, n - 1), 1e-6f);
    out = f.render (0.7f);
    EXPECT_LT (brimza::test::peakOf (out), 1e-6f);

    // A flick of the hand brings it back.
    f.deck.scratchVelocity.store (0.01);
    f.deck.scratchSerial.fetch_add (1);
    out = f.render (0.7f);
    EXPECT_NEAR (out.getSample (0, n - 1), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ (f.deck.lastOut[0], out.getSample (0, n - 1));
}

TEST (DeckRender, StopsFromTheAudioThreadAndFromElsewhereNeverStall)
{
    // With the deck's real read-ahead: a tag cut on the audio thread stops it
    // without waiting (a stop that waits for the audio thread, made on the
    // audio thread itself, would poll until its time-out).
    DeckRenderFixture f;
    ASSERT_TRUE (f.deck.loadTag (0, f.constantFile ("tag-cut", 0.5f, 1.0)));
    f.deck.tagRemaining[0].store (100);
    f.deck.tagStartDelay[0].store (0);
    {
        brimza::test::SleepCounter sleeps;
        f.render();
        EXPECT_EQ (sleeps.count(), 0u) << "the audio thread waited";
    }
    EXPECT_FALSE (f.deck.tags[0].transport.isPlaying());
    EXPECT_FALSE (f.deck.tags[0].transport.isStopping());

    // A song stopped by another thread while it is not being rendered (input
    // mode): the stop waits for the audio thread, and the next block, which
    // does not play the song, still acknowledges it.
    f.loadSong (f.constantFile ("song-stop", 0.1f, 2.0));
    f.deck.song.transport.start();
    f.deck.inputMode.store (1);
    f.render();

    std::atomic<bool> stopped { false };
    std::thread stopper ([&] {
        f.deck.song.transport.stop();
        stopped = true;
    });
    auto& song = f.deck.song.transport;
    for (int i = 0; i < 10000 && ! song.isStopping() && ! stopped.load(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    const bool waiting = song.isStopping();
    if (waiting)
    {
        f.render();
        EXPECT_FALSE (song.isStopping()) << "the block left the stop waiting";
    }
    stopper.join();
    EXPECT_TRUE (waiting) << "the stop did not wait for the audio thread";
    EXPECT_FALSE (song.isPlaying());
}

TEST (DeckRender, PublishesTempoQuantiseAndGridOrigin)
{
    DeckRenderFixture f;
    f.deck.quantizeIndex.store (8);
    f.render (0.0f, DeckRenderFixture::block, 133.0);
    EXPECT_EQ (f.timing.bpm, 133.0);
    EXPECT_EQ (f.timing.quantizeBeats, 4.0);
    EXPECT_EQ (f.timing.gridOriginSeconds, 0.0);

    f.loadSong (f.constantFile ("song-grid", 0.1f, 2.0));
    f.deck.song.beatOffset.store (0.25);
    f.deck.quantizeIndex.store (42);
    f.render();
    EXPECT_EQ (f.timing.quantizeBeats, 4.0); // clamped to the last setting
    EXPECT_EQ (f.timing.gridOriginSeconds, 0.25);
}

TEST (DeckRender, ABlockLargerThanPreparedPassesTheInputAndStillTakesRequests)
{
    DeckRenderFixture f;
    f.loadSong (f.constantFile ("song-big", 0.1f, 2.0));
    f.deck.pendingSeek.store (1.0);
    const auto out = f.render (0.3f, 2 * DeckRenderFixture::block);
    EXPECT_TRUE (blockIsConstant (out, 0.3f));
    EXPECT_NEAR (f.deck.song.transport.getCurrentPosition(), 1.0, 1e-9);
}
