// The Sketch path of the processor's audio block (appMode 1): live pads,
// step clock, pre-count, loop, hat choke, click and the output ceiling.
#include "support/AllocationCounter.h"
#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using brimza::SketchModeEngine;
using namespace brimza::test;

namespace
{
constexpr int blockSize = 512;
constexpr int sixteenth = 6000; // at 48 kHz and 120 BPM
constexpr int bar = 96000;

struct SketchBlock : ::testing::Test
{
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> p = makeStandaloneProcessor();
    SketchModeEngine& sketch = p->sketchEngine;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        p->prepareToPlay (48000.0, blockSize);
        p->appMode = 1;
        sketch.bpm = 120.0;
        sketch.clipBars[0] = 1;
    }

    // Runs one block (the buffer arrives holding input, as from a device)
    // and returns the first sample of channel 0.
    float block()
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.3f, blockSize);
        p->processBlock (buffer, midi);
        return buffer.getSample (0, 0);
    }

    void blocks (int count)
    {
        for (int b = 0; b < count; ++b)
            block();
    }

    float peak() const { return buffer.getMagnitude (0, blockSize); }

    void sourceOnPad (int pad, float level, int length = 48000)
    {
        sketch.pads[(size_t) pad].sample = constantSample (sketch, level, length);
    }

    void press (int pad) { p->triggerPad (pad, true, 1.0f, 0); }
    void release (int pad) { p->triggerPad (pad, false, 0.0f, 0); }
};
} // namespace

TEST_F (SketchBlock, AStepFiresInTheFirstBlockThatBeginsInsideIt)
{
    giveDrum (sketch, 8, 0.1f, 200);
    sketch.drumPattern[0][8][1] = 1;
    sketch.togglePlay();

    for (int b = 0; b < 12; ++b)
    {
        EXPECT_EQ (block(), 0.0f) << b;
        EXPECT_EQ (sketch.currentStep.load(), 0);
    }

    // Block 12 starts at 6144, inside step 1: the hit starts on its first sample
    // and plays its 199 frames.
    block();
    EXPECT_EQ (sketch.currentStep.load(), 1);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.1f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 198), 0.1f);
    EXPECT_EQ (buffer.getSample (0, 199), 0.0f);
    EXPECT_EQ (sketch.position.load(), 13 * blockSize);
}

TEST_F (SketchBlock, TheClipsBarCountSetsItsStepsAndItsLoopLength)
{
    struct
    {
        int bars, steps, loopBars;
    } cases[] = { { 0, 16, 1 }, { 1, 16, 1 }, { 2, 32, 2 }, { 3, 64, 4 }, { 4, 64, 4 }, { 8, 128, 8 } };

    for (auto c : cases)
    {
        sketch.stopTransport();
        sketch.clipBars[0] = c.bars;
        sketch.togglePlay();

        const juce::int64 loop = (juce::int64) bar * c.loopBars;
        std::vector<int> fired;
        bool wrapped = false;
        for (juce::int64 start = 0; start < loop + 20 * sixteenth; start += blockSize)
        {
            const auto before = sketch.position.load();
            block();
            if (fired.empty() || fired.back() != sketch.currentStep.load())
                fired.push_back (sketch.currentStep.load());
            const auto after = sketch.position.load();
            ASSERT_LT (after, loop) << c.bars;
            if (before + blockSize >= loop)
            {
                EXPECT_EQ (after, (before + blockSize) % loop) << c.bars;
                wrapped = true;
            }
        }
        EXPECT_TRUE (wrapped) << c.bars;

        // Every step of the pass in order, then step 0 again after the wrap.
        ASSERT_GE (fired.size(), (size_t) c.steps + 2) << c.bars;
        for (int s = 0; s < c.steps; ++s)
            ASSERT_EQ (fired[(size_t) s], s) << c.bars;
        EXPECT_EQ (fired[(size_t) c.steps], 0) << c.bars;
    }
}

TEST_F (SketchBlock, WithoutTheLoopThePositionGrowsAndTheClipRepeatsByItsSteps)
{
    sketch.loopEnabled = false;
    giveDrum (sketch, 9, 0.1f, 100);
    sketch.drumPattern[0][9][0] = 1;
    sketch.togglePlay();

    int hits = 0;
    for (int b = 0; b < 400; ++b)
        hits += block() != 0.0f ? 1 : 0;
    EXPECT_EQ (sketch.position.load(), 400 * blockSize);
    EXPECT_EQ (hits, 3); // at 0, 96000 and 192000
    EXPECT_EQ (sketch.currentStep.load(), (399 * blockSize / sixteenth) % 16);
}

