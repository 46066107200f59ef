// The effect engine rendered with real signals at 48 kHz and 120 BPM.
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

using brimza::PerformanceEngine;
using namespace brimza::test;

namespace
{
constexpr int sr = 48000;

// One way of setting the engine up: a single FX slot with a preset, a
// gesture in a scene, or everything at once.
struct EngineSetup
{
    juce::String name;
    int slot = -1;
    int preset = 0;
    int gesture = -1;
    int scene = 0;
    bool allSlots = false;

    // Starts from a freshly reset engine with nothing recorded.
    void apply (EngineFixture& f) const
    {
        f.engine.reset();
        f.engine.recorder.clear();
        f.state.sceneIndex.store (scene);
        for (int m = 0; m < 4; ++m)
        {
            const auto on = allSlots || m == slot;
            f.state.fxActive[(size_t) m].store (on);
            f.state.fxPreset[(size_t) m].store (on ? preset : 0);
        }
        if (gesture >= 0)
            f.engine.startGesture (gesture, 4.0f);
    }
};

std::vector<EngineSetup> everySetup()
{
    std::vector<EngineSetup> setups;
    for (int slot = 0; slot < 4; ++slot)
        for (int preset = 0; preset < 6; ++preset)
            setups.push_back ({ "slot " + juce::String (slot) + " preset " + juce::String (preset), slot, preset });
    for (int gesture = 0; gesture < 6; ++gesture)
        for (int scene = 0; scene < 4; ++scene)
            setups.push_back ({ "gesture " + juce::String (gesture) + " scene " + juce::String (scene), -1, 0, gesture, scene });
    for (int preset = 0; preset < 6; ++preset)
        setups.push_back ({ "all slots preset " + juce::String (preset) + " with gesture 3", -1, preset, 3, 1, true });
    return setups;
}
} // namespace

TEST (EngineSignals, SilenceInGivesSilenceOutForEverySlotPresetAndGesture)
{
    EngineFixture f;
    for (const auto& setup : everySetup())
    {
        setup.apply (f);
        auto audio = makeSilence (sr);
        f.render (audio);
        EXPECT_EQ (peakOf (audio), 0.0f) << setup.name;
    }
}

TEST (EngineSignals, FullScaleInputNeverExceedsTheCeiling)
{
    EngineFixture f;
    for (const auto& setup : everySetup())
    {
        for (auto makeInput : { +[] { return makeNoise (sr, 1.0f); }, +[] { return makeSine (sr, 110.0, 1.0f); } })
        {
            setup.apply (f);
            auto audio = makeInput();
            f.render (audio);
            EXPECT_LE (peakOf (audio), PerformanceEngine::peakCeiling + 1.0e-6f) << setup.name;
            EXPECT_TRUE (allFinite (audio)) << setup.name;
        }
    }

    // Without any effect a full-scale block leaves exactly at the ceiling.
    EngineSetup {}.apply (f);
    auto audio = makeSine (sr, 110.0, 1.0f);
    f.render (audio);
    EXPECT_NEAR (peakOf (audio), PerformanceEngine::peakCeiling, 1.0e-5f);
}

TEST (EngineSignals, NonFiniteInputLeavesAsZeroAndTheEffectsRecover)
{
    EngineFixture f;
    for (const auto& setup : everySetup())
    {
        setup.apply (f);
        auto audio = makeSine (sr, 220.0, 0.5f);
        for (int i = 1000; i < 1512; i += 3)
        {
            audio.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
            audio.setSample (1, i + 1, std::numeric_limits<float>::infinity());
            audio.setSample (1, i + 2, -std::numeric_limits<float>::infinity());
        }
        f.render (audio);
        EXPECT_TRUE (allFinite (audio)) << setup.name;
        // A poisoned filter, reverb or ring would stay silent from then on.
        EXPECT_GT (peakOf (audio, sr / 2, sr / 2), 0.01f) << setup.name;
    }
}

