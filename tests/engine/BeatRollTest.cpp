// Beat roll, stutter, auto-loop, replay and the song-change stop tail, played
// at 48 kHz and 120 BPM with a ramp whose value tells which input sample it
// was, so every output sample shows where in the recording it came from.
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using brimza::PerformanceEngine;
using brimza::PerformanceRecorder;
using brimza::StopTail;
using namespace brimza::test;

namespace
{
constexpr float rampScale = 2.0e6f;
constexpr int beat = 24000; // samples per beat
constexpr int bar = 4 * beat;
constexpr int block = 512;

// The input sample a ramp value was taken from; -1 for silence.
int rampIndex (float value)
{
    return value == 0.0f ? -1 : juce::roundToInt (value * rampScale) - 1;
}

// An engine with the deck available, as the standalone application has it.
struct DeckEngine : EngineFixture
{
    explicit DeckEngine (int blockSize = block) : EngineFixture (blockSize)
    {
        engine.deckAvailable.store (true);
    }
};

// Checks that output samples [from, to) on both channels came from the input
// samples that `source` names (-1: silence). Reports the first mismatch only.
void expectSources (const juce::AudioBuffer<float>& out, int from, int to, const std::function<int (int)>& source, const juce::String& label)
{
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            if (rampIndex (out.getSample (ch, i)) != source (i))
            {
                ADD_FAILURE() << label << ": channel " << ch << " sample " << i << " came from " << rampIndex (out.getSample (ch, i))
                              << ", expected " << source (i);
                return;
            }
}

int live (int i) { return i; }

// Whole blocks until at least `samples` have played.
int roundUpToBlocks (int samples) { return (samples + block - 1) / block * block; }
} // namespace

TEST (BeatRoll, RepeatsTheSliceJustBeforeThePressForTwoBeats)
{
    struct Case { int division; bool stutter; int slice; };
    const Case cases[] = {
        { 16, false, 6000 },
        { 16, true, 1500 },
        { 4, false, 24000 },
        { 1, true, 24000 },
        { 32, false, 3000 },
    };

    for (const auto& c : cases)
    {
        const auto label = "division " + juce::String (c.division) + (c.stutter ? " stutter" : "");
        DeckEngine f;
        f.setParameter ("rollDivision", (float) c.division);
        f.engine.stutterMode.store (c.stutter);

        const auto press = 150 * block;
        const auto rollEnd = press + roundUpToBlocks (2 * beat);
        auto audio = makeRamp (rollEnd + 4 * block, rampScale);
        f.render (audio, 120.0, 0, [&] (int start) {
            if (start == press)
                f.engine.setRollHeld (true, 1.0f);
        });

        expectSources (audio, 0, press, live, label);
        expectSources (audio, press, rollEnd, [&] (int i) { return press - c.slice + (i - press) % c.slice; }, label);
        expectSources (audio, rollEnd, audio.getNumSamples(), live, label + " after the roll");
        EXPECT_FALSE (f.engine.rollHeld.load()) << label;
        EXPECT_EQ (f.engine.rollRemaining.load(), 0) << label;
    }
}

TEST (BeatRoll, ReleaseReturnsToTheLiveAudioAtTheNextBlock)
{
    DeckEngine f;
    const auto press = 100 * block, release = press + 20 * block;
    auto audio = makeRamp (release + 10 * block, rampScale);
    f.render (audio, 120.0, 0, [&] (int start) {
        if (start == press || start == release)
            f.engine.setRollHeld (start == press, 1.0f);
    });

    expectSources (audio, press, release, [&] (int i) { return press - 6000 + (i - press) % 6000; }, "held");
    expectSources (audio, release, audio.getNumSamples(), live, "released");
}

TEST (BeatRoll, PressedBeforeAnythingWasRecordedIsSilentAndEndsByItself)
{
    DeckEngine f;
    f.engine.setRollHeld (true, 1.0f);

    auto audio = makeRamp (3 * beat, rampScale);
    int endedAt = -1;
    f.render (audio, 120.0, 0, [&] (int start) {
        if (endedAt < 0 && ! f.engine.rollHeld.load())
            endedAt = start;
    });

    EXPECT_EQ (endedAt, roundUpToBlocks (2 * beat));
    EXPECT_EQ (peakOf (audio, 0, endedAt), 0.0f);
    expectSources (audio, endedAt, audio.getNumSamples(), live, "after the roll");
}

