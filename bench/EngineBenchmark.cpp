// The effect engine with all four FX slots and a gesture running, on 512-sample
// stereo blocks at 48 kHz. The "realtime" counter is seconds of audio per
// second of processing: how many times faster than real time it runs.
#include "support/EngineFixture.h"

#include <benchmark/benchmark.h>

namespace
{
void engineAllSlotsAndGesture (benchmark::State& st)
{
    constexpr int block = 512;
    juce::ScopedJuceInitialiser_GUI juce;
    brimza::test::EngineFixture f (block);
    for (int m = 0; m < 4; ++m)
    {
        f.state.fxActive[(size_t) m].store (true);
        f.state.fxPreset[(size_t) m].store ((int) st.range (0));
    }
    f.state.sceneIndex.store (2);

    const auto input = brimza::test::makeNoise (block, 0.5f);
    auto audio = input;
    juce::MidiBuffer midi;
    juce::int64 samples = 0;

    for (auto _ : st)
    {
        // Keep the gesture running and the brake braking.
        if (f.engine.activeGesture.load() < 0)
            f.engine.startGesture (3, 6.0f);
        f.state.fxActive[2].store (true);
        audio.makeCopyOf (input, true);
        f.engine.process (audio, midi, 120.0);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
        samples += block;
    }

    st.counters["realtime"] = benchmark::Counter ((double) samples / brimza::test::EngineFixture::rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (engineAllSlotsAndGesture)->DenseRange (0, 5)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
