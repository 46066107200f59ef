// A new song replacing a playing one, on the processor with real files and an
// audio thread of its own: the stop tail that winds the old song down must
// play on from where the listener left it, never again what was heard.
#include "support/EngineFixture.h"
#include "support/ProcessorFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int window = 256; // tail samples compared, while its speed is still near 1

// Normalised correlation of two equally long sequences.
double correlation (const float* a, const std::vector<float>& b)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < b.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}
} // namespace

TEST (SongChangeTail, WindsDownFromWhereTheListenerLeftTheOldSong)
{
    // White noise: any stretch of it matches no other, so the place in the
    // song that a stretch of output came from can be found by correlation.
    const auto folder = testFolder ("song-change-tail");
    const auto noise = makeNoise ((int) (10 * rate), 0.3f, 2, 7);
    const auto old = folder.getChildFile ("old.wav"), next = folder.getChildFile ("next.wav");
    ASSERT_TRUE (writeWav (old, noise, rate));
    ASSERT_TRUE (writeWav (next, makeSine ((int) (10 * rate), 440.0, 0.3f), rate));

    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    p->deck.loadSample (0, old);
    p->deck.loadSample (1, next);
    p->triggerStandaloneSample (0, true); // the old song starts at the next block
    ASSERT_TRUE (waitForDeckLoads (*p));

    // The device thread, at five times the real rate. The press waits for
    // the tail on the processor's clock, which here moves a block's length
    // per block: a busy machine that runs this device late cannot cut the
    // tail short.
    constexpr int blocks = 900;
    juce::AudioBuffer<float> output (2, blocks * block);
    std::vector<int> tailAfter (blocks, 0);
    std::atomic<int> rendered { 0 };
    std::atomic<double> audioClock { 0.0 };
    p->millisecondClock = [&audioClock] { return audioClock.load(); };
    std::atomic<bool> changing { false }, changeSeen { false };
    std::thread audio ([&] {
        juce::MidiBuffer midi;
        bool windDownSeen = false;
        for (int b = 0; b < blocks; ++b)
        {
            // Until the song changes nothing else touches the deck: each
            // block waits for the read-ahead to hold it, as a device period
            // gives it time to. Then the read-ahead is the loader's.
            if (changing.load())
                changeSeen.store (true);
            // While the next song loads the old one plays on; the device
            // holds still meanwhile so that the output has room for the
            // wind-down however long the load takes here.
            for (int waited = 0; waited < 60000 && ! windDownSeen && p->isSamplePressWaiting(); ++waited)
            {
                windDownSeen = p->engine.stopTailRequested.load();
                if (! windDownSeen)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            for (int waited = 0; waited < 20000 && ! changeSeen.load(); ++waited)
            {
                const auto* ahead = p->deck.song.readAhead.get();
                if (ahead == nullptr || ahead->getBufferedAhead() >= 8 * block)
                    break;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, b * block, block);
            view.clear();
            p->processBlock (view, midi);
            audioClock.store (audioClock.load() + 1000.0 * block / rate);
            tailAfter[(size_t) b] = p->engine.tailRemaining.load();
            rendered.store (b + 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // Two seconds in, the next song replaces it.
    while (rendered.load() < 190)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    changing.store (true);
    while (! changeSeen.load() && rendered.load() < blocks)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    p->triggerStandaloneSample (1, true);
    const bool loaded = waitForDeckLoads (*p);
    audio.join();
    ASSERT_TRUE (loaded);
    p->millisecondClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    ASSERT_EQ (p->deck.readAheadCounts.dropouts.load(), 0);

    // The tail starts at the first sample of the first block it runs in.
    int tailBlock = 0;
    while (tailBlock < blocks && tailAfter[(size_t) tailBlock] <= 0)
        ++tailBlock;
    ASSERT_LT (tailBlock + 45, blocks) << "no stop tail ran";
    const int tailStart = tailBlock * block;

    // The old song played from its start at the speed of the output, so
    // output sample n carried song sample n - firstSound, up to the last
    // sound before the tail.
    const auto* out = output.getReadPointer (0);
    int firstSound = 0;
    while (firstSound < tailStart && out[firstSound] == 0.0f)
        ++firstSound;
    int lastSound = tailStart - 1;
    while (lastSound > firstSound && out[lastSound] == 0.0f)
        --lastSound;
    ASSERT_GT (lastSound - firstSound, (int) rate) << "the old song did not play";
    const int heardUpTo = lastSound - firstSound; // song sample

    // Where in the old song the tail's first samples come from: the tail's
    // read (speed falling from 1, linear interpolation, its one-pole filter
    // starting from 0) is followed for every candidate start in the song.
    std::vector<double> travel (window, 0.0);
    for (int i = 1; i < window; ++i)
        travel[(size_t) i] = travel[(size_t) i - 1] + brimza::StopTail::speedAt ((double) (i - 1) / 20160.0);
    const auto* song = noise.getReadPointer (0);
    std::vector<float> expected (window);
    int bestStart = -1;
    double best = 0.0;
    for (int start = 0; start < heardUpTo + (int) rate / 2; ++start)
    {
        float state = 0.0f;
        for (int i = 0; i < window; ++i)
        {
            const auto position = start + travel[(size_t) i];
            const auto k = (int) position;
            const auto frac = (float) (position - k);
            const auto read = song[k] + frac * (song[k + 1] - song[k]);
            state += (float) (0.22 - 0.192 * i / 20160.0) * (read - state);
            expected[(size_t) i] = state;
        }
        const auto c = correlation (out + tailStart, expected);
        if (c > best)
        {
            best = c;
            bestStart = start;
        }
    }

    ASSERT_GT (best, 0.95) << "the tail plays the old song";
    EXPECT_GT (bestStart, heardUpTo) << "the tail starts " << (heardUpTo - bestStart) / rate * 1000.0
                                     << " ms back in audio already heard";
    EXPECT_LE (bestStart, heardUpTo + 2) << "the tail skips " << (bestStart - heardUpTo) / rate * 1000.0 << " ms";

    // A wind-down, then the new song.
    EXPECT_GT (output.getRMSLevel (0, tailStart, 4800), 0.02f);
    EXPECT_TRUE (p->deck.song.path.load().contains ("next"));
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
}
