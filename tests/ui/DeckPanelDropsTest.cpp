// The deck panel's refresh and its two drops: triggering, recording and the
// hand-over of a recording to disk and deck, and clearing.
#include "ui/DeckPanel.h"

#include "support/DeckFixture.h"
#include "support/DeckPanelFixture.h"
#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

namespace brimza::test
{
namespace
{
constexpr int rate = (int) DeckRenderFixture::rate;

struct Take
{
    int channels = 0, bits = 0, length = 0;
    double sampleRate = 0.0;
    float peak = 0.0f;
};

Take readTake (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    Take take { (int) reader->numChannels, (int) reader->bitsPerSample, (int) reader->lengthInSamples, reader->sampleRate };
    juce::AudioBuffer<float> audio ((int) reader->numChannels, take.length);
    reader->read (&audio, 0, take.length, 0, true, true);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        take.peak = std::max (take.peak, audio.getMagnitude (ch, 0, take.length));
    return take;
}

juce::String tagName (StandaloneDeck& deck, int tag)
{
    const juce::ScopedLock sl (deck.lock);
    return deck.tags[(size_t) tag].name;
}

// Records `blocks` blocks of 512 samples of constant input into `drop`, ending
// the take with a second press unless it has ended itself.
void recordTake (DeckPanelFixture& f, int drop, float input, int blocks)
{
    click (f.panel.dropRecordButtons[(size_t) drop]);
    for (int b = 0; b < blocks; ++b)
        f.render (input);
    if (f.deck.recording.load())
        click (f.panel.dropRecordButtons[(size_t) drop]);
}
} // namespace

TEST (DeckPanelDrops, RefreshShowsTheDeck)
{
    DeckPanelFixture f;
    auto& p = f.panel;
    auto& d = f.deck;

    // Runs by itself every 66 ms.
    d.inputMode = 1;
    EXPECT_TRUE (waitUntil ([&] { return p.modeButton.getButtonText() == "MODE: INPUT"; }, 20000));

    // STEM SPLIT: the owner's caption; enabled with a song unless the owner says no.
    p.getStemButtonText = [] { return juce::String ("STEM 40%"); };
    bool canSplit = true;
    p.canSplitStems = [&] { return canSplit; };
    p.timerCallback();
    EXPECT_EQ (p.stemSplitButton.getButtonText(), "STEM 40%");
    EXPECT_FALSE (p.stemSplitButton.isEnabled()) << "no song";
    f.loadSong (DeckRenderFixture::constantFile ("refresh song", 0.1f, 2.0));
    p.timerCallback();
    EXPECT_TRUE (p.stemSplitButton.isEnabled());
    canSplit = false;
    p.timerCallback();
    EXPECT_FALSE (p.stemSplitButton.isEnabled());

    // Sample LCDs show the active bank's names.
    d.loadSample (2, DeckRenderFixture::constantFile ("Snare Roll", 0.1f, 0.5));
    p.timerCallback();
    EXPECT_EQ (p.sampleLcdButtons[2].getButtonText(), "Snare Roll");
    EXPECT_EQ (p.sampleLcdButtons[1].getButtonText(), "LOAD 2");

    // TRIM shows IN and OUT once OUT lies after IN.
    struct Trim
    {
        double in, out;
        const char* caption;
    };
    for (const auto t : { Trim { 0.0, -1.0, "TRIM" }, Trim { 2.0, 3.5, "TRIM 2-3.5" }, Trim { 3.0, 2.0, "TRIM" },
                          Trim { 1.0 / 3.0, 12.0, "TRIM 0.333333-12" } })
    {
        d.tagTrimStart[1] = t.in;
        d.tagTrimEnd[1] = t.out;
        p.timerCallback();
        EXPECT_EQ (p.dropTrimButtons[1].getButtonText(), t.caption);
    }
}

TEST (DeckPanelDrops, DropButtonFollowsItsFile)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    auto& drop = f.panel.dropTriggerButtons[0];
    const auto file = DeckRenderFixture::constantFile ("Air Horn", 0.5f, 3.0);
    // A recorded take's file is named after its slot, not by the performer.
    const auto take = DeckRenderFixture::constantFile ("Beta1_Tag_2", 0.5f, 3.0);

