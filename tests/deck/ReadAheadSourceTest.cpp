#include "deck/DeckTransport.h"
#include "deck/ReadAheadSource.h"
#include "support/AudioSynthesis.h"
#include "support/LockCounter.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include "platform/SongFormats.h"

using namespace brimza;

namespace
{
constexpr double rate = 48000.0;
constexpr int ringSamples = 32768;

// Every sample of every test source is its own index plus one (negated on
// the right channel), so silence and misplaced audio both show.
float valueAt (juce::int64 index, int channel)
{
    return channel == 0 ? (float) (index + 1) : -(float) (index + 1);
}

// A decoder whose reads hang, while `open` is false, until it is set again,
// as a slow disk or network file would.
class GatedReader : public juce::AudioFormatReader
{
public:
    explicit GatedReader (juce::int64 length) : juce::AudioFormatReader (nullptr, "gated")
    {
        sampleRate = rate;
        bitsPerSample = 32;
        lengthInSamples = length;
        numChannels = 2;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
    {
        if (! open.load())
        {
            ++waiting;
            while (! open.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            --waiting;
        }
        ++reads;
        for (int ch = 0; ch < numDest; ++ch)
            if (dest[ch] != nullptr)
                for (int i = 0; i < numSamples; ++i)
                {
                    const auto index = start + i;
                    reinterpret_cast<float*> (dest[ch])[offset + i] = index < lengthInSamples ? valueAt (index, ch) : 0.0f;
                }
        return true;
    }

    std::atomic<bool> open { true };
    std::atomic<int> waiting { 0 };
    std::atomic<int> reads { 0 };
};

juce::File writeIndexFile (const juce::String& name, int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, valueAt (i, ch));
    const auto file = test::testFolder ("read-ahead").getChildFile (name + ".wav");
    EXPECT_TRUE (test::writeWav (file, audio, rate, {}, 32));
    return file;
}

std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// A read-ahead source on a thread of its own, prepared for 48 kHz in
// 512-sample blocks.
struct Rig
{
    juce::TimeSliceThread thread { "test read-ahead" };
    std::unique_ptr<juce::AudioFormatReaderSource> reader;
    std::unique_ptr<ReadAheadSource> source;

    Rig (juce::AudioFormatReader* r, bool looping = false, const ReadAheadSource::PrerollTimes* cueStarts = nullptr,
         int cueStartSamples = 0)
    {
        thread.startThread();
        reader = std::make_unique<juce::AudioFormatReaderSource> (r, true);
        source = std::make_unique<ReadAheadSource> (reader.get(), thread, ringSamples, 2);
        source->setLooping (looping);
        if (cueStarts != nullptr)
            source->setPrerollTimes (cueStarts, rate, cueStartSamples);
        source->prepareToPlay (512, rate);
    }

    ~Rig()
    {
        source.reset();
        reader.reset();
        thread.stopThread (2000);
    }