TEST_F (SketchBlock, PreCountHoldsTheStepsWhileThePositionRuns)
{
    struct
    {
        int precountBars, clipBars;
        bool loop;
        int firstStep;
    } cases[] = {
        { 1, 1, true, 0 },   { 1, 2, true, 16 },  { 2, 2, true, 0 },   { 2, 4, true, 32 },
        { 2, 2, false, 0 },  { 2, 4, false, 32 }, { 2, 8, false, 32 }, { 0, 2, true, 0 },
    };

    giveDrum (sketch, 8, 0.1f, 100);
    for (auto& step : sketch.drumPattern[0][8])
        step = 1;

    for (auto c : cases)
    {
        sketch.stopTransport();
        sketch.clipBars[0] = c.clipBars;
        sketch.loopEnabled = c.loop;
        sketch.precountBars = c.precountBars;
        sketch.toggleRecord();
        EXPECT_TRUE (sketch.playing.load() && sketch.recordArmed.load());
        EXPECT_EQ (sketch.precountRemaining.load(), c.precountBars * bar);

        // The count-in runs out in the block where it reaches 0.
        const int countIn = (c.precountBars * bar + blockSize - 1) / blockSize;
        for (int b = 0; b < countIn; ++b)
        {
            ASSERT_EQ (block(), 0.0f) << c.precountBars << " " << c.clipBars;
            ASSERT_EQ (sketch.currentStep.load(), -1);
            if (b == countIn / 2)
                EXPECT_FALSE (sketch.recordPadHit (12)); // plays, records nothing
        }

        EXPECT_FLOAT_EQ (block(), 0.1f) << c.precountBars << " " << c.clipBars << " " << c.loop;
        EXPECT_EQ (sketch.currentStep.load(), c.firstStep) << c.precountBars << " " << c.clipBars << " " << c.loop;
    }

    // Recording now lands on the step under the published position.
    press (12);
    const int step = (int) std::lround ((double) sketch.position.load() / sixteenth);
    EXPECT_EQ (sketch.drumPattern[0][12][(size_t) step].load(), 1);

    // RECORD again disarms and keeps the transport running.
    sketch.toggleRecord();
    EXPECT_FALSE (sketch.recordArmed.load());
    EXPECT_TRUE (sketch.playing.load());
}

TEST_F (SketchBlock, AClosedHatSilencesOpenHatsInSequenceAndLive)
{
    giveDrum (sketch, 10, 0.05f, 100, SketchModeEngine::roleClosedHat);
    giveDrum (sketch, 11, 0.2f, 48000, SketchModeEngine::roleOpenHat);
    sketch.pads[13].role = SketchModeEngine::roleClosedHat; // a closed hat without a sample

    struct
    {
        int chokingRow;
        float firstSample, tail;
    } cases[] = { { 10, 0.05f, 0.0f }, { 13, 0.0f, 0.0f }, { 12, 0.2f, 0.2f } };
    for (auto c : cases)
    {
        sketch.stopTransport();
        sketch.clearClip (0);
        sketch.clipBars[0] = 1;
        sketch.drumPattern[0][11][0] = 1;
        sketch.drumPattern[0][(size_t) c.chokingRow][1] = 1;
        sketch.togglePlay();
        blocks (12);
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.2f);
        block();
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), c.firstSample) << c.chokingRow;
        EXPECT_FLOAT_EQ (buffer.getSample (0, 200), c.tail) << c.chokingRow;
    }

    // An open hat never silences a closed hat.
    sketch.stopTransport();
    giveDrum (sketch, 10, 0.05f, 48000, SketchModeEngine::roleClosedHat);
    press (10);
    block();
    press (11);
    EXPECT_FLOAT_EQ (block(), 0.25f);

    // Played by hand, the closed hat chokes the open one (drum voices of one
    // pad overlap: two closed hats sound now).
    press (10);
    EXPECT_FLOAT_EQ (block(), 0.1f);
}