    struct State
    {
        const char* what;
        std::function<void()> set;
        juce::String caption;
        bool enabled;
        juce::uint32 face, text;
    };
    const State states[] {
        { "empty", [] {}, "DROP 1", false, 0xff14181d, 0xff65717d },
        { "recorded take", [&] { ASSERT_TRUE (d.loadTag (0, take)); }, "DROP 1", true, 0xff123f31, 0xff64ff9b },
        { "loaded", [&] { ASSERT_TRUE (d.loadTag (0, file)); }, "DROP 1: Air Horn", true, 0xff123f31, 0xff64ff9b },
        { "start pending", [&] { d.tagStartDelay[0] = 100; }, "DROP 1: Air Horn", true, 0xff0d5f35, 0xffb8ffd0 },
        { "nameless", [&] { d.tagStartDelay[0] = -1; d.tags[0].name = {}; }, "LOAD TAG 1", true, 0xff123f31, 0xff64ff9b },
        { "file gone", [&] { file.deleteFile(); }, "DROP 1", false, 0xff14181d, 0xff65717d },
    };
    for (const auto& s : states)
    {
        s.set();
        f.panel.timerCallback();
        EXPECT_EQ (drop.getButtonText(), s.caption) << s.what;
        EXPECT_EQ (drop.isEnabled(), s.enabled) << s.what;
        EXPECT_EQ (drop.findColour (juce::TextButton::buttonColourId).getARGB(), s.face) << s.what;
        EXPECT_EQ (drop.findColour (juce::TextButton::textColourOffId).getARGB(), s.text) << s.what;
    }

    // A drop whose file has gone does nothing, not even announce a start.
    int starts = 0;
    f.panel.onDeckStart = [&] { ++starts; };
    drop.onClick();
    EXPECT_EQ (starts, 0);
    EXPECT_EQ (d.tagStartDelay[0].load(), -1);
}

TEST (DeckPanelDrops, TriggerPlaysTheTrimmedPartAtMostFifteenSeconds)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    ASSERT_TRUE (d.loadTag (1, DeckRenderFixture::constantFile ("twenty", 0.5f, 20.0)));
    // A song with quantise keeps the tag's transport for the audio thread to
    // start, so every case starts from rest.
    f.loadSong (DeckRenderFixture::constantFile ("grid song", 0.1f, 8.0));
    d.quantizeIndex = 8;

    struct Case
    {
        double in, out;
        double start, seconds;
    };
    const Case cases[] {
        { 0.0, -1.0, 0.0, 15.0 },  // automatic OUT: 15 s
        { 10.0, -1.0, 10.0, 10.0 }, // the rest of the file
        { 2.0, 3.5, 2.0, 1.5 },
        { 5.0, 2.0, 5.0, 15.0 },   // OUT before IN counts as automatic
        { -3.0, 4.0, 0.0, 4.0 },   // IN below 0 starts at 0
        { 2.0, 30.0, 2.0, 15.0 },  // OUT past the file and the limit
        { 25.0, -1.0, 20.0, 0.0 }, // IN past the end: one sample
    };
    for (const auto& c : cases)
    {
        d.tagTrimStart[1] = c.in;
        d.tagTrimEnd[1] = c.out;
        click (f.panel.dropTriggerButtons[1]);
        EXPECT_NEAR (d.tags[1].transport.getCurrentPosition(), c.start, 1e-4) << c.in << ".." << c.out;
        EXPECT_EQ (d.tagRemaining[1].load(), std::max (juce::roundToInt (c.seconds * rate), 1)) << c.in << ".." << c.out;
        EXPECT_FALSE (d.tags[1].transport.isPlaying());
    }
}

