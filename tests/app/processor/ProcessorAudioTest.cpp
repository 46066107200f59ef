#include "engine/OutputStage.h"
#include "platform/DataFolders.h"
#include "support/AllocationCounter.h"
#include "support/EngineFixture.h"
#include "support/FakeInsert.h"
#include "support/ProcessorFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::File songFile (const juce::String& name, double seconds = 20.0)
{
    DrumPattern pattern;
    pattern.bpm = 120.0;
    pattern.seconds = seconds;
    pattern.sampleRate = rate;
    const auto file = testFolder ("processor-audio").getChildFile (name + ".wav");
    writeWav (file, synthesiseDrums (pattern), rate);
    return file;
}

juce::AudioBuffer<float> process (BrimzaPlugKORVANEAudioProcessor& p, const juce::AudioBuffer<float>& input)
{
    auto buffer = input;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}
} // namespace

TEST (ProcessorAudio, PrepareSizesTheDeckForTheDevice)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    EXPECT_EQ (p->deck.recordBuffer.getNumChannels(), 2);
    EXPECT_EQ (p->deck.recordBuffer.getNumSamples(), 288000);
    EXPECT_GE (p->deck.renderBuffer.getNumSamples(), block);
    for (const auto& window : p->deck.scratchBuffers)
    {
        EXPECT_EQ (window.getNumChannels(), 2);
        EXPECT_EQ (window.getNumSamples(), 768000);
    }
    EXPECT_TRUE (p->engine.deckAvailable.load());
    EXPECT_TRUE (p->sketchEngine.stopAllRequest.load());

    p->releaseResources();
    p->prepareToPlay (44100.0, 256);
    EXPECT_EQ (p->deck.recordBuffer.getNumSamples(), 264600);
}

TEST (ProcessorAudio, PrepareReloadsRecordedTagsIntoEmptyPlayersOnly)
{
    const auto folder = brimza::folders::recordedTagsDirectory();
    ASSERT_TRUE (folder.createDirectory());
    const auto tag1 = folder.getChildFile ("Beta1_Tag_1.wav");
    const auto tag2 = folder.getChildFile ("Beta1_Tag_2.wav");
    ASSERT_TRUE (writeWav (tag2, makeSine (4800, 440.0, 0.3f), rate));

    // Opened in the background.
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    ASSERT_TRUE (waitForDeckLoads (*p));
    EXPECT_TRUE (p->deck.tags[0].readerSource == nullptr);
    ASSERT_TRUE (p->deck.tags[1].readerSource != nullptr);
    EXPECT_EQ (p->deck.tags[1].path.load(), tag2.getFullPathName());

    // A tag recorded now appears as a file; the player that already holds a
    // tag keeps it on the next device start.
    const auto other = testFolder ("processor-audio").getChildFile ("other.wav");
    ASSERT_TRUE (writeWav (other, makeSine (4800, 220.0, 0.3f), rate));
    ASSERT_TRUE (p->deck.loadTag (1, other));
    ASSERT_TRUE (writeWav (tag1, makeSine (4800, 330.0, 0.3f), rate));
    p->releaseResources();
    p->prepareToPlay (rate, block);
    ASSERT_TRUE (waitForDeckLoads (*p));
    EXPECT_EQ (p->deck.tags[0].path.load(), tag1.getFullPathName());
    EXPECT_EQ (p->deck.tags[1].path.load(), other.getFullPathName());

    tag1.deleteFile();
    tag2.deleteFile();
}

TEST (ProcessorAudio, TheLoadedSongsTempoWinsOverTheHostAndIsClamped)
{
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (90.0);
            return info;
        }
    } head;

    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    p->setPlayHead (&head);
    const auto silence = makeSilence (block);

    process (*p, silence);
    EXPECT_EQ (p->currentTempo.load(), 90.0);

    ASSERT_TRUE (p->deck.loadSong (songFile ("tempo", 4.0)));
    for (auto [song, expected] : { std::pair { 128.0, 128.0 }, { 0.0, 40.0 }, { 300.0, 240.0 } })
    {
        p->deck.song.bpm.store (song);
        process (*p, silence);
        EXPECT_EQ (p->currentTempo.load(), expected) << song;
        EXPECT_EQ (p->engine.bpm.load(), expected) << song;
    }
    p->setPlayHead (nullptr);
}

