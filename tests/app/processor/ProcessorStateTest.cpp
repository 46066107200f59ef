// The processor's whole state: written by one processor, read by another, and
// what reading does with old, odd and broken blocks.
#include "support/DeckFixture.h"
#include "support/GatedFormat.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

#include <sys/stat.h>

using namespace brimza::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 512;

std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> preparedProcessor()
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    return p;
}

float parameterValue (BrimzaPlugKORVANEAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

void setParameter (BrimzaPlugKORVANEAudioProcessor& p, const char* id, float plainValue)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// Everything a performer sets outside the deck.
void fillPerformance (BrimzaPlugKORVANEAudioProcessor& p)
{
    auto& ps = p.performanceState;
    ps.sceneIndex.store (2);
    ps.holdMode.store (1);
    ps.gestureHoldB.store (1);
    ps.fxActive[1].store (true);
    ps.fxActive[3].store (true);
    ps.fxPreset[1].store (4);
    ps.fxPreset[3].store (2);
    ps.cues[0].store (1.5);
    ps.cues[4].store (6.25);
    ps.snapshot.sceneIndex = 1;
    ps.snapshot.holdMode = 1;
    ps.snapshot.fxActive[2] = true;
    ps.snapshot.fxPreset[2] = 3;
    ps.snapshot.cues[8] = 7.0;
    ps.snapshotValid.store (true);

    p.fxRack.rackBypassed.store (true);
    p.keyboardShortcutsEnabled.store (false);
    p.keyboardPads[0].store ('q');
    p.keyboardPads[15].store ('/');
    p.sketchEngine.bpm.store (97.0);
    setParameter (p, "masterOutput", -12.0f);
    setParameter (p, "rollDivision", 4.0f);
}

juce::String deckPath (const brimza::StandaloneDeck::Player& player) { return player.path.load(); }

// A block whose root is "STATE" with the given properties.
juce::MemoryBlock stateBlob (const juce::NamedValueSet& properties)
{
    juce::ValueTree root ("STATE");
    for (const auto& property : properties)
        root.setProperty (property.name, property.value, nullptr);
    return blobOfTree (root);
}

// Restores and waits until the deck's files have opened in the background.
void restore (BrimzaPlugKORVANEAudioProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (waitForDeckLoads (p));
}
} // namespace

