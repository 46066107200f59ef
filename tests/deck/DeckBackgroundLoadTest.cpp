// A song chosen while another plays is opened and buffered off the message
// thread: the old song plays on until the new one can play, the window keeps
// answering, the analysis follows in the background and lands only on its
// own song, a second choice replaces the first, and a file that does not open
// says why and changes nothing.
#include "support/DeckFixture.h"
#include "support/DeckPanelFixture.h"
#include "support/GatedFormat.h"

#include <gtest/gtest.h>

#include <optional>

using namespace brimza;
using brimza::test::DeckFixture;
using brimza::test::DrumPattern;

namespace
{
using test::Gate;
using test::GatedFormat;

juce::File gatedFile (const juce::String& name) { return test::gatedFile ("background-load", name); }

struct Outcomes
{
    std::vector<StandaloneDeck::SongLoadOutcome> seen;
    std::function<void (const StandaloneDeck::SongLoadOutcome&)> record()
    {
        return [this] (const StandaloneDeck::SongLoadOutcome& o) { seen.push_back (o); };
    }
};
// Files that do not open, each with the reason the deck gives for it.
struct Unopenable
{
    juce::File file;
    const char* why;
};
std::vector<Unopenable> unopenableFiles()
{
    const auto folder = test::testFolder ("background-load");
    const auto empty = folder.getChildFile ("empty.mp3");
    empty.replaceWithText ("");
    const auto noise = folder.getChildFile ("noise.wav");
    juce::MemoryBlock bytes (20000);
    juce::Random random (3);
    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);
    noise.replaceWithData (bytes.getData(), bytes.getSize());
    return {
        { folder.getChildFile ("gone.flac"), "the file is missing" },
        { empty, "the file is empty" },
        { noise, "the file is damaged or its audio is in an encoding this program does not decode" },
        { folder, "it is a folder" },
    };
}
} // namespace

TEST (DeckBackgroundLoad, TheOldSongPlaysOnUntilTheNewOneCanPlayAndItsAnalysisFollows)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);

    const auto first = test::writeDrumFile ("playing", DrumPattern { 120.0, 6.0, 0.5 });
    ASSERT_TRUE (d.loadSong (first));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, first, false));
    d.stemCount = 4;
    d.stemSolo[2] = true;
    test::TransportPump pump (d);
    d.togglePlay();
    DeckPanel panel (d);

    // The file opens slowly, and its audio past 4 s is slow to come too.
    gate.openingHeld.store (true);
    gate.holdFrom.store ((juce::int64) (4.0 * GatedFormat::rate));
    gate.open.store (false);
    Outcomes outcomes;
    const auto next = gatedFile ("next");
    d.loadSongInBackground (next, outcomes.record());

    // Held in its opening: the message thread runs this test meanwhile, the
    // old song and its stems play on and the display says what is coming.
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
    auto progress = d.getLoadProgress();
    EXPECT_EQ (progress.stage, StandaloneDeck::LoadProgress::Stage::decoding);
    EXPECT_EQ (progress.name, "next");
    EXPECT_EQ (panel.informationText(), "LOADING next   DECODING 0%");
    EXPECT_TRUE (d.song.transport.isPlaying());
    EXPECT_EQ (d.song.path.load(), first.getFullPathName());
    EXPECT_EQ (d.stemCount.load(), 4);
    const int blocksBefore = pump.blocks();
    EXPECT_TRUE (test::waitUntil ([&] { return pump.blocks() > blocksBefore + 5; }));
    EXPECT_TRUE (outcomes.seen.empty());

    // Once it opens it can play, while its analysis still waits for the rest
    // of the file.
    gate.openingHeld.store (false);
    ASSERT_TRUE (test::waitUntil ([&] { return ! outcomes.seen.empty(); }, 20000));
    ASSERT_EQ (outcomes.seen.size(), 1u);
    EXPECT_TRUE (outcomes.seen[0].ok) << outcomes.seen[0].error;
    EXPECT_EQ (d.song.path.load(), next.getFullPathName());
    EXPECT_EQ (d.song.name, "next");
    EXPECT_FALSE (d.song.transport.isPlaying()); // a new song waits, stopped at 0
    EXPECT_EQ (d.getLength(), 8.0);
    EXPECT_EQ (d.stemCount.load(), 0);
    EXPECT_FALSE (d.stemSolo[2].load());
    for (auto& stem : d.stems)
        EXPECT_EQ (stem.readerSource, nullptr);
    EXPECT_FALSE (d.isSongAnalysed());
    EXPECT_EQ (d.song.bpm.load(), 120.0); // untagged: the default until the analysis says
    EXPECT_EQ (*std::max_element (d.songOverview.begin(), d.songOverview.end()), 0.0f);
    progress = d.getLoadProgress();
    EXPECT_EQ (progress.name, "next");
    EXPECT_NE (progress.stage, StandaloneDeck::LoadProgress::Stage::idle);
    // The song's own line, with the analysis where its tempo will be.
    EXPECT_TRUE (panel.informationText().startsWith ("next   0.0 / 8.0 SEC   DECODING ")) << panel.informationText();

    // It plays from its buffered start before the analysis ends.
    const int dropoutsBefore = d.readAheadCounts.dropouts.load();
    d.togglePlay();
    EXPECT_TRUE (test::waitUntil ([&] { return d.getPosition() > 0.3; }));
    EXPECT_EQ (d.readAheadCounts.dropouts.load(), dropoutsBefore);
    EXPECT_FALSE (d.isSongAnalysed());

    gate.open.store (true);
    ASSERT_TRUE (test::waitUntil ([&] { return d.isSongAnalysed(); }, 60000));
    EXPECT_EQ (d.getLoadProgress().stage, StandaloneDeck::LoadProgress::Stage::idle);
    EXPECT_TRUE (panel.informationText().endsWith (" BPM")) << panel.informationText();
    EXPECT_NEAR (*std::max_element (d.songOverview.begin(), d.songOverview.end()), 0.5f, 0.01f);
    EXPECT_EQ (outcomes.seen.size(), 1u);
    EXPECT_TRUE (d.song.transport.isPlaying()); // the analysis does not touch the transport
}