TEST (EngineSignals, ContinuityFloorBlendsOnlyCollapsedOutput)
{
    struct Case { float referencePeak, outPeak, amount, expectedBlend; };
    const Case cases[] = {
        { 1.0f, 0.005f, 0.22f, 0.86f },   // collapsed below 1 %: strong blend
        { 1.0f, 0.05f, 0.22f, 0.22f },    // below 10 %: the amount
        { 1.0f, 0.05f, 0.5f, 0.32f },     // amount limited to 0.16..0.32
        { 1.0f, 0.05f, 0.05f, 0.16f },
        { 1.0f, 0.1f, 0.22f, 0.0f },      // 10 % or more: untouched
        { 0.00001f, 0.0f, 0.22f, 0.0f },  // silent reference: untouched
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> out (2, 64), reference (2, 64);
        out.clear();
        reference.clear();
        out.setSample (0, 10, c.outPeak);
        reference.setSample (1, 20, c.referencePeak);
        PerformanceEngine::applyBrakeContinuityFloor (out, reference, c.amount);
        EXPECT_NEAR (out.getSample (0, 10), c.outPeak * (1.0f - c.expectedBlend), 1.0e-7f) << c.outPeak << " " << c.amount;
        EXPECT_NEAR (out.getSample (1, 20), c.referencePeak * c.expectedBlend, 1.0e-7f) << c.outPeak << " " << c.amount;
    }
}

TEST (EngineDelay, EchoesLandAtTheDelayTimeAndPingPongAlternates)
{
    EngineFixture f;
    for (int preset = 0; preset < 6; ++preset)
    {
        for (float x : { 0.0f, 0.5f, 1.0f })
        {
            EngineSetup {}.apply (f);
            f.state.fxActive[3].store (true);
            f.state.fxPreset[3].store (preset);
            f.engine.fxX[3].store (x);

            const auto delay = (int) (sr * PerformanceEngine::delaySeconds[(size_t) preset] * (0.75 + 0.5 * x));
            auto audio = makeSilence (4 * delay + 1024);
            audio.setSample (0, 0, 0.5f); // left channel only
            f.render (audio);

            // Each echo: tanh of the impulse, at the slot's default wet 0.72.
            const auto firstEcho = std::tanh (0.5f) * 0.72f;
            const auto pingPong = preset >= 3;
            const auto context = juce::String ("preset ") + juce::String (preset) + " x " + juce::String (x);

            EXPECT_NEAR (audio.getSample (0, delay), firstEcho, 1.0e-4f) << context;
            EXPECT_LT (peakOf (audio, 1, delay - 1), 1.0e-6f) << context;
            EXPECT_LT (std::abs (audio.getSample (1, delay)), 1.0e-6f) << context;

            // The second echo comes back on the other channel only for the
            // ping-pong presets.
            const auto echoChannel = pingPong ? 1 : 0;
            const auto otherChannel = 1 - echoChannel;
            EXPECT_GT (std::abs (audio.getSample (echoChannel, 2 * delay)), 0.05f) << context;
            EXPECT_LT (std::abs (audio.getSample (otherChannel, 2 * delay)), 1.0e-6f) << context;
            EXPECT_GT (std::abs (audio.getSample (0, 3 * delay)), 0.01f) << context;
            if (pingPong)
            {
                EXPECT_LT (std::abs (audio.getSample (1, 3 * delay)), 1.0e-6f) << context;
            }
        }
    }
}