TEST (ProcessorState, AWholePerformanceTravelsToANewProcessorAndReadsBackTheSame)
{
    DeckMaterial m ("state-roundtrip");
    auto a = preparedProcessor();
    fillDeck (*a, m);
    fillPerformance (*a);
    const auto written = stateOf (*a);

    // A second processor with an empty cue database: the song's cues arrive
    // with the block's cue library.
    auto b = preparedProcessor();
    {
        const juce::ScopedLock sl (b->songCuesLock);
        b->songCues.clear();
    }
    b->appMode.store (1);
    b->sketchEngine.playing.store (true);
    restore (*b, written);

    auto& ps = b->performanceState;
    EXPECT_EQ (ps.sceneIndex.load(), 2);
    EXPECT_EQ (ps.holdMode.load(), 1);
    EXPECT_EQ (ps.gestureHoldA.load(), 0);
    EXPECT_EQ (ps.gestureHoldB.load(), 1);
    EXPECT_TRUE (ps.fxActive[1].load() && ps.fxActive[3].load());
    EXPECT_FALSE (ps.fxActive[0].load() || ps.fxActive[2].load());
    EXPECT_EQ (ps.fxPreset[1].load(), 4);
    EXPECT_EQ (ps.fxPreset[3].load(), 2);
    EXPECT_DOUBLE_EQ (ps.cues[0].load(), 1.5);
    EXPECT_DOUBLE_EQ (ps.cues[4].load(), 6.25);
    EXPECT_DOUBLE_EQ (ps.cues[8].load(), -1.0);
    ASSERT_TRUE (ps.snapshotValid.load());
    EXPECT_EQ (ps.snapshot.name, "SNAP 1");
    EXPECT_EQ (ps.snapshot.sceneIndex, 1);
    EXPECT_TRUE (ps.snapshot.fxActive[2]);
    EXPECT_EQ (ps.snapshot.fxPreset[2], 3);
    EXPECT_DOUBLE_EQ (ps.snapshot.cues[8], 7.0);

    EXPECT_TRUE (b->fxRack.rackBypassed.load());
    EXPECT_FALSE (b->keyboardShortcutsEnabled.load());
    EXPECT_EQ (b->keyboardPads[0].load(), 'q');
    EXPECT_EQ (b->keyboardPads[15].load(), '/');
    EXPECT_EQ (b->keyboardPads[7].load(), 0);
    EXPECT_DOUBLE_EQ (b->sketchEngine.bpm.load(), 97.0);
    EXPECT_NEAR (parameterValue (*b, "masterOutput"), -12.0f, 1.0e-4f);
    EXPECT_EQ (parameterValue (*b, "rollDivision"), 4.0f);

    // Always back in the Korvane mode, the Sketch transport stopped.
    EXPECT_EQ (b->appMode.load(), 0);
    EXPECT_FALSE (b->sketchEngine.playing.load());

    auto& deck = b->deck;
    EXPECT_EQ (deckPath (deck.song), m.song.getFullPathName());
    EXPECT_EQ (deckPath (deck.tags[0]), m.tag.getFullPathName());
    EXPECT_EQ (deckPath (deck.tags[1]), m.kick.getFullPathName());
    EXPECT_DOUBLE_EQ (deck.tagTrimStart[0].load(), 0.5);
    EXPECT_DOUBLE_EQ (deck.tagTrimEnd[0].load(), 3.25);
    EXPECT_DOUBLE_EQ (deck.tagTrimEnd[1].load(), -1.0);
    EXPECT_EQ (deck.bankFiles[0][0], m.kick);
    EXPECT_EQ (deck.bankFiles[0][3], m.clap);
    EXPECT_EQ (deck.bankFiles[2][1], m.snare);
    EXPECT_EQ (deck.bankFiles[2][4], m.song);
    EXPECT_EQ (deck.bankFiles[1][0], juce::File());
    EXPECT_EQ (deck.bankModes[0][3].load(), 2);
    EXPECT_EQ (deck.bankModes[2][1].load(), 1);
    EXPECT_EQ (deck.activeBank.load(), 2);
    EXPECT_EQ (deck.slotModes[1].load(), 1); // the active bank's modes
    EXPECT_EQ (deckPath (deck.samples[1]), m.snare.getFullPathName());
    EXPECT_EQ (deck.quantizeIndex.load(), 6);
    EXPECT_EQ (deck.inputMode.load(), 0);
    EXPECT_FALSE (deck.song.transport.isPlaying());

    {
        const juce::ScopedLock sl (b->songCuesLock);
        EXPECT_EQ (b->activeSongIdentity, b->cueIdentityForFile (m.song));
        ASSERT_EQ (b->songCues.count (b->activeSongIdentity), 1u);
        EXPECT_DOUBLE_EQ (b->songCues[b->activeSongIdentity][4], 6.25);
    }

    // Nothing was lost or changed on the way: the second processor writes the
    // same state.
    EXPECT_TRUE (treeOfBlob (stateOf (*b)).isEquivalentTo (treeOfBlob (written)));
}

TEST (ProcessorState, TheWrittenBlockIsTheFrameworksContainerWithTheKeysInOrder)
{
    auto p = preparedProcessor();
    const auto blob = stateOf (*p);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto root = treeOfBlob (blob);
    ASSERT_TRUE (root.hasType ("STATE"));

    // An empty deck: empty paths, whole-file trims, no cues, no snapshot keys.
    EXPECT_EQ (root["deckSong"].toString(), "");
    for (int b = 0; b < 4; ++b)
        for (int s = 0; s < 5; ++s)
        {
            const auto key = "deckBankSample" + juce::String (b) + "_" + juce::String (s);
            ASSERT_TRUE (root.hasProperty (key)) << key;
            EXPECT_EQ (root[juce::Identifier (key)].toString(), "");
        }
    EXPECT_DOUBLE_EQ ((double) root["deckTagTrimStart1"], 0.0);
    EXPECT_DOUBLE_EQ ((double) root["deckTagTrimEnd1"], -1.0);
    EXPECT_DOUBLE_EQ ((double) root["cue8"], -1.0);
    EXPECT_FALSE ((bool) root["snapshotValid"]);
    EXPECT_FALSE (root.hasProperty ("snapshotScene"));
    EXPECT_FALSE (root.hasProperty ("deckSample0"));

    // Order of the keys as they are set, and the two children last.
    juce::StringArray names;
    for (int i = 0; i < root.getNumProperties(); ++i)
        names.add (root.getPropertyName (i).toString());
    const auto before = [&names] (const char* a, const char* b) { return names.indexOf (a) < names.indexOf (b); };
    EXPECT_TRUE (before ("sceneIndex", "appMode"));
    EXPECT_TRUE (before ("keyboardPad15", "fx0"));
    EXPECT_TRUE (before ("fx0", "fxPreset0") && before ("fxPreset0", "fx1"));
    EXPECT_TRUE (before ("cue8", "snapshotValid"));
    EXPECT_TRUE (before ("deckTag0", "deckTagTrimEnd0") && before ("deckTagTrimEnd0", "deckTag1"));
    EXPECT_TRUE (before ("deckBankSample0_4", "deckBankSampleMode0_4") && before ("deckBankSampleMode0_4", "deckBankSample1_0"));

    const auto n = root.getNumChildren();
    ASSERT_GE (n, 2);
    EXPECT_TRUE (root.getChild (n - 2).hasType ("SKETCH_SESSION"));
    EXPECT_TRUE (root.getChild (n - 1).hasType ("CUE_LIBRARY"));
    EXPECT_TRUE (root.getChild (0).hasType ("PARAM"));
}

