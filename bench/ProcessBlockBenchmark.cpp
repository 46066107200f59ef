// The whole audio block of the standalone application: a song playing from
// the deck (slightly pitched, so through its resampler), all four FX slots on,
// a gesture running and FX bus 0 mixing an insert back in (so the output
// stage runs), on 512-sample stereo blocks at 48 kHz. The "realtime" counter
// is seconds of audio per second of processing: how many times faster than
// real time the block runs.
#include "support/AudioSynthesis.h"
#include "support/FakeInsert.h"
#include "support/ProcessorFixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::File writeSong()
{
    brimza::test::DrumPattern pattern;
    pattern.seconds = 60.0;
    pattern.sampleRate = rate;
    const auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("song.wav");
    brimza::test::writeWav (file, brimza::test::synthesiseDrums (pattern), rate);
    return file;
}

void processBlockSongSlotsAndGesture (benchmark::State& st)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto song = writeSong();

    auto p = brimza::test::makeStandaloneProcessor();
    brimza::test::installInsert (p->fxRack, 0, 0, std::make_shared<brimza::test::FakeInsert> (0.8f, 0.0f));
    p->prepareToPlay (rate, block);
    if (! p->deck.loadSong (song))
    {
        st.SkipWithError ("the song did not load");
        return;
    }
    p->deck.inputMode.store (0);
    p->deck.pitchPercent.store (3.0f);
    p->deck.togglePlay();
    for (auto& active : p->performanceState.fxActive)
        active.store (true);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::int64 samples = 0;
    int blocks = 0, audible = 0;

    for (auto _ : st)
    {
        if (p->engine.activeGesture.load() < 0)
            p->engine.startGesture (3, 64.0f);
        // The read-ahead thread keeps up with real time, not with this loop:
        // every 8 blocks, well before its 32768 buffered samples run out, let it catch up
        // outside the timing.
        if (++blocks % 8 == 0)
        {
            st.PauseTiming();
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
            st.ResumeTiming();
        }
        buffer.clear();
        p->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        if (buffer.getMagnitude (0, block) > 0.001f)
            ++audible;
        samples += block;
    }

    st.counters["realtime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
    // Share of blocks in which the song was heard: the read-ahead kept up.
    st.counters["audible"] = blocks > 0 ? (double) audible / blocks : 0.0;
    p.reset();
    song.deleteFile();
}
} // namespace

BENCHMARK (processBlockSongSlotsAndGesture)->Unit (benchmark::kMicrosecond);
// The processor creates its data folders and writes its global files: keep
// them in a temporary home folder, never in the user's.
int main (int argc, char** argv)
{
    char home[] = "/tmp/brimza-bench-home-XXXXXX";
    if (mkdtemp (home) == nullptr)
        return 2;
    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    juce::File (home).deleteRecursively();
    return 0;
}