TEST (EngineBrake, EndsAndSwitchesItsSlotOffAfterItsLength)
{
    struct Case { int preset; float x; int reengageAfterBlocks; };
    const Case cases[] = {
        { 5, 0.0f, -1 }, // 1.35 x 1.12 s
        { 0, 0.5f, -1 },
        { 2, 1.0f, -1 },
        { 3, 0.25f, 40 }, // switched off and on again mid-brake: a new brake
    };
    constexpr int block = 512;

    for (const auto& c : cases)
    {
        EngineFixture f (block);
        f.state.fxPreset[2].store (c.preset);
        f.engine.fxX[2].store (c.x);
        f.state.fxActive[2].store (true);
        const auto length = juce::roundToInt ((1.12 - 0.34 * c.x) * sr * PerformanceEngine::durations[(size_t) c.preset]);

        juce::MidiBuffer midi;
        auto audio = makeSine (block, 330.0, 0.5f);
        int blocks = 0, startBlock = 0;
        double lastProgress = 0.0;
        while (f.state.fxActive[2].load() && blocks < 1000)
        {
            if (blocks == c.reengageAfterBlocks)
            {
                f.state.fxActive[2].store (false);
                f.engine.process (audio, midi, 120.0);
                f.state.fxActive[2].store (true);
                ++blocks;
                startBlock = blocks;
                lastProgress = 0.0;
            }
            f.engine.process (audio, midi, 120.0);
            ++blocks;
            const auto progress = f.engine.brakeProgress.load();
            if (f.state.fxActive[2].load() && progress > 0.0)
            {
                EXPECT_GE (progress, lastProgress) << c.preset;
                lastProgress = progress;
            }
        }

        // The brake completes in the block holding its last sample; the slot
        // turns off at the start of the block after.
        const auto brakeBlocks = (length + block - 1) / block;
        EXPECT_EQ (blocks - startBlock, brakeBlocks + 1) << "preset " << c.preset;
        EXPECT_EQ (f.engine.brakeProgress.load(), 0.0);
    }
}

TEST (EngineGesture, LengthFollowsTheTempo)
{
    struct Case { float beats; double bpm; int expected; };
    const Case cases[] = {
        { 4.0f, 120.0, 96000 },
        { 6.0f, 120.0, 144000 },
        { 4.0f, 97.0, 118763 },
        { 4.0f, 10.0, 576000 }, // computed at 20 BPM
    };
    for (const auto& c : cases)
    {
        EngineFixture f;
        f.engine.startGesture (1, c.beats);
        auto audio = makeSilence (512);
        f.render (audio, c.bpm);
        EXPECT_EQ (f.engine.gestureLength.load(), c.expected) << c.beats << " beats at " << c.bpm;
    }
}

TEST (EngineGesture, EnvelopeReachesItsEndValueAndCompletesOnTime)
{
    // Gesture 1 (tape): attack 12 %, release from 82 %, 4 beats = 96000
    // samples at 120 BPM. After the travel the wet fades over 8 ms (384
    // samples); the gesture is cleared at the end of the first block whose
    // end wet is 0.
    struct Probe { int elapsed; float amount; };
    const auto halfShape = std::sin (0.5f * juce::MathConstants<float>::halfPi);
    const Probe probes[] = {
        { 5760, halfShape },  // halfway through the attack
        { 11520, 1.0f },      // attack done
        { 78720, 1.0f },      // release starts
        { 87360, halfShape }, // halfway through the release
        { 96000, 0.0f },      // back at the start value
    };

    for (int block : { 480, 160 })
    {
        EngineFixture f (block);
        f.engine.startGesture (1, 4.0f);
        juce::MidiBuffer midi;
        auto audio = makeSine (block, 220.0, 0.3f);

        int elapsed = 0, travelEndedAt = -1, completedAt = -1;
        while (elapsed < 100000 && completedAt < 0)
        {
            f.engine.process (audio, midi, 120.0);
            elapsed += block;
            for (const auto& probe : probes)
            {
                if (probe.elapsed == elapsed)
                {
                    EXPECT_NEAR (f.engine.gestureAmount.load(), probe.amount, 1.0e-5f) << block << " at " << elapsed;
                }
            }
            if (travelEndedAt < 0 && f.engine.gestureProgress.load() >= 1.0f)
                travelEndedAt = elapsed;
            if (f.engine.activeGesture.load() < 0)
                completedAt = elapsed;
        }

        EXPECT_EQ (travelEndedAt, 96000) << block;
        EXPECT_EQ (completedAt, 96000 - block + ((384 + block - 1) / block) * block) << block;
        EXPECT_FALSE (f.engine.gestureFinished.load());
        EXPECT_EQ (f.engine.gestureLength.load(), 0);
    }
}