TEST (ProcessorState, StoredValuesAreClampedOrFoldedAsTheyAreRead)
{
    struct Case
    {
        const char* what;
        juce::NamedValueSet stored;
        std::function<void (BrimzaPlugKORVANEAudioProcessor&)> check;
        // Read where there is no deck: in the standalone application a
        // restore without a song empties the cues.
        bool withoutDeck = false;
    };

    const Case cases[] = {
        { "scene above the range", { { "sceneIndex", 7 } }, [] (auto& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 3); } },
        { "scene below the range", { { "sceneIndex", -2 } }, [] (auto& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 0); } },
        { "hold flags fold to 0 and 1", { { "holdMode", 5 }, { "gestureHoldA", -3 } },
          [] (auto& p) {
              EXPECT_EQ (p.performanceState.holdMode.load(), 1);
              EXPECT_EQ (p.performanceState.gestureHoldA.load(), 0);
          } },
        { "preset above the range", { { "fxPreset2", 9 } }, [] (auto& p) { EXPECT_EQ (p.performanceState.fxPreset[2].load(), 5); } },
        { "missing quantise is 1/16", {}, [] (auto& p) { EXPECT_EQ (p.deck.quantizeIndex.load(), 2); } },
        { "quantise above the range", { { "deckQuantizeIndex", 40 } }, [] (auto& p) { EXPECT_EQ (p.deck.quantizeIndex.load(), 8); } },
        { "bank above the range", { { "deckSampleBank", 5 } }, [] (auto& p) { EXPECT_EQ (p.deck.activeBank.load(), 3); } },
        { "slot mode above the range", { { "deckBankSampleMode1_2", 7 } },
          [] (auto& p) { EXPECT_EQ (p.deck.bankModes[1][2].load(), 2); } },
        { "missing shortcut flag enables the shortcuts", {}, [] (auto& p) { EXPECT_TRUE (p.keyboardShortcutsEnabled.load()); } },
        { "shortcut flag 0 disables them", { { "keyboardShortcutsEnabled", 0 } },
          [] (auto& p) { EXPECT_FALSE (p.keyboardShortcutsEnabled.load()); } },
        { "keyboard pads stay as stored", { { "keyboardPad3", 100000 } }, [] (auto& p) { EXPECT_EQ (p.keyboardPads[3].load(), 100000); } },
        { "old files padded the last four cues with zeros",
          { { "cue0", 12.5 }, { "cue5", 0.0 }, { "cue6", 0.0 }, { "cue7", 0.0 }, { "cue8", 0.0 } },
          [] (auto& p) {
              EXPECT_DOUBLE_EQ (p.performanceState.cues[0].load(), 12.5);
              for (size_t i = 5; i < 9; ++i)
                  EXPECT_DOUBLE_EQ (p.performanceState.cues[i].load(), -1.0);
          }, true },
        { "one of the last four set keeps the zeros",
          { { "cue5", 0.0 }, { "cue6", 0.0 }, { "cue7", 3.0 }, { "cue8", 0.0 } },
          [] (auto& p) {
              EXPECT_DOUBLE_EQ (p.performanceState.cues[5].load(), 0.0);
              EXPECT_DOUBLE_EQ (p.performanceState.cues[7].load(), 3.0);
          }, true },
        { "a cue that is not a number is empty", { { "cue2", "nan" }, { "cue3", "inf" } },
          [] (auto& p) {
              EXPECT_DOUBLE_EQ (p.performanceState.cues[2].load(), -1.0);
              EXPECT_DOUBLE_EQ (p.performanceState.cues[3].load(), -1.0);
          }, true },
        { "snapshot keys without the valid flag are ignored", { { "snapshotScene", 2 }, { "snapshotValid", 0 } },
          [] (auto& p) { EXPECT_FALSE (p.performanceState.snapshotValid.load()); } },
        { "snapshot values are taken unclamped", { { "snapshotValid", 1 }, { "snapshotScene", 9 }, { "snapshotFxPreset0", 11 }, { "snapshotHold", 4 } },
          [] (auto& p) {
              EXPECT_EQ (p.performanceState.snapshot.sceneIndex, 9);
              EXPECT_EQ (p.performanceState.snapshot.fxPreset[0], 11);
              EXPECT_EQ (p.performanceState.snapshot.holdMode, 1);
          } },
        { "the stored mode is not applied", { { "appMode", 1 } }, [] (auto& p) { EXPECT_EQ (p.appMode.load(), 0); } },
        { "input mode folds to 0 and 1", { { "deckMode", 3 } }, [] (auto& p) { EXPECT_EQ (p.deck.inputMode.load(), 1); } },
    };

    auto standalone = preparedProcessor();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    BrimzaPlugKORVANEAudioProcessor plugin;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& p = c.withoutDeck ? plugin : *standalone;
        restore (p, stateBlob (c.stored));
        c.check (p);
    }
}