TEST (ProcessorAudio, LinkControlAndSketchModeSilenceTheBlockWhileTheDeckPassesInput)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    const auto tone = makeSine (block, 440.0, 0.3f);

    // The deck starts in input mode: the live input goes through the engine.
    for (int b = 0; b < 20; ++b)
        process (*p, tone);
    EXPECT_GT (peakOf (process (*p, tone)), 0.05f);

    p->linkRemoteActive.store (true);
    EXPECT_EQ (peakOf (process (*p, tone)), 0.0f);
    p->linkRemoteActive.store (false);

    p->appMode.store (1);
    EXPECT_EQ (peakOf (process (*p, tone)), 0.0f);
    p->appMode.store (0);
    EXPECT_GT (peakOf (process (*p, tone)), 0.05f);
}

TEST (ProcessorAudio, OutputStageRunsWhenABusMixedItsReturn)
{
    auto p = makeStandaloneProcessor();
    // An insert whose output is not a number: only the output stage can clean it up.
    installInsert (p->fxRack, 0, 0, std::make_shared<FakeInsert> (4.0f, std::numeric_limits<float>::quiet_NaN()));
    p->prepareToPlay (rate, block);
    p->performanceState.fxActive[0].store (true);

    const auto tone = makeSine (block, 440.0, 0.6f);
    for (int b = 0; b < 4; ++b)
    {
        const auto out = process (*p, tone);
        EXPECT_TRUE (allFinite (out));
        EXPECT_LE (peakOf (out), brimza::output::peakCeiling + 1e-6f);
    }
}

TEST (ProcessorAudio, AFiredSongStartMakesTheDeckJumpAndPlayInTheNextBlock)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    ASSERT_TRUE (p->deck.loadSong (songFile ("queued", 4.0)));
    const auto silence = makeSilence (block);

    p->pendingSongTrigger.store (9.5); // beyond the song's end
    process (*p, silence);
    EXPECT_EQ (p->pendingSongTrigger.load(), -1.0);
    EXPECT_FALSE (p->deck.song.transport.isPlaying());

    p->pendingSongTrigger.store (1.5);
    process (*p, silence);
    process (*p, silence);
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    EXPECT_NEAR (p->deck.song.transport.getCurrentPosition(), 1.5, 0.05);
}

TEST (ProcessorAudio, ActivityLevelFollowsSlotsRollAndAutoLoop)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    const auto silence = makeSilence (block);

    process (*p, silence);
    EXPECT_EQ (p->deck.activityLevel.load(), 0.0f);

    p->performanceState.fxActive[3].store (true);
    process (*p, silence);
    EXPECT_FLOAT_EQ (p->deck.activityLevel.load(), 0.55f);
}

TEST (ProcessorAudio, SteadyStateBlocksWithSongSlotsBusAndGestureAllocateNothing)
{
    auto p = makeStandaloneProcessor();
    installInsert (p->fxRack, 0, 0, std::make_shared<FakeInsert> (0.8f, 0.0f));
    p->prepareToPlay (rate, block);

    ASSERT_TRUE (p->deck.loadSong (songFile ("steady")));
    p->deck.inputMode.store (0);
    p->deck.pitchPercent.store (3.0f); // through the pitch resampler
    p->deck.togglePlay();
    for (int m = 0; m < 4; ++m)
        p->performanceState.fxActive[(size_t) m].store (true);
    p->engine.startGesture (3, 64.0f);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto runBlock = [&] {
        buffer.clear();
        p->processBlock (buffer, midi);
    };

    // Warm up: the read-ahead fills, ramps settle, first-use paths run.
    for (int b = 0; b < 50; ++b)
    {
        runBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ASSERT_GE (p->engine.activeGesture.load(), 0);

    AllocationCounter counter;
    float peak = 0.0f;
    for (int b = 0; b < 300; ++b)
    {
        runBlock();
        peak = juce::jmax (peak, peakOf (buffer));
        if (b % 8 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_GT (peak, 0.01f); // the song was heard
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    EXPECT_GE (p->engine.activeGesture.load(), 0);
}