    // Plays `count` samples in blocks of `block`, each pulled once it is
    // buffered, into one buffer.
    juce::AudioBuffer<float> play (int count, int block)
    {
        juce::AudioBuffer<float> out (2, count);
        for (int done = 0; done < count; done += block)
        {
            const int n = std::min (block, count - done);
            EXPECT_TRUE (waitFor ([&] { return source->getBufferedAhead() >= n; })) << "at " << done;
            source->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
        }
        return out;
    }
};

// Number of samples in `audio[from, from + count)` that differ from the
// source at `position` on (modulo `loopLength` when it is non-zero; past
// `fileLength` a plain source is silent).
int mismatches (const juce::AudioBuffer<float>& audio, int from, int count, juce::int64 position, juce::int64 fileLength,
                juce::int64 loopLength = 0)
{
    int wrong = 0;
    for (int i = 0; i < count; ++i)
    {
        auto index = position + i;
        if (loopLength > 0)
            index %= loopLength;
        for (int ch = 0; ch < 2; ++ch)
        {
            const float expected = index < fileLength ? valueAt (index, ch) : 0.0f;
            wrong += audio.getSample (ch, from + i) != expected ? 1 : 0;
        }
    }
    return wrong;
}
} // namespace

TEST (ReadAheadSource, TheAudioThreadNeverWaitsForADecodeStuckInTheReader)
{
    auto* gated = new GatedReader ((juce::int64) (10 * rate));
    Rig rig (gated);

    // Preparing buffered the start; now every further read hangs.
    const int prefilled = rig.source->getBufferedAhead();
    EXPECT_GE (prefilled, 12000);
    gated->open.store (false);
    ASSERT_TRUE (waitFor ([&] { return gated->waiting.load() == 1; })) << "the background never read again";

    // The audio thread plays past anything the ring can hold and then seeks,
    // while the decode stays stuck.
    constexpr int block = 512;
    const int blocks = ringSamples / block + 8;
    juce::AudioBuffer<float> played (2, blocks * block);
    juce::AudioBuffer<float> afterSeek (2, block);
    std::uint64_t locks = 0, sleeps = 0;
    std::thread audio ([&] {
        test::LockCounter counter;
        test::SleepCounter sleepCounter;
        const auto play = [&] (juce::AudioBuffer<float>& into, int start) {
            rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&into, start, block));
        };
        for (int b = 0; b < blocks; ++b)
            play (played, b * block);
        rig.source->setNextReadPosition ((juce::int64) (5 * rate));
        play (afterSeek, 0);
        locks = counter.count();
        sleeps = sleepCounter.count();
    });
    audio.join();

    EXPECT_EQ (gated->waiting.load(), 1) << "the decode was meant to stay stuck throughout";
    // A call that waited on the stuck decode would not return at all; one
    // that polled it with a time-out would have slept.
    EXPECT_EQ (sleeps, 0u);
    EXPECT_EQ (locks, 0u);

    // What was buffered plays exactly; the rest is silence, not stale audio.
    int ahead = 0;
    while (ahead < played.getNumSamples() && played.getSample (0, ahead) != 0.0f)
        ++ahead;
    EXPECT_GE (ahead, prefilled);
    EXPECT_EQ (mismatches (played, 0, ahead, 0, ahead), 0);
    EXPECT_EQ (played.getMagnitude (ahead, blocks * block - ahead), 0.0f);
    EXPECT_EQ (afterSeek.getMagnitude (0, block), 0.0f);
    // Every block short of audio is counted: the ones that ran past what was
    // buffered as dropouts, the one after the seek as a seek gap.
    EXPECT_EQ (rig.source->getDropouts(), blocks - ahead / block);
    EXPECT_EQ (rig.source->getSeekGaps(), 1);
    EXPECT_EQ (rig.source->getNextReadPosition(), (juce::int64) (5 * rate) + block);

    // Once the reader answers again the new position fills and plays exactly.
    gated->open.store (true);
    rig.source->setNextReadPosition ((juce::int64) (5 * rate));
    const auto resumed = rig.play (4096, block);
    EXPECT_EQ (mismatches (resumed, 0, 4096, (juce::int64) (5 * rate), gated->lengthInSamples), 0);
}

TEST (ReadAheadSource, PlaysTheFileSampleExactlyAcrossSeeksRingWrapsAndTheEnd)
{
    constexpr int length = 144000; // several rings long
    Rig rig (readerFor (writeIndexFile ("index", length)).release());
    EXPECT_EQ (rig.source->getTotalLength(), (juce::int64) length);
    EXPECT_FALSE (rig.source->isLooping());

    struct Case
    {
        juce::int64 seekTo; // -1: carry on from where the last case ended
        int count, block;
    };
    const Case cases[] = {
        { 0, 100000, 512 },          // from the start, through three ring wraps
        { -1, 20000, 441 },          // carrying on in blocks of another size
        { 70000, 40000, 1000 },      // a seek inside what may be buffered
        { 5, 3000, 1 },              // a seek back, single samples
        { ringSamples - 3, 600, 7 }, // straddling the ring's end
        { length - 1500, 4000, 512 } // past the end of the file: silence
    };

    juce::int64 position = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "seek " << c.seekTo << " block " << c.block);
        if (c.seekTo >= 0)
        {
            rig.source->setNextReadPosition (c.seekTo);
            position = c.seekTo;
        }
        EXPECT_EQ (rig.source->getNextReadPosition(), position);

        const auto out = rig.play (c.count, c.block);
        EXPECT_EQ (mismatches (out, 0, c.count, position, length), 0);
        position += c.count;
        EXPECT_EQ (rig.source->getNextReadPosition(), position);
    }
    // Every block was pulled once it was buffered: nothing may be missing.
    EXPECT_EQ (rig.source->getDropouts(), 0);
    EXPECT_EQ (rig.source->getSeekGaps(), 0);
}