TEST (BeatRoll, NeverPlaysAudioFromBeforeARecorderReset)
{
    // Loud audio fills the ring, then the recording is forgotten in the block
    // in which the roll starts: the slice before the press is no longer
    // recorded, so the roll is silent rather than replaying the stale ring.
    DeckEngine f;
    auto loud = makeNoise (bar, 0.6f);
    f.render (loud);

    f.engine.recorderReset.store (true);
    f.engine.setRollHeld (true, 1.0f);
    auto quiet = makeSilence (beat);
    f.render (quiet);
    EXPECT_EQ (peakOf (quiet), 0.0f);
}

TEST (BeatRoll, DivisionsCycleThroughPowersOfTwoAndFallBackToOne)
{
    const std::pair<int, int> steps[] = { { 1, 2 }, { 2, 4 }, { 4, 8 }, { 8, 16 }, { 16, 32 }, { 32, 1 }, { 3, 1 }, { 31, 1 } };
    DeckEngine f;
    for (const auto* id : { "rollDivision", "stutterDivision" })
        for (const auto& [from, to] : steps)
        {
            f.setParameter (id, (float) from);
            if (juce::String (id) == "rollDivision")
                f.engine.cycleRollDivision();
            else
                f.engine.cycleLoopDivision();
            EXPECT_EQ (f.parameterValue (id), (float) to) << id << " from " << from;
        }
}

TEST (AutoLoop, CapturesFromTheGridLineOrThePressAndRepeatsItsBars)
{
    // quantise 1 beat (0.5 s); the loop is stutterDivision bars of 2 s.
    struct Case
    {
        const char* name;
        int bars;
        int historyBlocks;
        double position;
        double origin;
        double expectedStart;
        int expectedBack; // samples captured before the press
    };
    const Case cases[] = {
        { "starts on the beat before the press", 1, 100, 10.4, 0.0, 10.0, 19200 },
        { "grid shifted by the first beat", 1, 100, 10.4, 0.3, 10.3, 4800 },
        { "less history than asked for: starts at the press", 1, 24, 10.4, 0.0, 10.4, 0 },
        { "two bars from a grid line", 2, 100, 10.0, 0.0, 10.0, 0 },
        { "three bars", 3, 100, 10.25, 0.0, 10.0, 12000 },
    };

    for (const auto& c : cases)
    {
        DeckEngine f;
        f.setParameter ("stutterDivision", (float) c.bars);
        f.engine.gridOriginSeconds.store (c.origin);
        f.engine.deckPositionSeconds.store (c.position);

        const auto press = c.historyBlocks * block;
        const auto length = c.bars * bar;
        const auto complete = press + length - c.expectedBack;
        auto audio = makeRamp (complete + length + 4 * block, rampScale);
        f.render (audio, 120.0, 0, [&] (int start) {
            if (start != press)
                return;
            f.engine.triggerAutoLoop (0);
            EXPECT_NEAR (f.engine.loopStartSeconds.load(), c.expectedStart, 1.0e-9) << c.name;
            EXPECT_NEAR (f.engine.loopEndSeconds.load(), c.expectedStart + 2.0 * c.bars, 1.0e-9) << c.name;
            EXPECT_EQ (f.engine.captureStart.load(), press - c.expectedBack) << c.name;
            EXPECT_EQ (f.engine.captureRemaining.load(), length - c.expectedBack) << c.name;
        });

        expectSources (audio, 0, complete, live, juce::String (c.name) + ", capturing");
        expectSources (audio, complete, audio.getNumSamples(),
                       [&] (int i) { return press - c.expectedBack + (i - complete) % length; }, juce::String (c.name) + ", looping");
        EXPECT_TRUE (f.engine.autoLoopActive.load()) << c.name;
    }
}

TEST (AutoLoop, OffAndOnAgainReplaysTheSameStretchWithoutANewCapture)
{
    DeckEngine f;
    f.engine.deckPositionSeconds.store (10.0);
    const auto press = 100 * block;
    const auto complete = press + bar;
    const auto off = roundUpToBlocks (complete + 1000), on = off + 10 * block;
    auto audio = makeRamp (on + 2 * bar, rampScale);
    f.render (audio, 120.0, 0, [&] (int start) {
        if (start == press || start == off || start == on)
            f.engine.triggerAutoLoop (0);
    });

    expectSources (audio, off, on, live, "off");
    expectSources (audio, on, audio.getNumSamples(), [&] (int i) { return press + (i - on) % bar; }, "on again");
}

TEST (AutoLoop, ChangingTheBarsWhileLoopingKeepsTheStart)
{
    DeckEngine f;
    auto history = makeRamp (100 * block, rampScale);
    f.render (history);
    f.engine.deckPositionSeconds.store (10.4);
    f.engine.triggerAutoLoop (0);
    ASSERT_EQ (f.engine.loopStartSeconds.load(), 10.0);

    f.engine.cycleLoopDivision(); // 1 -> 2 bars
    EXPECT_EQ (f.engine.loopStartSeconds.load(), 10.0);
    EXPECT_EQ (f.engine.loopEndSeconds.load(), 14.0);
    EXPECT_EQ (f.engine.loopPositionSeconds.load(), 10.0);
    EXPECT_EQ (f.engine.captureRemaining.load(), juce::roundToInt (48000 * 3.6));
    EXPECT_TRUE (f.engine.playbackRestart.load());
}