// An analysis that ends after its song was replaced changes nothing; one
// whose song stays (the next choice failed) still arrives.
TEST (DeckBackgroundLoad, AnAnalysisLandsOnlyOnItsOwnSong)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    gate.holdFrom.store ((juce::int64) (4.0 * GatedFormat::rate));

    const auto loadAndWait = [&d] (const juce::File& file) {
        std::optional<StandaloneDeck::SongLoadOutcome> outcome;
        d.loadSongInBackground (file, [&outcome] (const StandaloneDeck::SongLoadOutcome& o) { outcome = o; });
        EXPECT_TRUE (test::waitUntil ([&outcome] { return outcome.has_value(); }, 20000));
        return outcome.value_or (StandaloneDeck::SongLoadOutcome {});
    };

    // Replaced while its analysis waits: the analysis is dropped.
    gate.open.store (false);
    ASSERT_TRUE (loadAndWait (gatedFile ("replaced")).ok);
    EXPECT_FALSE (d.isSongAnalysed());
    const auto drums = test::writeDrumFile ("replacing", DrumPattern { 120.0, 4.0, 0.0 });
    ASSERT_TRUE (loadAndWait (drums).ok);
    ASSERT_TRUE (test::waitUntil ([&] { return d.isSongAnalysed(); }, 60000));
    const auto bpm = d.song.bpm.load();
    gate.open.store (true);
    test::waitUntil ([] { return false; }, 300);
    EXPECT_EQ (d.song.path.load(), drums.getFullPathName());
    EXPECT_EQ (d.song.bpm.load(), bpm);
    auto expected = std::make_unique<StandaloneDeck::Overview>();
    {
        std::unique_ptr<juce::AudioFormatReader> reader (d.formatManager.createReaderFor (drums));
        StandaloneDeck::computeOverview (reader.get(), *expected);
    }
    EXPECT_TRUE (d.songOverview == *expected);

    // Still the deck's song when the next choice fails: it arrives.
    gate.open.store (false);
    const auto kept = gatedFile ("kept");
    ASSERT_TRUE (loadAndWait (kept).ok);
    EXPECT_FALSE (loadAndWait (test::testFolder ("background-load").getChildFile ("gone.wav")).ok);
    EXPECT_FALSE (d.isSongAnalysed());
    gate.open.store (true);
    ASSERT_TRUE (test::waitUntil ([&] { return d.isSongAnalysed(); }, 60000));
    EXPECT_EQ (d.song.path.load(), kept.getFullPathName());
    EXPECT_NEAR (*std::max_element (d.songOverview.begin(), d.songOverview.end()), 0.5f, 0.01f);
}