// Where the block at hand came from: the file position of its first sample,
// or -1 when the block is not one exact run of the file (or silent).
juce::int64 blockPosition (const juce::AudioBuffer<float>& block, juce::int64 fileLength)
{
    const auto position = (juce::int64) block.getSample (0, 0) - 1;
    if (position < 0 || mismatches (block, 0, block.getNumSamples(), position, fileLength) > 0)
        return -1;
    return position;
}

TEST (ReadAheadSource, ASeekOutsideTheBufferedAudioPlaysOnUntilItsTargetIsReadyNeverASilentBlock)
{
    constexpr int length = 480000, block = 512;
    Rig rig (readerFor (writeIndexFile ("hand-over", length)).release());
    rig.play (48000, block);

    struct Case
    {
        const char* name;
        juce::int64 target;
    };
    const Case cases[] = {
        { "far back, as a cue jump", 1000 },
        { "far ahead", 300000 },
        { "the same cue again", 1000 },
        { "inside the ring, just ahead", -2000 }, // negative: that far ahead of the play position
    };

    juce::int64 position = 48000;
    juce::AudioBuffer<float> out (2, block);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = c.target >= 0 ? c.target : position - c.target;
        // As while playing steadily, the ring is well ahead of the play position.
        ASSERT_TRUE (waitFor ([&] { return rig.source->getBufferedAhead() >= 16 * block; }));
        rig.source->setNextReadPosition (target);

        // Pulled at once, as the audio thread does in the block that seeks:
        // every block is the file's own audio, played on from where it was
        // until the target is buffered, then from as far past the target.
        int heldBlocks = 0;
        for (;;)
        {
            rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
            const auto at = blockPosition (out, length);
            ASSERT_GE (at, 0) << "block " << heldBlocks << " is not the file's audio";
            if (at == target + (juce::int64) heldBlocks * block)
                break;
            ASSERT_EQ (at, position) << "block " << heldBlocks << " neither played on nor landed";
            position += block;
            ASSERT_LT (++heldBlocks, ReadAheadSource::maxSeekWaitSamples / block);
            // A background starved by a busy machine must not make the seek
            // land short: before the wait runs out, the next pull waits for
            // the target instead of pacing like a device.
            if (heldBlocks + 2 >= ReadAheadSource::maxSeekWaitSamples / block)
                ASSERT_TRUE (waitFor ([&] { return rig.source->getBufferedAhead() >= block; }));
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        position = target + (juce::int64) (heldBlocks + 1) * block;
        EXPECT_EQ (rig.source->getNextReadPosition(), position);

        // The ring takes over from the landing without a gap.
        const auto after = rig.play (48000, block);
        EXPECT_EQ (mismatches (after, 0, 48000, position, length), 0);
        position += 48000;
    }
    EXPECT_EQ (rig.source->getSeekGaps(), 0);
    EXPECT_EQ (rig.source->getDropouts(), 0);
}