TEST (Replay, PlaysTheHistoryAndIsSilentAndSafeWithNothingRecorded)
{
    // A replay from 0.5 s plays the history from there on, then the block
    // returns to the live input.
    {
        DeckEngine f;
        const auto request = 94 * block;
        auto audio = makeRamp (request + beat + 4 * block, rampScale);
        f.render (audio, 120.0, 0, [&] (int start) {
            if (start == request)
                f.engine.replayFromSeconds.store (0.5);
        });
        const auto replayed = request + block - 24000; // everything recorded after 0.5 s, this block included
        expectSources (audio, request, request + replayed, [&] (int i) { return 24000 + i - request; }, "replay");
        expectSources (audio, request + replayed, audio.getNumSamples(), live, "after the replay");
        EXPECT_EQ (f.engine.playheadFraction.load(), 1.0f);
    }

    // The recording forgotten in the request's block: only silence was
    // recorded since, and the loud audio still in the ring is never heard.
    for (const auto from : { 0.0, 0.5, 1.0e300, std::nan (""), -1.0 })
    {
        DeckEngine f;
        auto loud = makeNoise (bar, 0.6f);
        f.render (loud);
        f.engine.recorderReset.store (true);
        f.engine.replayFromSeconds.store (from);
        auto quiet = makeSilence (bar);
        f.render (quiet);
        EXPECT_EQ (peakOf (quiet), 0.0f) << from;
        EXPECT_EQ (f.engine.playheadFraction.load(), 1.0f) << from;
    }
}

TEST (StopTail, WindsTheIncomingSongDownForZeroPointFortyTwoSecondsThenTheInputPasses)
{
    for (const auto blockSize : { 512, 441, 64 })
    {
        DeckEngine f (blockSize);
        // What was heard before the tail is negative; the old song going on,
        // which the tail winds down, is not.
        auto history = makeSilence (48000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (history.getWritePointer (ch), -0.25f, history.getNumSamples());
        f.render (history);

        f.engine.stopTailRequested.store (true);
        auto audio = makeSilence (30000);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.25f, audio.getNumSamples());
        const auto input = audio;

        juce::MidiBuffer midi;
        int tailEndsInBlockUpTo = 0;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, n);
            f.engine.process (view, midi, 120.0);
            ASSERT_EQ (f.engine.tailRemaining.load(), juce::jmax (20160 - (start + n), 0)) << blockSize << " at " << start;
            if (tailEndsInBlockUpTo == 0 && start + n >= 20160)
                tailEndsInBlockUpTo = start + n;
        }

        const auto tail = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (0), 20160);
        EXPECT_GE (tail.getStart(), 0.0f) << blockSize << ": the tail played what was heard before it";
        EXPECT_GT (tail.getEnd(), 0.1f) << blockSize;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 20160; i < tailEndsInBlockUpTo; ++i)
                ASSERT_EQ (audio.getSample (ch, i), 0.0f) << blockSize << " channel " << ch << " sample " << i;
            for (int i = tailEndsInBlockUpTo; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), input.getSample (ch, i)) << blockSize << " channel " << ch << " sample " << i;
        }
    }
}

TEST (StopTail, ReadsItsInputFromTheFirstSampleOnAtAFallingSpeed)
{
    // One input sample at a time, the tightest case: every read (and its
    // interpolation partner of any weight) must lie among the samples that
    // have come in since the tail started.
    StopTail tail;
    tail.prepare (48000.0);
    tail.start();
    ASSERT_EQ (tail.getLength(), 20160);

    juce::AudioBuffer<float> one (2, 1);
    double previous = 0.0, firstStep = 0.0, previousStep = 2.0;
    int samples = 0;
    while (tail.isRunning())
    {
        const auto position = tail.getReadPosition();
        if (samples == 0)
            ASSERT_EQ (position, 0.0) << "the tail starts at the first sample it was given";
        ASSERT_LE (position, (double) samples) << "sample " << samples;
        ASSERT_TRUE (position == std::floor (position) || std::floor (position) + 1.0 <= samples) << "sample " << samples;
        if (samples > 0)
        {
            const auto step = position - previous;
            ASSERT_LE (step, previousStep) << "sample " << samples;
            ASSERT_GE (step, 0.025) << "sample " << samples;
            if (samples == 1)
                firstStep = step;
            previousStep = step;
        }
        previous = position;
        one.setSample (0, 0, 0.25f);
        one.setSample (1, 0, 0.25f);
        tail.render (one);
        ++samples;
    }

    EXPECT_EQ (samples, 20160);
    EXPECT_EQ (tail.getInputSamples(), 20160);
    EXPECT_NEAR (firstStep, 1.0, 1.0e-3);
    EXPECT_NEAR (previousStep, 0.025, 1.0e-3);
    // It wound about half its length of the song down.
    EXPECT_NEAR (previous, 10300.0, 300.0);
}