TEST (ProcessorState, TagTrimsAreKeptInsideTheLoadedTag)
{
    const auto folder = testFolder ("state-trims");
    const auto tagOf = [&folder] (const char* name, double seconds) {
        DrumPattern pattern;
        pattern.seconds = seconds;
        pattern.sampleRate = 8000.0;
        pattern.channels = 1;
        const auto file = folder.getChildFile (name);
        writeWav (file, synthesiseDrums (pattern), pattern.sampleRate);
        return file.getFullPathName();
    };
    const auto tenSeconds = tagOf ("ten.wav", 10.0);
    const auto sixtySeconds = tagOf ("sixty.wav", 60.0);

    struct Case
    {
        juce::String tag;
        double start, end;
        double expectedStart, expectedEnd;
    };
    const Case cases[] = {
        { tenSeconds, 12.0, 30.0, 9.99, 10.0 },
        { sixtySeconds, 2.0, 2.005, 2.0, 2.01 },
        { sixtySeconds, 3.0, 25.0, 3.0, 18.0 },
        { sixtySeconds, 4.0, -1.0, 4.0, -1.0 },
        { sixtySeconds, -5.0, 1.0, 0.0, 1.0 },
        { "", 3.0, 0.0, 0.0, -1.0 },   // no tag: end not above the start
        { "", 3.0, 0.005, 0.0, 0.01 }, // no tag: end below 0.01
        { "", 3.0, 8.0, 0.0, 0.0 },    // no tag: any other end
    };

    auto p = preparedProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tag + " " + juce::String (c.start) + ".." + juce::String (c.end));
        juce::NamedValueSet stored;
        stored.set ("deckTag1", c.tag);
        stored.set ("deckTagTrimStart1", c.start);
        stored.set ("deckTagTrimEnd1", c.end);
        restore (*p, stateBlob (stored));
        EXPECT_NEAR (p->deck.tagTrimStart[1].load(), c.expectedStart, 1.0e-9);
        EXPECT_NEAR (p->deck.tagTrimEnd[1].load(), c.expectedEnd, 1.0e-9);
    }
}