TEST (ReadAheadSource, AStartingTransportNeverPlaysOnFromWhereItPaused)
{
    constexpr int length = 480000, block = 512;
    Rig rig (readerFor (writeIndexFile ("paused", length)).release());
    DeckTransport transport;
    transport.prepareToPlay (block, rate);
    transport.setSource (rig.source.get());
    transport.start();

    juce::AudioBuffer<float> out (2, block);
    const auto pull = [&] { transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block)); };
    for (int b = 0; b < 40; ++b)
    {
        ASSERT_TRUE (waitFor ([&] { return rig.source->getBufferedAhead() >= 8 * block; }));
        pull();
    }
    ASSERT_EQ (blockPosition (out, length), 39 * block);

    // Paused, then a jump far away that starts it: the first block is the
    // target's audio or silence, never the place it paused at.
    transport.stopFromAudioThread();
    pull();
    transport.setPosition (300000 / rate);
    transport.start();
    pull();
    const auto first = blockPosition (out, length);
    EXPECT_TRUE (out.getMagnitude (0, block) == 0.0f || first == 300000) << first;

    ASSERT_TRUE (waitFor ([&] { return rig.source->getBufferedAhead() >= block; }));
    pull();
    EXPECT_EQ (blockPosition (out, length), 300000 + block);
    transport.setSource (nullptr);
}

TEST (ReadAheadSource, ASeekWhoseTargetNeverArrivesPlaysOnForABoundedTimeThenLands)
{
    auto* gated = new GatedReader ((juce::int64) (10 * rate));
    Rig rig (gated);
    const int prefilled = rig.source->getBufferedAhead();
    ASSERT_GT (prefilled, ReadAheadSource::maxSeekWaitSamples + 1024);
    gated->open.store (false);
    ASSERT_TRUE (waitFor ([&] { return gated->waiting.load() == 1; }));

    constexpr int block = 512;
    constexpr int held = ReadAheadSource::maxSeekWaitSamples / block;
    rig.source->setNextReadPosition ((juce::int64) (5 * rate));
    juce::AudioBuffer<float> out (2, (held + 1) * block);
    for (int b = 0; b <= held; ++b)
        rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, b * block, block));

    EXPECT_EQ (mismatches (out, 0, held * block, 0, gated->lengthInSamples), 0) << "played on from the start";
    EXPECT_EQ (out.getMagnitude (held * block, block), 0.0f) << "then landed, with nothing to play";
    EXPECT_EQ (rig.source->getSeekGaps(), 1);
    EXPECT_EQ (rig.source->getDropouts(), 0);
    EXPECT_EQ (rig.source->getNextReadPosition(), (juce::int64) (5 * rate) + (held + 1) * block);
    gated->open.store (true);
}

TEST (ReadAheadSource, LoopingWrapsTheContentAndThePosition)
{
    constexpr int length = 3000; // far shorter than the ring
    Rig rig (readerFor (writeIndexFile ("loop", length)).release(), true);
    EXPECT_TRUE (rig.source->isLooping());

    rig.source->setNextReadPosition (2500);
    const auto out = rig.play (8000, 512);
    EXPECT_EQ (mismatches (out, 0, 8000, 2500, length, length), 0);
    EXPECT_EQ (rig.source->getNextReadPosition(), (2500 + 8000) % length);
}

TEST (ReadAheadSource, ReleasingStopsAllReadsSoTheReaderMayGo)
{
    auto* gated = new GatedReader ((juce::int64) (10 * rate));
    Rig rig (gated);
    EXPECT_EQ (rig.thread.getNumClients(), 1);

    rig.source->releaseResources();
    EXPECT_EQ (rig.thread.getNumClients(), 0);
    const int readsAtRelease = gated->reads.load();
    rig.source->setNextReadPosition (100000);
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (gated->reads.load(), readsAtRelease);

    // Released, it plays silence; prepared again, it buffers again.
    juce::AudioBuffer<float> out (2, 512);
    rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);

    rig.source->setNextReadPosition (0);
    rig.source->prepareToPlay (512, rate);
    const auto again = rig.play (2048, 512);
    EXPECT_EQ (mismatches (again, 0, 2048, 0, gated->lengthInSamples), 0);
}