TEST (PerformanceRecorder, LoopedReadsWrapPhaseSegmentAndRing)
{
    PerformanceRecorder recorder;
    recorder.prepare (100.0, 1); // a ring of 12000 samples
    const auto ringLength = recorder.getLength();
    ASSERT_EQ (ringLength, 12000);

    // Nothing recorded: the destination is left as it was.
    juce::AudioBuffer<float> dest (1, 8);
    dest.clear();
    dest.setSample (0, 0, 0.5f);
    recorder.readLoopedAbsolute (0, 4, 0, dest, 0, -1);
    EXPECT_EQ (dest.getSample (0, 0), 0.5f);

    // Record past the ring's end so that the newest samples wrap to its start.
    auto ramp = makeRamp (ringLength + 10, rampScale, 1);
    recorder.record (ramp, ramp.getNumSamples());
    ASSERT_EQ (recorder.writePosition.load(), 10);

    // Ring index i now holds input sample i, except indices 0..9, which hold
    // the newest samples L..L+9.
    const auto L = ringLength;
    struct Case { int start, length, phase, destStart, count; std::vector<int> expected; };
    const Case cases[] = {
        // a segment across the ring's end, read from its start
        { -3, 5, 0, 0, 5, { L - 3, L - 2, L - 1, L, L + 1 } },
        // a negative phase counts from the segment's end
        { 100, 4, -1, 0, 4, { 103, 100, 101, 102 } },
        // a phase beyond the length wraps; the read loops back to the start
        { 200, 3, 7, 0, 5, { 201, 202, 200, 201, 202 } },
        // a start far below zero, written from destStart on, count too large
        { -2 * L + 4, 2, 0, 6, 100, { -2, -2, -2, -2, -2, -2, L + 4, L + 5 } },
        // across the write position: the newest sample, then the oldest
        { 9, 3, 0, 0, 3, { L + 9, 10, 11 } },
    };

    for (const auto& c : cases)
    {
        dest.clear();
        recorder.readLoopedAbsolute (c.start, c.length, c.phase, dest, c.destStart, c.count);
        for (size_t j = 0; j < c.expected.size(); ++j)
        {
            const auto e = c.expected[j];
            if (e == -2)
                EXPECT_EQ (dest.getSample (0, (int) j), 0.0f) << "start " << c.start << " sample " << j;
            else
                EXPECT_EQ (rampIndex (dest.getSample (0, (int) j)), e) << "start " << c.start << " sample " << j;
        }
    }
}

TEST (BeatRoll, RollLoopReplayAndTailAllocateNothing)
{
    DeckEngine f;
    juce::MidiBuffer midi;
    auto block512 = makeNoise (block, 0.5f);
    auto blocks = [&] (int count) {
        for (int i = 0; i < count; ++i)
            f.engine.process (block512, midi, 120.0);
    };

    auto everything = [&] {
        blocks (40);
        f.engine.setRollHeld (true, 1.0f);
        blocks (30);
        f.engine.stutterMode.store (true);
        blocks (30);
        f.engine.setRollHeld (false, 1.0f);
        f.engine.stutterMode.store (false);
        f.engine.setRollHeld (true, 1.0f); // runs out by itself
        blocks (100);

        f.engine.deckPositionSeconds.store (10.4);
        f.engine.triggerAutoLoop (128); // captures, then loops
        blocks (400);
        f.engine.triggerAutoLoop (0);
        f.engine.triggerAutoLoop (0); // the same stretch again
        blocks (20);
        f.engine.triggerAutoLoop (0);

        f.engine.replayFromSeconds.store (0.5);
        blocks (60);
        f.engine.stopTailRequested.store (true);
        blocks (50);
        f.engine.stopPerformancePlayback();
        f.engine.recorderReset.store (true);
        f.engine.setRollHeld (true, 1.0f);
        blocks (10);
        f.engine.setRollHeld (false, 1.0f);
        f.engine.cycleRollDivision();
        blocks (2);
    };

    everything();
    AllocationCounter counter;
    everything();
    EXPECT_EQ (counter.count(), 0u);
}