TEST (ProcessorState, TheCueLibraryMergesIntoTheDatabaseAndTheSongTakesItsCues)
{
    DeckMaterial m ("state-cues");
    auto p = preparedProcessor();
    const auto songId = p->cueIdentityForFile (m.song);
    const auto kickId = p->cueIdentityForFile (m.kick);
    {
        const juce::ScopedLock sl (p->songCuesLock);
        p->songCues.clear();
        p->songCues["fnv64:0000000000000001:5"] = { 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    }

    juce::ValueTree root ("STATE");
    root.setProperty ("deckSong", m.song.getFullPathName(), nullptr);
    root.setProperty ("cue0", 99.0, nullptr); // the database's cues win for a known song
    juce::ValueTree library ("CUE_LIBRARY");
    const auto entry = [&library] (const juce::String& path, double first, const char* type = "SONG_CUES") {
        juce::ValueTree child (type);
        child.setProperty ("path", path, nullptr);
        child.setProperty ("cue0", first, nullptr);
        for (int i = 5; i < 9; ++i)
            child.setProperty ("cue" + juce::String (i), 0.0, nullptr);
        library.appendChild (child, nullptr);
    };
    entry (songId, 2.0);
    entry (m.song.getFullPathName(), 3.0);         // a path entry of the same song: stored under its identity, later wins
    entry (m.kick.getFullPathName(), 4.0, "OTHER"); // any child type is merged
    entry ("/gone/away.wav", 5.0);                  // not found: kept under its path
    entry ("", 6.0);                                // skipped
    root.appendChild (library, nullptr);
    const auto blob = blobOfTree (root);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (p->songCuesDirty.load()) << "the merge is saved to the database";
    ASSERT_TRUE (waitForDeckLoads (*p));

    const juce::ScopedLock sl (p->songCuesLock);
    ASSERT_EQ (p->songCues.size(), 4u);
    EXPECT_DOUBLE_EQ (p->songCues[songId][0], 3.0);
    EXPECT_DOUBLE_EQ (p->songCues[songId][5], -1.0); // the zero padding is dropped
    EXPECT_DOUBLE_EQ (p->songCues[kickId][0], 4.0);
    EXPECT_DOUBLE_EQ (p->songCues["/gone/away.wav"][0], 5.0);
    EXPECT_DOUBLE_EQ (p->songCues["fnv64:0000000000000001:5"][0], 1.0); // merged, never removed
    EXPECT_DOUBLE_EQ (p->performanceState.cues[0].load(), 3.0);
}

TEST (ProcessorState, ASongTheDatabaseDoesNotKnowKeepsTheBlocksCuesAndAMissingSongHasNone)
{
    DeckMaterial m ("state-newsong");
    auto p = preparedProcessor();
    {
        const juce::ScopedLock sl (p->songCuesLock);
        p->songCues.clear();
    }

    juce::NamedValueSet stored;
    stored.set ("deckSong", m.song.getFullPathName());
    stored.set ("cue1", 4.5);
    restore (*p, stateBlob (stored));
    EXPECT_DOUBLE_EQ (p->performanceState.cues[1].load(), 4.5);
    {
        const juce::ScopedLock sl (p->songCuesLock);
        EXPECT_DOUBLE_EQ (p->songCues[p->cueIdentityForFile (m.song)][1], 4.5);
    }

    stored.set ("deckSong", "/no/such/song.wav");
    restore (*p, stateBlob (stored));
    EXPECT_EQ (p->deck.song.readerSource.get(), nullptr);
    for (auto& cue : p->performanceState.cues)
        EXPECT_DOUBLE_EQ (cue.load(), -1.0);
}

TEST (ProcessorState, OldOneBankSampleKeysLoadIntoTheFirstBankOnceAndLeaveTheState)
{
    DeckMaterial m ("state-legacy");
    auto p = preparedProcessor();

    juce::NamedValueSet stored;
    stored.set ("deckSample0", m.kick.getFullPathName());
    stored.set ("deckSample4", m.clap.getFullPathName());
    stored.set ("deckBankSample1_1", "/gone/elsewhere.wav"); // not found: the old keys still count
    stored.set ("deckSampleBank", 1);
    restore (*p, stateBlob (stored));

    EXPECT_EQ (p->deck.bankFiles[0][0], m.kick);
    EXPECT_EQ (p->deck.bankFiles[0][4], m.clap);
    EXPECT_EQ (p->deck.activeBank.load(), 1);

    // They became bank keys: neither the live tree nor the next block has them.
    for (const auto& tree : { p->parameters.state, treeOfBlob (stateOf (*p)) })
        for (int s = 0; s < 5; ++s)
            EXPECT_FALSE (tree.hasProperty ("deckSample" + juce::String (s))) << s;
    EXPECT_EQ (treeOfBlob (stateOf (*p))["deckBankSample0_4"].toString(), m.clap.getFullPathName());

    // A cleared deck stays cleared through the next save and restart.
    p->startNewPerformanceSet();
    auto restarted = preparedProcessor();
    restore (*restarted, stateOf (*p));
    EXPECT_EQ (restarted->deck.bankFiles[0][0], juce::File());
    EXPECT_EQ (restarted->deck.bankFiles[0][4], juce::File());

    // Once a bank sample is found, the old keys are not read.
    stored.set ("deckBankSample3_2", m.snare.getFullPathName());
    restore (*p, stateBlob (stored));
    EXPECT_EQ (p->deck.bankFiles[3][2], m.snare);
    EXPECT_EQ (p->deck.bankFiles[0][0], juce::File());
    EXPECT_FALSE (p->parameters.state.hasProperty ("deckSample0"));
}

TEST (ProcessorState, AnOldSampleKeyWhoseFileWasDeletedDoesNotStopSetSaves)
{
    DeckMaterial m ("state-legacy-gone");
    const auto doomed = m.folder.getChildFile ("Doomed.wav");
    ASSERT_TRUE (m.kick.copyFileTo (doomed));

    auto p = preparedProcessor();
    juce::NamedValueSet stored;
    stored.set ("deckSample2", doomed.getFullPathName());
    restore (*p, stateBlob (stored));
    ASSERT_EQ (p->deck.bankFiles[0][2], doomed);

    // Cleared and deleted: nothing of the old key is left to package.
    p->startNewPerformanceSet();
    ASSERT_TRUE (doomed.deleteFile());
    const auto setFile = testFolder ("state-legacy-gone-set").getChildFile ("After.brimzaset");
    EXPECT_TRUE (p->savePerformanceSet (setFile));
}

TEST (ProcessorState, RestoredKeysAndChildrenAreCarriedIntoTheNextBlockExceptMidiMappings)
{
    auto p = preparedProcessor();
    juce::ValueTree root ("STATE");
    root.setProperty ("performanceSetAssets", "/somewhere/Set Assets", nullptr);
    root.setProperty ("deckSample2", "/old/one.wav", nullptr);
    root.setProperty ("snapshotValid", 1, nullptr);
    root.setProperty ("snapshotScene", 2, nullptr);
    root.appendChild (juce::ValueTree ("MIDI_MAPPINGS"), nullptr);
    restore (*p, blobOfTree (root));

    // Now cleared: the written block has no valid snapshot but keeps its keys.
    p->performanceState.snapshotValid.store (false);
    EXPECT_TRUE (p->parameters.state.getChildWithName ("MIDI_MAPPINGS").isValid());

    const auto next = treeOfBlob (stateOf (*p));
    EXPECT_EQ (next["performanceSetAssets"].toString(), "/somewhere/Set Assets");
    EXPECT_FALSE (next.hasProperty ("deckSample2")) << "an old one-bank key lives on as a bank key only";
    EXPECT_EQ ((int) next["snapshotScene"], 2);
    EXPECT_FALSE ((bool) next["snapshotValid"]);
    EXPECT_FALSE (next.getChildWithName ("MIDI_MAPPINGS").isValid());

    restore (*p, blobOfTree (next));
    EXPECT_FALSE (p->performanceState.snapshotValid.load());
}

TEST (ProcessorState, BlocksThatCannotBeReadChangeNothing)
{
    DeckMaterial m ("state-corrupt");
    auto p = preparedProcessor();
    fillDeck (*p, m);
    fillPerformance (*p);
    const auto good = stateOf (*p);
    const auto* goodBytes = static_cast<const char*> (good.getData());

    std::mt19937 random (7);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (random() & 0xff);

    // The container's header before `text`, with the given count (the
    // text's length when negative).
    const auto withMagic = [] (const std::string& text, int count = -1) {
        juce::MemoryOutputStream out;
        out.writeInt ((int) 0x21324356);
        out.writeInt (count < 0 ? (int) text.size() : count);
        out.write (text.data(), text.size());
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        { "empty", {} },
        { "random bytes", noise },
        { "header only", juce::MemoryBlock (goodBytes, 8) },
        { "truncated after the header", juce::MemoryBlock (goodBytes, 40) },
        { "truncated in the middle", juce::MemoryBlock (goodBytes, good.getSize() / 2) },
        { "truncated before the end", juce::MemoryBlock (goodBytes, good.getSize() - 12) },
        { "count of zero", withMagic ("<STATE sceneIndex=\"1\"/>", 0) },
        { "text that is not XML", withMagic ("sceneIndex=1") },
        { "XML of another program", withMagic ("<?xml version=\"1.0\"?><PRESET sceneIndex=\"1\"/>") },
        { "plain XML without the container", juce::MemoryBlock ("<STATE sceneIndex=\"1\"/>", 23) },
        // The framework's XML parser never returned on the first; the second
        // hung the path clean-up; the third was read past its end.
        { "damaged processing instruction", withMagic ("<K><??>t") },
        { "malformed byte before // in a path", withMagic ("<STATE sceneIndex=\"1\" deckSong=\"/tmp/\xff//a.wav\"/>") },
        { "cut inside an attribute", withMagic ("<STATE sceneIndex=\"1\"><CUE_LIBRARY><SONG_CUES path=\"/a") },
        { "elements nested without end", withMagic ("<STATE sceneIndex=\"1\">" + std::string (3000, '<') ) },
        { "nested too deep", withMagic ([] { std::string s = "<STATE sceneIndex=\"1\">"; for (int i = 0; i < 300; ++i) s += "<a>"; for (int i = 0; i < 300; ++i) s += "</a>"; return s + "</STATE>"; }()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restore (*p, c.blob);
        EXPECT_EQ (p->performanceState.sceneIndex.load(), 2);
        EXPECT_EQ (deckPath (p->deck.song), m.song.getFullPathName());
        EXPECT_TRUE (treeOfBlob (stateOf (*p)).isEquivalentTo (treeOfBlob (good)));
    }
    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (p->performanceState.sceneIndex.load(), 2);
}

// Stored paths naming files that never end (a device) or block when opened
// (a FIFO) hung the restore while the song was loaded or hashed for its cues.
TEST (ProcessorState, FilesThatNeverEndAreNeitherLoadedNorHashed)
{
    auto p = preparedProcessor();
    const auto fifo = testFolder ("state-endless").getChildFile ("pipe.wav");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& endless : { juce::String ("/dev/zero"), fifo.getFullPathName() })
    {
        SCOPED_TRACE (endless);
        EXPECT_EQ (p->cueIdentityForFile (juce::File (endless)), "");

        juce::ValueTree root ("STATE");
        root.setProperty ("sceneIndex", 1, nullptr).setProperty ("deckSong", endless, nullptr);
        juce::ValueTree library ("CUE_LIBRARY");
        library.appendChild (juce::ValueTree ("SONG_CUES", { { "path", endless }, { "cue0", 2.5 } }), nullptr);
        root.appendChild (library, nullptr);
        restore (*p, blobOfTree (root));

        EXPECT_EQ (p->performanceState.sceneIndex.load(), 1);
        EXPECT_EQ (deckPath (p->deck.song), "");
        const juce::ScopedLock sl (p->songCuesLock);
        ASSERT_EQ (p->songCues.count (endless), 1u); // kept under its path, as for a missing file
        EXPECT_DOUBLE_EQ (p->songCues[endless][0], 2.5);
    }
    fifo.deleteFile();

    // A missing song is looked for by name in the set's assets folder and the
    // folder above it; the walk of /dev/fd (each /dev/fd/N names the folder
    // being listed, under a new path at every level) never ended.
    juce::ValueTree root ("STATE");
    root.setProperty ("sceneIndex", 3, nullptr)
        .setProperty ("deckSong", "/gone/never-saved-song-4e1d.wav", nullptr)
        .setProperty ("performanceSetAssets", "/dev/fd", nullptr);
    restore (*p, blobOfTree (root));
    EXPECT_EQ (p->performanceState.sceneIndex.load(), 3);
    EXPECT_EQ (deckPath (p->deck.song), "");
}

TEST (ProcessorState, RestoringStopsAPlayingDeck)
{
    DeckMaterial m ("state-stop");
    DeckFixture f;
    fillDeck (*f.processor, m);
    const auto blob = stateOf (*f.processor);

    TransportPump pump (f.deck);
    f.deck.togglePlay();
    ASSERT_TRUE (f.deck.song.transport.isPlaying());
    restore (*f.processor, blob);
    EXPECT_FALSE (f.deck.song.transport.isPlaying());
    EXPECT_EQ (deckPath (f.deck.song), m.song.getFullPathName());
}

TEST (ProcessorState, OutsideTheStandaloneApplicationTheDeckKeysAreLeftAlone)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    BrimzaPlugKORVANEAudioProcessor p;
    ASSERT_FALSE (p.isStandaloneApplication());

    auto blob = stateOf (p);
    auto root = treeOfBlob (blob);
    EXPECT_FALSE (root.hasProperty ("deckSong"));
    EXPECT_FALSE (root.hasProperty ("deckMode"));

    root.setProperty ("deckSong", "/some/song.wav", nullptr);
    root.setProperty ("deckQuantizeIndex", 7, nullptr);
    restore (p, blobOfTree (root));
    EXPECT_EQ (p.deck.quantizeIndex.load(), 2);
    EXPECT_EQ (treeOfBlob (stateOf (p))["deckSong"].toString(), "/some/song.wav");
}

TEST (ProcessorState, EveryCueTimeAndTempoReadsBackExactly)
{
    // Values the framework's XML writer shortens (sixteen significant
    // digits), beside an ordinary one.
    const double times[] = { 1e18 + 256.0, 1.2345678901234567e19, 12.345678901234567, 0.1 + 0.2, 6.25 };
    auto p = preparedProcessor();
    std::array<double, 9> stored;
    stored.fill (-1.0);
    for (size_t i = 0; i < std::size (times); ++i)
        stored[i] = times[i];
    {
        const juce::ScopedLock sl (p->songCuesLock);
        p->songCues["fnv64:00000000000000aa:7"] = stored;
    }
    p->performanceState.snapshot.cues[8] = times[0];
    p->performanceState.snapshotValid.store (true);
    p->sketchEngine.bpm.store (97.123456789012345);

    juce::MemoryBlock blob;
    p->getStateInformation (blob);
    auto q = preparedProcessor();
    restore (*q, blob);

    auto same = [] (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; };
    const juce::ScopedLock sl (q->songCuesLock);
    const auto& back = q->songCues["fnv64:00000000000000aa:7"];
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE (same (back[i], stored[i])) << i << ": " << back[i];
    EXPECT_TRUE (same (q->performanceState.snapshot.cues[8], times[0])) << q->performanceState.snapshot.cues[8];
    EXPECT_TRUE (same (q->sketchEngine.bpm.load(), 97.123456789012345));
}

// Opening a set does not wait for its files: while a long song is still
// opening the message loop answers, and a set saved then names the same
// files, trims, banks, modes and cues as the one opened; once in, every file
// is where the set put it.
TEST (ProcessorState, ASetSavedWhileItsFilesAreStillOpeningLosesNothing)
{
    DeckMaterial m ("state-pending");
    auto a = preparedProcessor();
    fillDeck (*a, m);
    fillPerformance (*a);
    auto tree = treeOfBlob (stateOf (*a));
    const auto longSong = gatedFile ("state-pending", "Long Mix");
    longSong.replaceWithText ("a long mix only this test holds"); // an identity of its own in the cue database
    tree.setProperty ("deckSong", longSong.getFullPathName(), nullptr);
    const auto set = blobOfTree (tree);

    auto b = preparedProcessor();
    Gate gate;
    b->deck.formatManager.registerFormat (new GatedFormat (gate), false);
    {
        const juce::ScopedLock sl (b->songCuesLock);
        b->songCues.clear();
    }
    gate.openingHeld.store (true);
    b->setStateInformation (set.getData(), (int) set.getSize());

    // Saved at once, before anything could land.
    EXPECT_TRUE (treeOfBlob (stateOf (*b)).isEquivalentTo (tree));

    // The song held in its opening; the rest may land meanwhile.
    ASSERT_TRUE (waitUntil ([&] { return gate.waiting.load() > 0; }));
    bool messageLoopRan = false;
    juce::MessageManager::callAsync ([&] { messageLoopRan = true; });
    EXPECT_TRUE (waitUntil ([&] { return messageLoopRan; }));
    EXPECT_TRUE (waitUntil ([&] { return ! b->deck.isLoadingTag (0) && ! b->deck.isLoadingTag (1); }));
    EXPECT_TRUE (b->deck.isLoadingSong());
    EXPECT_DOUBLE_EQ (b->performanceState.cues[4].load(), 6.25);
    EXPECT_TRUE (treeOfBlob (stateOf (*b)).isEquivalentTo (tree));

    gate.openingHeld.store (false);
    ASSERT_TRUE (waitForDeckLoads (*b));
    auto& deck = b->deck;
    EXPECT_EQ (deckPath (deck.song), longSong.getFullPathName());
    EXPECT_EQ (deckPath (deck.tags[0]), m.tag.getFullPathName());
    EXPECT_EQ (deckPath (deck.tags[1]), m.kick.getFullPathName());
    EXPECT_DOUBLE_EQ (deck.tagTrimStart[0].load(), 0.5);
    EXPECT_DOUBLE_EQ (deck.tagTrimEnd[0].load(), 3.25);
    EXPECT_EQ (deck.activeBank.load(), 2);
    EXPECT_EQ (deckPath (deck.samples[1]), m.snare.getFullPathName());
    EXPECT_EQ (deckPath (deck.samples[4]), m.song.getFullPathName());
    EXPECT_EQ (deck.slotModes[1].load(), 1);
    EXPECT_GT (deck.bankBpm[0][3], 0.0) << "a sample of a bank not active is analysed too";
    // The song the database did not know keeps the set's cues.
    EXPECT_DOUBLE_EQ (b->performanceState.cues[0].load(), 1.5);
    EXPECT_DOUBLE_EQ (b->performanceState.cues[4].load(), 6.25);
    EXPECT_EQ (b->activeCueKey(), b->cueIdentityForFile (longSong));
}