TEST (DeckBackgroundLoad, ASecondChoiceReplacesALoadStillRunning)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);

    gate.openingHeld.store (true);
    Outcomes first, second;
    d.loadSongInBackground (gatedFile ("abandoned"), first.record());
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));

    const auto chosen = test::writeDrumFile ("chosen", DrumPattern { 120.0, 4.0, 0.5 });
    d.loadSongInBackground (chosen, second.record());
    EXPECT_EQ (d.getLoadProgress().name, "chosen");
    ASSERT_TRUE (test::waitUntil ([&] { return ! second.seen.empty(); }, 20000));
    EXPECT_TRUE (second.seen[0].ok);
    EXPECT_EQ (d.song.path.load(), chosen.getFullPathName());

    // The abandoned load ends once its file opens, and installs nothing.
    gate.openingHeld.store (false);
    test::waitUntil ([] { return false; }, 300);
    EXPECT_TRUE (first.seen.empty());
    EXPECT_EQ (d.song.path.load(), chosen.getFullPathName());
}

// A file that does not open says which and why, and changes nothing: the
// playing song, its stems and the STEM state stay.
TEST (DeckBackgroundLoad, AFileThatDoesNotOpenSaysWhyAndChangesNothing)
{
    test::DeckPanelFixture f;
    auto& d = f.deck;
    const auto good = test::writeDrumFile ("good", DrumPattern { 120.0, 4.0, 0.5 });
    ASSERT_TRUE (d.loadSong (good));
    for (auto& stem : d.stems)
        ASSERT_TRUE (d.loadPlayer (stem, good, false));
    d.stemCount = 4;
    d.stemMuted[1] = true;
    test::TransportPump pump (d);
    d.togglePlay();

    for (const auto& c : unopenableFiles())
    {
        SCOPED_TRACE (c.file.getFileName());
        bool called = false;
        StandaloneDeck::SongLoadOutcome outcome;
        d.loadSongInBackground (c.file, [&] (const StandaloneDeck::SongLoadOutcome& o) {
            outcome = o;
            called = true;
        });
        ASSERT_TRUE (test::waitUntil ([&] { return called; }));
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.error, c.why);
        EXPECT_EQ (f.panel.informationText(), "CANNOT OPEN " + c.file.getFileName() + ": " + c.why);

        EXPECT_TRUE (d.song.transport.isPlaying());
        EXPECT_EQ (d.song.path.load(), good.getFullPathName());
        EXPECT_EQ (d.stemCount.load(), 4);
        EXPECT_TRUE (d.stemMuted[1].load());
        for (auto& stem : d.stems)
            EXPECT_NE (stem.readerSource, nullptr);
    }

    // The next load clears the message.
    bool loaded = false;
    d.loadSongInBackground (good, [&] (const StandaloneDeck::SongLoadOutcome& o) { loaded = o.ok; });
    ASSERT_TRUE (test::waitUntil ([&] { return loaded; }, 20000));
    EXPECT_TRUE (f.panel.informationText().startsWith ("good   "));
}

// The cue database keys the song by the hash the load computed off the
// message thread, the same as hashing it there would give.
TEST (DeckBackgroundLoad, TheSongsIdentityIsHashedWhileLoading)
{
    DeckFixture f;
    const auto song = test::writeDrumFile ("hashed", DrumPattern { 120.0, 4.0, 0.5 });
    bool loaded = false;
    f.deck.loadSongInBackground (song, [&] (const StandaloneDeck::SongLoadOutcome& o) { loaded = o.ok; });
    ASSERT_TRUE (test::waitUntil ([&] { return loaded; }, 20000));

    const auto identity = f.deck.getLoadedSongIdentity();
    EXPECT_EQ (identity.path, song.getFullPathName());
    EXPECT_EQ (identity.identity, f.processor->cueIdentityForFile (song));
    f.processor->songDidChange();
    EXPECT_EQ (f.processor->activeCueKey(), identity.identity);
}