TEST_F (SketchBlock, LivePadsFollowTheirPlaybackModeAndBank)
{
    sourceOnPad (0, 0.1f);
    sourceOnPad (1, 0.2f);
    giveDrum (sketch, 8, 0.05f, 48000);

    struct
    {
        const char* what;
        int firstMode, secondMode;
        bool releaseFirst;
        float expected;
    } cases[] = {
        { "gate release", SketchModeEngine::playGate, -1, true, 0.0f },
        { "trigger release", SketchModeEngine::playTrigger, -1, true, 0.1f },
        { "choke press", SketchModeEngine::playTrigger, SketchModeEngine::playChoke, false, 0.2f },
        { "trigger press", SketchModeEngine::playTrigger, SketchModeEngine::playTrigger, false, 0.3f },
    };
    for (auto c : cases)
    {
        sketch.stopTransport();
        block();
        sketch.pads[0].playback = c.firstMode;
        press (0);
        EXPECT_FLOAT_EQ (block(), 0.1f) << c.what;
        EXPECT_EQ (sketch.soundingPads.load(), 1) << c.what;
        if (c.releaseFirst)
            release (0);
        if (c.secondMode >= 0)
        {
            sketch.pads[1].playback = c.secondMode;
            press (1);
        }
        EXPECT_FLOAT_EQ (block(), c.expected) << c.what;
    }

    // A choke leaves the drum lane alone.
    sketch.stopTransport();
    press (8);
    press (0);
    block();
    sketch.pads[1].playback = SketchModeEngine::playChoke;
    press (1);
    EXPECT_FLOAT_EQ (block(), 0.25f);

    // Layer BOTH plays both; a press and release of a gate pad in one block is silent.
    sketch.stopTransport();
    block();
    sketch.pads[8].sample = sketch.pads[0].sample.load();
    sketch.pads[8].layer = SketchModeEngine::layerBoth;
    press (8);
    EXPECT_FLOAT_EQ (block(), 0.15f);
    sketch.stopTransport();
    sketch.pads[8].playback = SketchModeEngine::playGate;
    press (8);
    release (8);
    EXPECT_EQ (block(), 0.0f);
    EXPECT_EQ (sketch.soundingPads.load(), 0);

    // A chop bank plays the selected source's slices, one at a time.
    juce::AudioBuffer<float> steps (1, 16 * 3000);
    for (int k = 0; k < 16; ++k)
        juce::FloatVectorOperations::fill (steps.getWritePointer (0, k * 3000), 0.01f * (float) (k + 1), 3000);
    sketch.loadSourceIntoPad (2, writeFloatWav ("sketch-block", "steps.wav", steps, 48000.0));
    sketch.chopSource (SketchModeEngine::chopEqual);
    ASSERT_EQ (sketch.activeBank.load(), 1);
    press (3);
    EXPECT_FLOAT_EQ (block(), 0.04f);
    press (4);
    EXPECT_FLOAT_EQ (block(), 0.05f);
}

TEST_F (SketchBlock, AGateReleaseEndsASequencedVoiceOfItsRowAndOnlyTheTopChopRowSounds)
{
    sourceOnPad (0, 0.1f);
    sourceOnPad (1, 0.2f);
    sketch.pattern[0][2][0] = 1; // row 2 plays source 0
    sketch.pattern[0][5][0] = 1; // row 5 plays source 1
    sketch.sources[0][5][0] = 1;
    sketch.togglePlay();
    EXPECT_FLOAT_EQ (block(), 0.2f); // the chop lane is one voice: the last row wins

    sketch.pads[5].playback = SketchModeEngine::playGate;
    release (5);
    EXPECT_EQ (block(), 0.0f);
}

TEST_F (SketchBlock, TheThirtyThirdVoiceTakesOverVoiceZero)
{
    std::vector<SketchModeEngine::SampleData*> samples;
    for (int v = 0; v < 33; ++v)
    {
        samples.push_back (constantSample (sketch, 0.001f, 1000));
        sketch.startVoice (samples.back(), v % 16, true);
    }
    sketch.startVoice (nullptr, 0, true); // nothing to play: nothing changes
    EXPECT_EQ (sketch.voices[0].sample, samples[32]);
    EXPECT_EQ (sketch.voices[1].sample, samples[1]);
    EXPECT_EQ (sketch.voices[31].sample, samples[31]);
    for (const auto& v : sketch.voices)
        EXPECT_TRUE (v.active);

    sketch.stopChopVoices(); // all drum voices: none stops
    EXPECT_TRUE (sketch.voices[5].active);
    sketch.stopTransport();
    block();
    for (const auto& v : sketch.voices)
        EXPECT_FALSE (v.active);

    sketch.startVoice (samples[3], 3, false);
    p->releaseResources();
    EXPECT_FALSE (sketch.voices[0].active);
    EXPECT_EQ (sketch.voices[0].sample, nullptr);
    EXPECT_EQ (sketch.voices[0].pad, -1);
}