// The audio thread plays on while another thread seeks it around and the
// background refills: every block must hold either silence or the file's own
// samples from one position on (never a mix of old and new ring content),
// and a block pulled once its audio is buffered must never come out short.
TEST (ReadAheadSource, SeeksFromAnotherThreadNeverTearABlockAndPlayingOnNeverDropsOut)
{
    constexpr int length = 480000;
    Rig rig (readerFor (writeIndexFile ("torn", length)).release());

    std::atomic<bool> done { false };
    std::thread seeker ([&] {
        juce::Random random (7);
        while (! done.load())
        {
            rig.source->setNextReadPosition (random.nextInt (length - 20000));
            std::this_thread::sleep_for (std::chrono::microseconds (3000 + random.nextInt (12000)));
        }
    });

    constexpr int block = 256;
    juce::AudioBuffer<float> out (2, block);
    // Runs until a thousand blocks held audio, however many came out silent
    // while a busy machine's background fell behind.
    int torn = 0, silent = 0, played = 0;
    for (int b = 0; played < 1000 && b < 400000; ++b)
    {
        rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
        // The first sample that is not silence names the block's position.
        int first = 0;
        while (first < block && out.getSample (0, first) == 0.0f)
            ++first;
        if (first == block)
        {
            ++silent;
            std::this_thread::sleep_for (std::chrono::microseconds (250));
            continue;
        }
        ++played;
        const auto start = (juce::int64) out.getSample (0, first) - 1 - first;
        int end = first;
        while (end < block && out.getSample (0, end) != 0.0f)
            ++end;
        bool audioAfterGap = false; // what is buffered is one stretch
        for (int i = end; i < block; ++i)
            audioAfterGap = audioAfterGap || out.getSample (0, i) != 0.0f;
        torn += (audioAfterGap || mismatches (out, first, end - first, start + first, length) > 0) ? 1 : 0;
        std::this_thread::sleep_for (std::chrono::microseconds (250));
    }
    done.store (true);
    seeker.join();

    EXPECT_EQ (torn, 0);
    EXPECT_GE (played, 1000) << silent << " silent blocks";

    // Without seeks, paced as play() paces it, nothing may go missing.
    const int dropoutsBefore = rig.source->getDropouts();
    rig.source->setNextReadPosition (1000);
    const auto steady = rig.play (96000, 512);
    EXPECT_EQ (mismatches (steady, 0, 96000, 1000, length), 0);
    EXPECT_EQ (rig.source->getDropouts(), dropoutsBefore);
}

TEST (ReadAheadSource, AJumpToAKeptCueStartLandsOnItsExactSampleEvenWhileTheDecoderIsStuck)
{
    auto* gated = new GatedReader ((juce::int64) (10 * rate));
    ReadAheadSource::PrerollTimes cueStarts;
    constexpr int slot = 8192, block = 512;
    cueStarts.seconds[3].store (6.0);
    cueStarts.seconds[7].store (0.9);
    Rig rig (gated, false, &cueStarts, slot);
    ASSERT_TRUE (waitFor ([&] { return rig.source->isPrerolled (6.0, block) && rig.source->isPrerolled (0.9, block); }));

    // From here on every decode hangs: the jumps have only what was kept.
    gated->open.store (false);

    struct Case
    {
        const char* name;
        juce::int64 target;
    };
    const Case cases[] = {
        { "a cue far past the ring", (juce::int64) (6.0 * rate) + 3 },
        { "a cue near the start", (juce::int64) (0.9 * rate) },
        { "rounded a little before the cue", (juce::int64) (6.0 * rate) - 2 },
    };
    int jumps = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.source->setNextReadPosition (c.target);
        juce::AudioBuffer<float> out (2, 8 * block);
        for (int b = 0; b < 8; ++b)
            rig.source->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, b * block, block));
        ++jumps;
        EXPECT_EQ (mismatches (out, 0, 8 * block, c.target, gated->lengthInSamples), 0);
        EXPECT_EQ (rig.source->getPrerolledSeeks(), jumps);
        EXPECT_EQ (rig.source->getSeekGaps(), 0);
    }
    EXPECT_TRUE (waitFor ([&] { return gated->waiting.load() == 1; })) << "the ring's refill was meant to hang";
    gated->open.store (true);

    // Once the decoder answers, the ring goes on where the kept start ends.
    const auto target = (juce::int64) (0.9 * rate);
    rig.source->setNextReadPosition (target);
    const auto played = rig.play (3 * slot, block);
    EXPECT_EQ (mismatches (played, 0, 3 * slot, target, gated->lengthInSamples), 0);
    EXPECT_EQ (rig.source->getDropouts(), 0);
}