TEST (DeckPanelDrops, TriggerWaitsForTheNextGridPoint)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    const auto stab = DeckRenderFixture::constantFile ("stab", 0.5f, 2.0);
    ASSERT_TRUE (d.loadTag (0, stab));
    ASSERT_TRUE (d.loadTag (1, stab));

    // Without a song the drop starts at once.
    int starts = 0;
    f.panel.onDeckStart = [&] { ++starts; };
    d.quantizeIndex = 8;
    click (f.panel.dropTriggerButtons[1]);
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (d.tagStartDelay[1].load(), 0);
    EXPECT_TRUE (d.tags[1].transport.isPlaying());
    f.render(); // the audio block takes the start and ends the wait
    EXPECT_EQ (d.tagStartDelay[1].load(), -1);

    f.loadSong (DeckRenderFixture::constantFile ("grid song", 0.1f, 8.0));
    d.song.bpm = 120.0;

    struct Case
    {
        int quantize;
        double position, offset;
        int delay;
    };
    const Case cases[] {
        { 8, 1.0, 0.0, rate },            // 1 BAR at 120 BPM: next bar at 2 s
        { 8, 2.0, 0.0, 0 },               // on the bar: starts with the next block
        { 8, 1.0, 0.25, rate * 5 / 4 },   // the grid starts at the beat offset
        { 4, 1.1, 0.0, rate * 2 / 5 },    // 1/4: every half second
    };
    for (const auto& c : cases)
    {
        d.quantizeIndex = c.quantize;
        d.song.beatOffset = c.offset;
        d.song.transport.setPosition (c.position);
        d.tagStartDelay[0] = -1;
        click (f.panel.dropTriggerButtons[0]);
        EXPECT_EQ (d.tagStartDelay[0].load(), c.delay) << c.quantize << " at " << c.position;
    }

    // The audio block counts the delay down and starts the drop on time.
    d.quantizeIndex = 8;
    d.song.beatOffset = 0.0;
    d.song.transport.setPosition (1.0);
    click (f.panel.dropTriggerButtons[0]);
    ASSERT_FALSE (d.tags[0].transport.isPlaying());
    for (int b = 0; b < 93; ++b)
        f.render();
    EXPECT_FALSE (d.tags[0].transport.isPlaying()) << "47616 of 48000 samples waited";
    f.render();
    f.render();
    EXPECT_TRUE (d.tags[0].transport.isPlaying());
}