// A file chosen for a sample slot is opened and analysed off the message
// thread; it goes to the bank that was active when it was chosen, and a file
// that does not open changes nothing.
TEST (DeckBackgroundLoad, ASampleSlotFileArrivesInTheBankItWasChosenFor)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    const auto loadAndWait = [&d] (int slot, const juce::File& file, const std::function<void()>& meanwhile = {}) {
        std::optional<bool> opened;
        d.loadSampleInBackground (slot, file, [&opened] (bool ok) { opened = ok; });
        if (meanwhile)
            meanwhile();
        EXPECT_TRUE (test::waitUntil ([&opened] { return opened.has_value(); }, 20000));
        return opened.value_or (false);
    };

    // Held while it opens: the slot and its bank entry wait, the window answers.
    gate.openingHeld.store (true);
    const auto first = gatedFile ("slot sample");
    EXPECT_TRUE (loadAndWait (0, first, [&] {
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
        EXPECT_EQ (d.samples[0].readerSource, nullptr);
        EXPECT_EQ (d.bankFiles[0][0], juce::File());
        gate.openingHeld.store (false);
    }));
    EXPECT_NE (d.samples[0].readerSource, nullptr);
    EXPECT_EQ (d.samples[0].path.load(), first.getFullPathName());
    EXPECT_EQ (d.bankFiles[0][0], first);
    EXPECT_EQ (d.bankBpm[0][0], d.samples[0].bpm.load());

    // The bank changes while it opens: that bank's table takes it, the slot
    // of the bank now active keeps what it has.
    gate.openingHeld.store (true);
    const auto second = gatedFile ("other bank sample");
    EXPECT_TRUE (loadAndWait (1, second, [&] {
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
        d.setSampleBank (2);
        gate.openingHeld.store (false);
    }));
    EXPECT_EQ (d.bankFiles[0][1], second);
    EXPECT_EQ (d.bankFiles[2][1], juce::File());
    EXPECT_EQ (d.samples[1].readerSource, nullptr);
    d.setSampleBank (0);
    ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads(); }));
    EXPECT_EQ (d.samples[1].path.load(), second.getFullPathName());

    // A file that does not open changes nothing.
    EXPECT_FALSE (loadAndWait (0, test::testFolder ("background-load").getChildFile ("gone.wav")));
    EXPECT_EQ (d.bankFiles[0][0], first);
    EXPECT_EQ (d.samples[0].path.load(), first.getFullPathName());
}

// A bank change during a set (from the window, or from a controller or the
// link on another thread) opens the new bank's files in the background: the
// playing sample goes on until its slot's new file is ready, and a change
// back before then leaves the first bank's samples in place.
TEST (DeckBackgroundLoad, ABankChangeKeepsThePlayingSampleUntilTheNewBankCanPlay)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    const auto loop = test::writeDrumFile ("bank zero loop", DrumPattern { 120.0, 6.0 });
    d.loadSample (0, loop);
    const auto held = gatedFile ("bank one sample");
    {
        const juce::ScopedLock sl (d.lock);
        d.bankFiles[1][0] = held;
        d.bankBpm[1][0] = 96.0;
        d.bankModes[1][0].store (1);
    }

    for (const bool fromAnotherThread : { false, true })
    {
        SCOPED_TRACE (fromAnotherThread ? "from another thread" : "from the message thread");
        test::TransportPump pump (d);
        d.samples[0].transport.start();

        gate.openingHeld.store (true);
        if (fromAnotherThread)
            std::thread ([&] { d.setSampleBank (1); }).join();
        else
            d.setSampleBank (1);
        // Another thread's change is carried out by the deck's command worker.
        ASSERT_TRUE (test::waitUntil ([&] { return d.activeBank.load() == 1; }));
        EXPECT_EQ (d.slotModes[0].load(), 1) << "the modes change at once";
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));

        // Held open: the message loop runs and the old sample plays on.
        bool messageLoopRan = false;
        juce::MessageManager::callAsync ([&] { messageLoopRan = true; });
        EXPECT_TRUE (test::waitUntil ([&] { return messageLoopRan; }));
        EXPECT_TRUE (d.hasPendingLoads());
        EXPECT_TRUE (d.samples[0].transport.isPlaying());
        EXPECT_EQ (d.samples[0].path.load(), loop.getFullPathName());

        gate.openingHeld.store (false);
        ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads(); }));
        EXPECT_EQ (d.samples[0].path.load(), held.getFullPathName());
        EXPECT_EQ (d.samples[0].bpm.load(), 96.0);
        EXPECT_FALSE (d.samples[0].transport.isPlaying());

        // Back to bank 0 before bank 1 could open: bank 0's file stays.
        d.setSampleBank (0);
        ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads(); }));
        ASSERT_EQ (d.samples[0].path.load(), loop.getFullPathName());
        gate.openingHeld.store (true);
        d.setSampleBank (1);
        ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
        d.setSampleBank (0);
        gate.openingHeld.store (false);
        ASSERT_TRUE (test::waitUntil ([&] { return ! d.hasPendingLoads() && gate.waiting.load() == 0; }));
        test::pumpMessages (50);
        EXPECT_EQ (d.activeBank.load(), 0);
        EXPECT_EQ (d.samples[0].path.load(), loop.getFullPathName());
        EXPECT_NE (d.samples[0].readerSource, nullptr);
        EXPECT_EQ (d.bankFiles[1][0], held) << "bank 1 keeps its file";
    }
}

