// The deck players' own transport and resampling stage, without the deck.
#include "deck/DeckResampler.h"
#include "deck/DeckTransport.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace brimza;

namespace
{
constexpr double step = 1.0e-4; // the ramp's rise per input sample

// A positionable ramp: sample i is i x step on every channel, so the slope of
// what comes out of a resampler is its ratio times the step.
class Ramp : public juce::PositionableAudioSource
{
public:
    explicit Ramp (juce::int64 length = 1 << 30) : total (length) {}
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        const auto from = position.fetch_add (info.numSamples);
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            for (int i = 0; i < info.numSamples; ++i)
                info.buffer->setSample (ch, info.startSample + i, from + i < total ? (float) ((double) (from + i) * step) : 0.0f);
    }
    void setNextReadPosition (juce::int64 p) override { position.store (p); }
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return total; }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    std::atomic<juce::int64> position { 0 };
    const juce::int64 total;
};
} // namespace

TEST (DeckResampler, PlaysItsInputAtTheRatioAcrossBlockSizesWithoutSkippingOrRepeating)
{
    struct Case
    {
        double ratio;
        int block;
    };
    // Pitch down and up to the fader's ends, the 44.1 to 48 kHz correction,
    // a 96 kHz file, and blocks of odd sizes and larger than prepared.
    const Case cases[] = { { 0.84, 512 }, { 44100.0 / 48000.0, 441 }, { 1.0, 512 }, { 1.16, 300 },
                           { 1.16, 2048 }, { 2.0, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "ratio " << c.ratio << " block " << c.block);
        Ramp ramp;
        DeckResampler stage (&ramp, 2, c.ratio);
        stage.setResamplingRatio (c.ratio);
        stage.prepareToPlay (512, 48000.0);

        constexpr int total = 24000;
        juce::AudioBuffer<float> out (2, total);
        for (int done = 0; done < total; done += c.block)
            stage.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, std::min (c.block, total - done)));

        // After the interpolator's and the filter's start, every output step
        // rises by ratio x step: nothing skipped, nothing played twice.
        int wrong = 0;
        for (int i = 2000; i < total - 1; ++i)
            for (int ch = 0; ch < 2; ++ch)
            {
                const double rise = (double) out.getSample (ch, i + 1) - (double) out.getSample (ch, i);
                wrong += std::abs (rise - c.ratio * step) > 0.002 * c.ratio * step + 2.0e-6 ? 1 : 0;
            }
        EXPECT_EQ (wrong, 0);
        // It pulled what it played and at most a few samples ahead.
        EXPECT_NEAR ((double) ramp.position.load(), total * c.ratio, 8.0);
    }
}

TEST (DeckResampler, AFlushFromAnotherThreadDropsWhatWasPulledAhead)
{
    Ramp ramp;
    DeckResampler stage (&ramp, 2, 1.16);
    stage.setResamplingRatio (1.16);
    stage.prepareToPlay (512, 48000.0);
    juce::AudioBuffer<float> out (2, 512);
    stage.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

    // A seek of the input: the next block must start from the new place,
    // not with samples pulled before it.
    std::thread other ([&] {
        ramp.setNextReadPosition (100000);
        stage.flushBuffers();
    });
    other.join();
    stage.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    // The old samples were below 0.1, the new ones about 10; only the
    // interpolator's and the low-pass filter's fresh start lies between.
    for (int i = 16; i < 512; ++i)
        ASSERT_GT (out.getSample (0, i), 9.0f) << i;
}

TEST (DeckTransport, StopsAndSwapsSourcesUnderARunningAudioThreadWhichNeverLocks)
{
    Ramp first, second;
    DeckTransport transport;
    transport.prepareToPlay (512, 48000.0);
    transport.setSource (&first, 0, nullptr, 44100.0, 2);
    transport.start();

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> locks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 512);
        test::LockCounter counter;
        while (! done.load())
        {
            transport.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            transport.getCurrentPosition();
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        locks.store (counter.count());
    });

    for (int round = 0; round < 100; ++round)
    {
        // stop() returns once the audio thread has faded the playing out.
        transport.stop();
        EXPECT_FALSE (transport.isPlaying());
        transport.setSource (round % 2 == 0 ? &second : &first, 0, nullptr, round % 3 == 0 ? 0.0 : 44100.0, 2);
        EXPECT_EQ (transport.getNextReadPosition(), 0);
        transport.setPosition (1.0);
        transport.start();
        EXPECT_TRUE (transport.isPlaying());
    }
    done.store (true);
    audio.join();
    EXPECT_EQ (locks.load(), 0u);

    // Played to its end, the transport stops by itself.
    Ramp shortOne (1000);
    transport.setSource (&shortOne);
    transport.start();
    juce::AudioBuffer<float> out (2, 512);
    for (int i = 0; i < 4; ++i)
        transport.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_FALSE (transport.isPlaying());
    EXPECT_TRUE (transport.hasStreamFinished());
    transport.setSource (nullptr);
}