//==============================================================================
TEST (DeckPanelDrops, RecordedTakesAreNormalisedWrittenAndLoaded)
{
    struct Case
    {
        const char* what;
        int drop;
        float input;
        int blocks;
        int length;
        float peak;
    };
    const Case cases[] {
        { "ended early by a second press", 0, 0.5f, 100, 51200, 0.98f },
        { "silent take written unscaled", 1, 0.0f, 10, 5120, 0.0f },
        { "near-silent take written unscaled", 0, 1.0e-7f, 10, 5120, 0.0f },
        { "ends itself after six seconds", 1, 0.25f, 570, 6 * rate, 0.98f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckPanelFixture f;
        std::vector<int> recorded;
        f.panel.onDropRecorded = [&] (int drop) { recorded.push_back (drop); };

        recordTake (f, c.drop, c.input, c.blocks);
        EXPECT_FALSE (f.deck.recording.load());
        f.panel.timerCallback();
        // Written at once; in the drop once it has opened in the background.
        EXPECT_EQ (f.deck.recordSlot.load(), -1);
        EXPECT_EQ (f.deck.recordWritePos.load(), 0);
        ASSERT_TRUE (waitUntil ([&] { return ! f.deck.hasPendingLoads(); }));

        const auto file = DeckPanel::recordedDropFile (c.drop);
        EXPECT_EQ (file.getFileName(), "Beta1_Tag_" + juce::String (c.drop + 1) + ".wav");
        EXPECT_EQ (file.getParentDirectory().getFileName(), "Recorded Tags");
        const auto take = readTake (file);
        EXPECT_EQ (take.length, c.length);
        EXPECT_EQ (take.channels, 2);
        EXPECT_EQ (take.bits, 24);
        EXPECT_EQ (take.sampleRate, DeckRenderFixture::rate);
        EXPECT_NEAR (take.peak, c.peak, 1.0e-5f);

        EXPECT_EQ (tagName (f.deck, c.drop), "Beta1_Tag_" + juce::String (c.drop + 1));
        EXPECT_EQ (recorded, std::vector<int> { c.drop });
        EXPECT_EQ (f.deck.lastRecordedSlot.load(), -1) << "taken by the hook";
        EXPECT_EQ (f.deck.recordSlot.load(), -1);
        EXPECT_EQ (f.deck.recordWritePos.load(), 0);

        f.panel.timerCallback();
        EXPECT_EQ (recorded.size(), 1u) << "a take is handed over once";
    }
}

TEST (DeckPanelDrops, TheTimerHandsATakeOverAndANewTakeReplacesTheFile)
{
    DeckPanelFixture f;
    auto& d = f.deck;

    click (f.panel.dropRecordButtons[0]);
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.dropRecordButtons[0].getButtonText(), "STOP");
    EXPECT_EQ (f.panel.dropRecordButtons[1].getButtonText(), "REC 6S");
    for (int b = 0; b < 50; ++b)
        f.render (0.3f);
    click (f.panel.dropRecordButtons[0]);

    const auto file = DeckPanel::recordedDropFile (0);
    ASSERT_TRUE (waitUntil ([&] { return d.tags[0].readerSource != nullptr; }, 20000));
    EXPECT_EQ (readTake (file).length, 50 * 512);
    EXPECT_EQ (d.lastRecordedSlot.load(), 0) << "no owner took it";
    EXPECT_EQ (f.panel.dropRecordButtons[0].getButtonText(), "REC 6S");

    // A second take replaces the file the tag is playing from.
    recordTake (f, 0, 0.3f, 20);
    f.panel.timerCallback();
    EXPECT_EQ (readTake (file).length, 20 * 512);
    ASSERT_TRUE (waitUntil ([&] { return ! d.hasPendingLoads(); }));
    EXPECT_NEAR (d.tags[0].transport.getLengthInSeconds(), 20.0 * 512 / rate, 1e-6);
}

TEST (DeckPanelDrops, RecordingAnotherDropDiscardsTheRunningTake)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    click (f.panel.dropRecordButtons[0]);
    for (int b = 0; b < 10; ++b)
        f.render (0.5f);

    click (f.panel.dropRecordButtons[1]);
    EXPECT_TRUE (d.recording.load());
    EXPECT_EQ (d.recordSlot.load(), 1);
    EXPECT_EQ (d.recordWritePos.load(), 0);
    EXPECT_EQ (d.recordDoneSlot.load(), -1);
    EXPECT_EQ (d.recordBuffer.getMagnitude (0, 0, 5120), 0.0f) << "the old take is wiped";

    f.panel.timerCallback();
    EXPECT_FALSE (DeckPanel::recordedDropFile (0).exists());
    EXPECT_EQ (f.panel.dropRecordButtons[0].getButtonText(), "REC 6S");
    EXPECT_EQ (f.panel.dropRecordButtons[1].getButtonText(), "STOP");
}

TEST (DeckPanelDrops, NothingIsRecordedBeforeTheDeckIsPrepared)
{
    StandaloneDeck deck;
    DeckPanel panel (deck);
    click (panel.dropRecordButtons[0]);
    EXPECT_FALSE (deck.recording.load());
    EXPECT_EQ (deck.recordSlot.load(), -1);
}