// A drop chosen while another plays opens in the background: the old drop
// plays on and the message loop answers while a long file is still being
// read; then the new one takes its place with its overview and the whole file
// as its trim.
TEST (DeckBackgroundLoad, ADropOpensWhileTheOldOnePlaysOn)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    const auto old = test::writeDrumFile ("old drop", DrumPattern { 120.0, 6.0, 0.5 });
    ASSERT_TRUE (d.loadTag (0, old));
    d.tagTrimStart[0] = 0.5;
    d.tagTrimEnd[0] = 2.0;
    const auto oldOverview = d.tagOverviews[0];
    test::TransportPump pump (d);
    d.tags[0].transport.start();

    // Past its first 4 s the file is slow to come: its overview waits there.
    gate.holdFrom.store ((juce::int64) (4.0 * GatedFormat::rate));
    gate.open.store (false);
    std::vector<bool> outcomes;
    const auto next = gatedFile ("next drop");
    d.loadTagInBackground (0, next, [&] (bool opened) { outcomes.push_back (opened); });
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));

    bool messageLoopRan = false;
    juce::MessageManager::callAsync ([&] { messageLoopRan = true; });
    EXPECT_TRUE (test::waitUntil ([&] { return messageLoopRan; }));
    EXPECT_TRUE (d.hasPendingLoads());
    EXPECT_TRUE (d.isLoadingTag (0));
    EXPECT_FALSE (d.isLoadingTag (1));
    const int blocksBefore = pump.blocks();
    EXPECT_TRUE (test::waitUntil ([&] { return pump.blocks() > blocksBefore + 5; }));
    EXPECT_TRUE (d.tags[0].transport.isPlaying());
    EXPECT_EQ (d.tags[0].path.load(), old.getFullPathName());
    EXPECT_EQ (d.tagTrimStart[0].load(), 0.5);
    EXPECT_EQ (d.tagTrimEnd[0].load(), 2.0);
    EXPECT_TRUE (d.tagOverviews[0] == oldOverview);
    EXPECT_TRUE (outcomes.empty());

    gate.open.store (true);
    ASSERT_TRUE (test::waitUntil ([&] { return ! outcomes.empty(); }, 60000));
    EXPECT_EQ (outcomes, std::vector<bool> { true });
    EXPECT_FALSE (d.hasPendingLoads());
    EXPECT_EQ (d.tags[0].path.load(), next.getFullPathName());
    EXPECT_EQ (d.tags[0].name, "next drop");
    EXPECT_FALSE (d.tags[0].transport.isPlaying()); // the new drop waits for its pad
    EXPECT_EQ (d.tagTrimStart[0].load(), 0.0);
    EXPECT_EQ (d.tagTrimEnd[0].load(), -1.0);
    EXPECT_NEAR (*std::max_element (d.tagOverviews[0].begin(), d.tagOverviews[0].end()), 0.5f, 0.01f);
    EXPECT_GT (*std::max_element (d.tagOverviews[0].end() - 100, d.tagOverviews[0].end()), 0.4f)
        << "the overview covers the whole file";
}