TEST (EngineGesture, AFinishedGestureCannotEndOneStartedWhileItFades)
{
    EngineFixture f (64);
    f.engine.startGesture (0, 4.0f);
    juce::MidiBuffer midi;
    auto audio = makeSine (64, 220.0, 0.3f);
    while (! f.engine.gestureFinished.load())
        f.engine.process (audio, midi, 120.0);

    // The old gesture is fading; a new one starts before it is cleared.
    f.engine.stopGesture();
    f.engine.startGesture (4, 4.0f);
    for (int i = 0; i < 50; ++i)
        f.engine.process (audio, midi, 120.0);
    EXPECT_EQ (f.engine.activeGesture.load(), 4);
    EXPECT_FALSE (f.engine.gestureFinished.load());
}

TEST (EngineGesture, GateKeepsItsFloor)
{
    // Gate alone (wet forced to 1 by comparing against the dry level): the
    // quietest point of the gated signal stays above 0.1 of the input.
    EngineFixture f;
    f.engine.startGesture (0, 4.0f);
    auto audio = makeSilence (sr);
    for (int i = 0; i < sr; ++i)
        audio.setSample (0, i, 0.25f), audio.setSample (1, i, 0.25f);
    f.render (audio);
    float lowest = 1.0f;
    for (int i = 4800; i < sr; ++i)
        lowest = juce::jmin (lowest, audio.getSample (0, i));
    EXPECT_GE (lowest, 0.25f * 0.1f);
    EXPECT_LT (lowest, 0.25f * 0.5f); // and it does gate
}

TEST (EngineOutput, MasterOutputSetsTheGain)
{
    struct Case { float dB; float expectedGain; };
    const Case cases[] = { { 0.0f, 1.0f }, { -6.0f, 0.501187f }, { -20.0f, 0.1f }, { -60.0f, 0.0f } };
    for (const auto& c : cases)
    {
        EngineFixture f;
        f.setParameter ("masterOutput", c.dB);
        auto audio = makeSine (sr / 2, 220.0, 0.5f);
        f.render (audio);
        // After the 20 ms ramp the gain holds.
        EXPECT_NEAR (peakOf (audio, sr / 4, sr / 4), 0.5f * c.expectedGain, 1.0e-4f) << c.dB;
    }
}

TEST (EngineRealtime, ProcessAllocatesNothing)
{
    EngineFixture f;
    juce::MidiBuffer midi;

    // Warm up every path once, then count over all of them.
    const auto setups = everySetup();
    auto block = makeNoise (512, 0.8f);
    for (const auto& setup : setups)
    {
        setup.apply (f);
        for (int i = 0; i < 4; ++i)
            f.engine.process (block, midi, 120.0);
    }

    AllocationCounter counter;
    for (const auto& setup : setups)
    {
        setup.apply (f);
        for (int i = 0; i < 40; ++i)
        {
            f.engine.process (block, midi, i % 2 == 0 ? 120.0 : 97.0);
            f.engine.fxX[(size_t) (i % 4)].store ((float) (i % 10) / 10.0f);
        }
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST (EngineRealtime, ABlockLongerThanPreparedIsPlayedInPreparedPieces)
{
    auto configure = [] (EngineFixture& f) {
        EngineSetup { "all", -1, 4, 3, 2, true }.apply (f);
    };
    EngineFixture whole (256), pieces (256);
    configure (whole);
    configure (pieces);

    auto input = makeNoise (1000, 0.6f);
    auto a = input, b = input;
    whole.render (a, 120.0, 1000);  // one block four times the prepared size
    pieces.render (b, 120.0, 256);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << ch << " " << i;

    // A buffer with more channels than prepared: the extra ones are silenced.
    EngineFixture mono (256, 1);
    auto wide = makeNoise (300, 0.5f, 3);
    mono.render (wide, 120.0, 300);
    EXPECT_GT (peakOf (wide, 0, 300), 0.0f);
    EXPECT_EQ (wide.getMagnitude (1, 0, 300), 0.0f);
    EXPECT_EQ (wide.getMagnitude (2, 0, 300), 0.0f);
}