TEST (DeckPanelDrops, AFailedWriteDropsTheTakeQuietly)
{
    DeckPanelFixture f;
    // A plain file where the folder should be: the folder cannot be made.
    const auto folder = DeckPanel::recordedDropFile (0).getParentDirectory();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("in the way"));

    int recorded = 0;
    f.panel.onDropRecorded = [&] (int) { ++recorded; };
    recordTake (f, 0, 0.5f, 10);
    f.panel.timerCallback();

    EXPECT_EQ (f.deck.tags[0].readerSource, nullptr);
    EXPECT_EQ (recorded, 0);
    EXPECT_EQ (f.deck.lastRecordedSlot.load(), -1);
    EXPECT_EQ (f.deck.recordSlot.load(), -1);
    EXPECT_EQ (f.deck.recordWritePos.load(), 0);
    EXPECT_TRUE (folder.existsAsFile());
}

//==============================================================================
TEST (DeckPanelDrops, ClearStopsABusyDropThenClearsIt)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    recordTake (f, 1, 0.5f, 600); // six seconds: it plays on while the test looks
    f.panel.timerCallback();
    ASSERT_TRUE (waitUntil ([&] { return ! d.hasPendingLoads(); }));
    f.panel.timerCallback(); // the refresh that enables its pad
    const auto recordedFile = DeckPanel::recordedDropFile (1);
    ASSERT_TRUE (recordedFile.existsAsFile());
    d.tagTrimStart[1] = 0.1;
    d.tagTrimEnd[1] = 5.0;

    TransportPump pump (d);
    click (f.panel.dropTriggerButtons[1]);
    ASSERT_TRUE (d.tags[1].transport.isPlaying());

    // First "C": the playing drop only stops and rewinds.
    click (f.panel.dropClearButtons[1]);
    EXPECT_FALSE (d.tags[1].transport.isPlaying());
    EXPECT_EQ (d.tags[1].transport.getNextReadPosition(), 0);
    EXPECT_EQ (d.tagRemaining[1].load(), 0);
    EXPECT_EQ (d.tagStartDelay[1].load(), -1);
    EXPECT_NE (d.tags[1].readerSource, nullptr);
    EXPECT_TRUE (recordedFile.existsAsFile());

    // A pending start counts as busy too.
    d.tagStartDelay[1] = 4800;
    click (f.panel.dropClearButtons[1]);
    EXPECT_EQ (d.tagStartDelay[1].load(), -1);
    EXPECT_NE (d.tags[1].readerSource, nullptr);

    // Second "C" on the idle drop: emptied, its recording deleted, trims reset.
    click (f.panel.dropClearButtons[1]);
    EXPECT_EQ (d.tags[1].readerSource, nullptr);
    EXPECT_EQ (tagName (d, 1), "");
    EXPECT_FALSE (recordedFile.exists());
    EXPECT_EQ (d.tagTrimStart[1].load(), 0.0);
    EXPECT_EQ (d.tagTrimEnd[1].load(), -1.0);
    EXPECT_EQ (*std::max_element (d.tagOverviews[1].begin(), d.tagOverviews[1].end()), 0.0f);
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.dropTriggerButtons[1].getButtonText(), "DROP 2");
    EXPECT_FALSE (f.panel.dropTriggerButtons[1].isEnabled());
}

TEST (DeckPanelDrops, ClearKeepsImportedFilesAndEndsARecording)
{
    DeckPanelFixture f;
    auto& d = f.deck;
    const auto imported = DeckRenderFixture::constantFile ("imported drop", 0.5f, 1.0);
    ASSERT_TRUE (d.loadTag (0, imported));

    click (f.panel.dropRecordButtons[1]);
    for (int b = 0; b < 5; ++b)
        f.render (0.5f);

    click (f.panel.dropClearButtons[0]);
    EXPECT_EQ (d.tags[0].readerSource, nullptr);
    EXPECT_TRUE (imported.existsAsFile()) << "only recorded drops are deleted";
    EXPECT_FALSE (d.recording.load()) << "clearing ends any recording";
    EXPECT_EQ (d.recordSlot.load(), -1);
    EXPECT_EQ (d.recordDoneSlot.load(), -1);
    f.panel.timerCallback();
    EXPECT_FALSE (DeckPanel::recordedDropFile (1).exists()) << "the ended take is not written";
}
} // namespace brimza::test