// A drop file that does not open says which and why in the information line
// and changes nothing: the playing drop, its trims and its overview stay.
TEST (DeckBackgroundLoad, ADropThatDoesNotOpenSaysWhyAndChangesNothing)
{
    test::DeckPanelFixture f;
    auto& d = f.deck;
    const auto good = test::writeDrumFile ("good drop", DrumPattern { 120.0, 4.0, 0.5 });
    ASSERT_TRUE (d.loadTag (1, good));
    d.tagTrimStart[1] = 1.0;
    d.tagTrimEnd[1] = 3.0;
    const auto overview = d.tagOverviews[1];
    test::TransportPump pump (d);
    d.tags[1].transport.start();

    for (const auto& c : unopenableFiles())
    {
        SCOPED_TRACE (c.file.getFileName());
        std::optional<bool> opened;
        d.loadTagInBackground (1, c.file, [&] (bool ok) { opened = ok; });
        ASSERT_TRUE (test::waitUntil ([&] { return opened.has_value(); }));
        EXPECT_FALSE (*opened);
        EXPECT_EQ (f.panel.informationText(), "CANNOT OPEN " + c.file.getFileName() + ": " + c.why);
        EXPECT_FALSE (d.hasPendingLoads());
        EXPECT_TRUE (d.tags[1].transport.isPlaying());
        EXPECT_EQ (d.tags[1].path.load(), good.getFullPathName());
        EXPECT_EQ (d.tagTrimStart[1].load(), 1.0);
        EXPECT_EQ (d.tagTrimEnd[1].load(), 3.0);
        EXPECT_TRUE (d.tagOverviews[1] == overview);
    }
}

// A second file chosen for a drop whose first is still opening takes its
// place: only the second lands and is heard of, also when the first opens
// later; the other drop is left alone.
TEST (DeckBackgroundLoad, ASecondDropChoiceReplacesALoadStillRunning)
{
    DeckFixture f;
    auto& d = f.deck;
    Gate gate;
    d.formatManager.registerFormat (new GatedFormat (gate), false);
    const auto other = test::writeDrumFile ("other drop", DrumPattern { 120.0, 2.0, 0.5 });
    ASSERT_TRUE (d.loadTag (1, other));

    gate.openingHeld.store (true);
    std::vector<bool> first, second;
    d.loadTagInBackground (0, gatedFile ("abandoned drop"), [&] (bool ok) { first.push_back (ok); });
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));

    const auto chosen = test::writeDrumFile ("chosen drop", DrumPattern { 120.0, 3.0, 0.5 });
    d.loadTagInBackground (0, chosen, [&] (bool ok) { second.push_back (ok); });
    ASSERT_TRUE (test::waitUntil ([&] { return ! second.empty(); }, 20000));
    EXPECT_EQ (second, std::vector<bool> { true });
    EXPECT_EQ (d.tags[0].path.load(), chosen.getFullPathName());

    gate.openingHeld.store (false);
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() == 0; }));
    test::pumpMessages (300);
    EXPECT_TRUE (first.empty());
    EXPECT_EQ (d.tags[0].path.load(), chosen.getFullPathName());
    EXPECT_EQ (d.tags[1].path.load(), other.getFullPathName());
    EXPECT_FALSE (d.hasPendingLoads());

    // A drop cleared while its next file opens stays empty.
    DeckPanel panel (d);
    gate.openingHeld.store (true);
    d.loadTagInBackground (1, gatedFile ("cleared drop"), [&] (bool ok) { first.push_back (ok); });
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() > 0; }));
    test::click (panel.dropClearButtons[1]);
    EXPECT_EQ (d.tags[1].readerSource, nullptr);
    EXPECT_FALSE (d.hasPendingLoads());
    gate.openingHeld.store (false);
    ASSERT_TRUE (test::waitUntil ([&] { return gate.waiting.load() == 0; }));
    test::pumpMessages (300);
    EXPECT_TRUE (first.empty());
    EXPECT_EQ (d.tags[1].readerSource, nullptr);
}