TEST_F (SketchBlock, TheClickMarksEveryBeatAndAccentsTheBar)
{
    sketch.clickEnabled = true;
    sketch.precountBars = 1;
    sketch.toggleRecord(); // the click also sounds through the count-in

    std::vector<float> out;
    for (int b = 0; b < (bar + 24000 + 2048) / blockSize; ++b)
    {
        block();
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        ASSERT_EQ (buffer.getSample (1, 100), buffer.getSample (0, 100));
    }

    // 18 ms bursts (864 samples) at each beat, silence between them.
    const auto crossings = [&] (int from) {
        int count = 0;
        for (int i = from + 1; i < from + 864; ++i)
            count += (out[(size_t) i - 1] < 0.0f) != (out[(size_t) i] < 0.0f) ? 1 : 0;
        return count;
    };
    const auto silentBetween = [&] (int from, int to) {
        return std::all_of (out.begin() + from, out.begin() + to, [] (float x) { return x == 0.0f; });
    };
    for (int beat = 0; beat < 5; ++beat)
    {
        const int at = beat * 24000;
        const bool accented = beat % 4 == 0;
        EXPECT_NEAR (crossings (at), accented ? 63 : 42, 2) << beat; // 1760 Hz or 1180 Hz
        EXPECT_TRUE (silentBetween (at + 865, at + 24000)) << beat;
    }
    const float first = (float) (std::sin (11058.406 / 48000.0) * 863.0 / 864.0 * 0.18);
    EXPECT_NEAR (out[1], first, 1e-6f);
    EXPECT_LE (*std::max_element (out.begin(), out.end()), 0.18f);
}

TEST_F (SketchBlock, LoudBlocksAreScaledToTheCeilingAndQuietOnesLeftAlone)
{
    struct
    {
        float left, right, expected;
    } cases[] = { { 0.7f, 0.7f, 0.70713f }, { 0.3f, 0.4f, 0.7f }, { 0.0f, 0.0f, 0.0f } };
    for (auto c : cases)
    {
        sketch.stopTransport();
        block();
        for (auto* pad : { &sketch.pads[0], &sketch.pads[1] })
            pad->playback = SketchModeEngine::playTrigger;
        if (c.left > 0.0f)
        {
            sourceOnPad (0, c.left);
            sourceOnPad (1, c.right);
            press (0);
            press (1);
        }
        block();
        EXPECT_NEAR (peak(), c.expected, 1e-6f) << c.left + c.right;
        EXPECT_NEAR (buffer.getMagnitude (1, 0, blockSize), c.expected, 1e-6f);
    }
}

TEST_F (SketchBlock, TheBlockAllocatesNothingAndNeverTakesTheEnginesLock)
{
    sourceOnPad (0, 0.05f, 30000);
    sourceOnPad (1, 0.05f, 30000);
    fillBusySession (sketch, "sketch-block");
    block();

    float loudest = 0.0f;
    int furthestStep = -1;
    const auto work = [&] {
        for (int b = 0; b < 1500; ++b)
        {
            if (b % 7 == 0)
                press (b % 16);
            if (b % 11 == 0)
                release ((b + 3) % 16);
            if (b == 700)
                sketch.activeBank = 1;
            block();
            loudest = juce::jmax (loudest, peak());
            furthestStep = juce::jmax (furthestStep, sketch.currentStep.load());
        }
    };

    // The message thread holds the engine's lock all along: a block that took
    // it would never finish.
    std::future<std::uint64_t> allocations;
    {
        const juce::ScopedLock held (sketch.lock);
        allocations = std::async (std::launch::async, [&] { return allocationsOnOwnThread (work); });
        ASSERT_EQ (allocations.wait_for (std::chrono::seconds (60)), std::future_status::ready);
    }
    EXPECT_EQ (allocations.get(), 0u);
    EXPECT_GT (loudest, 0.05f);
    EXPECT_LE (loudest, 0.70713f + 1e-6f);
    EXPECT_EQ (furthestStep, 31);
}
