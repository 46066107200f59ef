// Performance sets: saved with copies of their audio, carried to another
// folder and loaded back; refused when broken; and starting a new set.
#include "app/editor/PerformanceSetMessages.h"
#include "app/processor/StateKeys.h"
#include "platform/SafeFile.h"
#include "support/AllocationCounter.h"
#include "support/DeckFixture.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace brimza::test;

namespace
{
std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> preparedProcessor()
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (44100.0, 512);
    return p;
}

juce::String deckPath (const brimza::StandaloneDeck::Player& player) { return player.path.load(); }

juce::ValueTree treeOfFile (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return treeOfBlob (data);
}

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// A copy of `source` named `name` in the material's subfolder `folder`.
juce::File copyInto (const DeckMaterial& m, const juce::File& source, const char* folder, const juce::String& name)
{
    const auto dir = m.folder.getChildFile (folder);
    dir.createDirectory();
    const auto target = dir.getChildFile (name);
    EXPECT_TRUE (source.copyFileTo (target));
    return target;
}

// A fresh, empty folder for one test's sets.
juce::File setFolder (const juce::String& name)
{
    auto folder = testFolder ("sets").getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (PerformanceSets, ASavedSetCarriesCopiesOfItsAudioAndLoadsBackAfterMoving)
{
    DeckMaterial m ("set-material");
    const auto home = setFolder ("club");
    const auto setFile = home.getChildFile ("Club Night.brimzaset");

    auto a = preparedProcessor();
    fillDeck (*a, m);
    a->performanceState.cues[2].store (3.5);
    a->performanceState.sceneIndex.store (3);
    a->fxRack.rackBypassed.store (true);
    a->keyboardPads[4].store ('k');
    ASSERT_TRUE (a->savePerformanceSet (setFile));

    const auto assets = home.getChildFile ("Club Night Assets");
    const auto saved = treeOfFile (setFile);
    ASSERT_TRUE (saved.hasType ("STATE"));
    EXPECT_EQ ((int) saved["performanceSetVersion"], 3);
    EXPECT_EQ (saved["performanceSetAssets"].toString(), assets.getFullPathName());

    // Every file key points at its copy; the song, also used as a sample, was
    // copied once.
    const auto copyOf = [&assets] (const juce::File& f) { return assets.getChildFile (f.getFileName()).getFullPathName(); };
    EXPECT_EQ (saved["deckSong"].toString(), copyOf (m.song));
    EXPECT_EQ (saved["deckBankSample2_4"].toString(), copyOf (m.song));
    EXPECT_EQ (saved["deckTag0"].toString(), copyOf (m.tag));
    EXPECT_EQ (saved["deckTag1"].toString(), copyOf (m.kick));
    EXPECT_EQ (saved["deckBankSample0_0"].toString(), copyOf (m.kick));
    EXPECT_EQ (saved["deckBankSample0_3"].toString(), copyOf (m.clap));
    EXPECT_EQ (saved["deckBankSample1_0"].toString(), "");
    EXPECT_EQ (namesIn (assets), (juce::StringArray { "808_Clap.flac", "Kick-Hard.wav", "Night Song.wav", "Snare-Hard.wav", "Tag Loop.wav" }));
    EXPECT_TRUE (sameBytes (assets.getChildFile ("Night Song.wav"), m.song));
    // The song identities and other keys are the state writer's own.
    EXPECT_EQ ((int) saved["sceneIndex"], 3);
    EXPECT_TRUE (saved.getChildWithName ("CUE_LIBRARY").getChildWithProperty ("path", a->cueIdentityForFile (m.song)).isValid());

    // Carry the set with its assets folder elsewhere, with the originals gone.
    const auto away = setFolder ("elsewhere");
    ASSERT_TRUE (setFile.moveFileTo (away.getChildFile (setFile.getFileName())));
    ASSERT_TRUE (assets.moveFileTo (away.getChildFile (assets.getFileName())));
    m.folder.deleteRecursively();

    auto b = preparedProcessor();
    const auto movedAssets = away.getChildFile ("Club Night Assets");
    ASSERT_TRUE (b->loadPerformanceSet (away.getChildFile ("Club Night.brimzaset")));
    ASSERT_TRUE (waitForDeckLoads (*b));
    EXPECT_EQ (deckPath (b->deck.song), movedAssets.getChildFile ("Night Song.wav").getFullPathName());
    EXPECT_EQ (deckPath (b->deck.tags[1]), movedAssets.getChildFile ("Kick-Hard.wav").getFullPathName());
    EXPECT_EQ (b->deck.bankFiles[2][1], movedAssets.getChildFile ("Snare-Hard.wav"));
    EXPECT_EQ (b->deck.activeBank.load(), 2);
    EXPECT_EQ (b->deck.bankModes[0][3].load(), 2);
    EXPECT_DOUBLE_EQ (b->deck.tagTrimEnd[0].load(), 3.25);
    EXPECT_DOUBLE_EQ (b->performanceState.cues[2].load(), 3.5);
    EXPECT_EQ (b->performanceState.sceneIndex.load(), 3);
    EXPECT_TRUE (b->fxRack.rackBypassed.load());
    EXPECT_EQ (b->keyboardPads[4].load(), 'k');
    EXPECT_EQ (b->appMode.load(), 0);
    EXPECT_FALSE (b->deck.song.transport.isPlaying());

    // The live tree now names the moved assets folder, so the next saved
    // state finds the files there too.
    EXPECT_EQ (treeOfBlob (stateOf (*b))["performanceSetAssets"].toString(), movedAssets.getFullPathName());
}

TEST (PerformanceSets, SavingALoadedSetBackInPlaceCopiesNothing)
{
    DeckMaterial m ("set-resave");
    const auto home = setFolder ("resave");
    const auto setFile = home.getChildFile ("Live.brimzaset");
    auto p = preparedProcessor();
    fillDeck (*p, m);
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    ASSERT_TRUE (p->loadPerformanceSet (setFile));
    ASSERT_TRUE (waitForDeckLoads (*p));

    const auto assets = home.getChildFile ("Live Assets");
    const auto before = namesIn (assets);
    const auto firstSave = treeOfFile (setFile);
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    EXPECT_EQ (namesIn (assets), before);
    EXPECT_EQ (treeOfFile (setFile)["deckSong"], firstSave["deckSong"]);
}

TEST (PerformanceSets, DifferentFilesOfTheSameNameGetNumberedCopies)
{
    const auto home = setFolder ("clash");
    const auto setFile = home.getChildFile ("Clash.brimzaset");
    const auto assets = home.getChildFile ("Clash Assets");
    assets.createDirectory();
    assets.getChildFile ("Kick.wav").replaceWithText ("an older kick");
    assets.getChildFile ("Loop1.wav").replaceWithText ("an older loop");

    // Three different files named Kick.wav and one named Loop1.wav.
    DeckMaterial m ("set-clash");
    const auto kickA = copyInto (m, m.kick, "a", "Kick.wav");
    const auto kickB = copyInto (m, m.snare, "b", "Kick.wav");
    const auto loop = copyInto (m, m.tag, "c", "Loop1.wav");

    auto p = preparedProcessor();
    p->deck.loadSample (0, kickA);
    p->deck.loadSample (1, kickB);
    p->deck.loadSample (2, loop);
    ASSERT_TRUE (p->savePerformanceSet (setFile));

    const auto saved = treeOfFile (setFile);
    EXPECT_EQ (saved["deckBankSample0_0"].toString(), assets.getChildFile ("Kick2.wav").getFullPathName());
    EXPECT_EQ (saved["deckBankSample0_1"].toString(), assets.getChildFile ("Kick3.wav").getFullPathName());
    EXPECT_EQ (saved["deckBankSample0_2"].toString(), assets.getChildFile ("Loop1_2.wav").getFullPathName());
    EXPECT_TRUE (sameBytes (assets.getChildFile ("Kick3.wav"), m.snare));
    EXPECT_EQ (assets.getChildFile ("Kick.wav").loadFileAsString(), "an older kick");
}

TEST (PerformanceSets, ASaveThatCannotPackageOrWriteLeavesThePreviousSetWhole)
{
    DeckMaterial m ("set-fail");
    const auto home = setFolder ("fail");
    const auto setFile = home.getChildFile ("Keep.brimzaset");
    auto p = preparedProcessor();
    fillDeck (*p, m);
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    juce::MemoryBlock before;
    ASSERT_TRUE (setFile.loadFileAsData (before));

    // A sample deleted since it was loaded cannot be packaged.
    const auto lost = m.folder.getChildFile ("lost.wav");
    ASSERT_TRUE (m.snare.copyFileTo (lost));
    p->deck.loadSample (0, lost);
    ASSERT_TRUE (lost.deleteFile());
    EXPECT_FALSE (p->savePerformanceSet (setFile));

    juce::MemoryBlock after;
    ASSERT_TRUE (setFile.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_TRUE (home.getChildFile ("Keep Assets").getChildFile ("Night Song.wav").existsAsFile());
    EXPECT_EQ (home.findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary file left

    // No path, and a path under a file, cannot be written.
    EXPECT_FALSE (p->savePerformanceSet (juce::File()));
    EXPECT_FALSE (p->savePerformanceSet (setFile.getChildFile ("Inner.brimzaset")));

    EXPECT_EQ (brimza::performanceSetSaveMessage (false).text, "The selected set location could not be written.");
}

TEST (PerformanceSets, SetsThatCannotBeLoadedAreRefusedAndChangeNothing)
{
    DeckMaterial m ("set-refuse");
    const auto home = setFolder ("refuse");
    auto p = preparedProcessor();
    fillDeck (*p, m);

    // A good set whose song was then removed from everywhere.
    const auto good = home.getChildFile ("Good.brimzaset");
    ASSERT_TRUE (p->savePerformanceSet (good));
    juce::MemoryBlock goodData;
    good.loadFileAsData (goodData);
    const auto goodTree = treeOfBlob (goodData);

    const auto write = [&home] (const char* name, const juce::MemoryBlock& data) {
        const auto file = home.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };
    std::mt19937 random (11);
    juce::MemoryBlock noise (2048);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (random() & 0xff);

    auto missingSong = goodTree.createCopy();
    missingSong.setProperty ("deckSong", "/nowhere/Vanished Song.wav", nullptr);
    juce::ValueTree foreign ("PRESET");
    foreign.setProperty ("deckSong", "", nullptr);

    struct Case
    {
        const char* what;
        juce::File file;
    };
    const Case cases[] = {
        { "no file", juce::File() },
        { "a file that does not exist", home.getChildFile ("Absent.brimzaset") },
        { "an empty file", write ("Empty.brimzaset", {}) },
        { "random bytes", write ("Noise.brimzaset", noise) },
        { "truncated", write ("Cut.brimzaset", juce::MemoryBlock (goodData.getData(), goodData.getSize() / 3)) },
        { "another program's XML", write ("Foreign.brimzaset", blobOfTree (foreign)) },
        { "a song found nowhere", write ("Missing.brimzaset", blobOfTree (missingSong)) },
        { "a device that never ends", juce::File ("/dev/zero") },
    };

    TransportPump pump (p->deck);
    p->deck.togglePlay();
    ASSERT_TRUE (p->deck.song.transport.isPlaying());
    p->performanceState.fxActive[0].store (true);
    const auto before = treeOfBlob (stateOf (*p));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (p->loadPerformanceSet (c.file));
        EXPECT_TRUE (p->deck.song.transport.isPlaying());
        EXPECT_TRUE (p->performanceState.fxActive[0].load());
        EXPECT_TRUE (treeOfBlob (stateOf (*p)).isEquivalentTo (before));
    }

    const auto message = brimza::performanceSetLoadMessage (false, home.getChildFile ("Missing.brimzaset"));
    EXPECT_EQ (message.title, "Performance Set not loaded");
    EXPECT_EQ (message.text, "The selected set is empty or unreadable.");
    EXPECT_EQ (message.icon, juce::MessageBoxIconType::WarningIcon);
}

TEST (PerformanceSets, TheVersionKeyIsNotReadAndAnEmptySetClearsTheDeck)
{
    DeckMaterial m ("set-version");
    const auto home = setFolder ("version");
    auto p = preparedProcessor();

    // Saved with nothing loaded: only empty file keys.
    const auto empty = home.getChildFile ("Blank.brimzaset");
    ASSERT_TRUE (p->savePerformanceSet (empty));
    const auto blank = treeOfFile (empty);
    EXPECT_EQ (blank["deckSong"].toString(), "");

    fillDeck (*p, m);
    for (const juce::var version : { juce::var(), juce::var (7), juce::var ("three") })
    {
        SCOPED_TRACE (version.toString());
        auto tree = blank.createCopy();
        if (version.isVoid())
            tree.removeProperty ("performanceSetVersion", nullptr);
        else
            tree.setProperty ("performanceSetVersion", version, nullptr);
        const auto file = home.getChildFile ("Versioned.brimzaset");
        const auto data = blobOfTree (tree);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

        fillDeck (*p, m);
        ASSERT_TRUE (p->loadPerformanceSet (file));
        ASSERT_TRUE (waitForDeckLoads (*p));
        EXPECT_EQ (p->deck.song.readerSource.get(), nullptr);
        EXPECT_EQ (p->deck.bankFiles[2][1], juce::File());
    }

    const auto message = brimza::performanceSetLoadMessage (true, empty);
    EXPECT_EQ (message.title, "Performance Set loaded");
    EXPECT_EQ (message.text, "Blank.brimzaset");
    EXPECT_EQ (brimza::performanceSetSaveMessage (true).text, "State and referenced audio were packaged for recall.");
}

TEST (PerformanceSets, ANewSetEmptiesTheKorvaneModeAndKeepsTheSongsCues)
{
    DeckMaterial m ("set-new");
    auto p = preparedProcessor();
    fillDeck (*p, m);
    auto& ps = p->performanceState;
    ps.cues[3].store (2.75);
    ps.sceneIndex.store (2);
    ps.cueBank.store (1);
    ps.fxActive[2].store (true);
    ps.fxPreset[2].store (4);
    ps.snapshotValid.store (true);
    p->fxRack.buses[5].engaged.store (true);
    p->heldSampleSlot.store (3);
    p->pendingSongTrigger.store (1.0);
    auto* master = p->parameters.getParameter ("masterOutput");
    master->setValueNotifyingHost (0.1f);
    const auto songId = p->cueIdentityForFile (m.song);
    const auto dataFolderFiles = p->getPerformanceDataDirectory().findChildFiles (juce::File::findFiles, true).size();

    p->startNewPerformanceSet();

    EXPECT_EQ (ps.sceneIndex.load(), 0);
    EXPECT_EQ (ps.cueBank.load(), 0);
    EXPECT_FALSE (ps.fxActive[2].load());
    EXPECT_EQ (ps.fxPreset[2].load(), 0);
    EXPECT_FALSE (ps.snapshotValid.load());
    for (auto& cue : ps.cues)
        EXPECT_DOUBLE_EQ (cue.load(), -1.0);
    EXPECT_FALSE (p->fxRack.buses[5].engaged.load());
    EXPECT_EQ (p->heldSampleSlot.load(), -1);
    EXPECT_DOUBLE_EQ (p->pendingSongTrigger.load(), -1.0);
    EXPECT_FLOAT_EQ (master->getValue(), master->getDefaultValue());

    EXPECT_EQ (p->deck.song.readerSource.get(), nullptr);
    EXPECT_EQ (p->deck.tags[0].readerSource.get(), nullptr);
    EXPECT_EQ (p->deck.bankFiles[2][1], juce::File());
    EXPECT_EQ (p->activeCueKey(), "");
    {
        // The song's cues stay in the database for the next time it is loaded.
        const juce::ScopedLock sl (p->songCuesLock);
        ASSERT_EQ (p->songCues.count (songId), 1u);
        EXPECT_DOUBLE_EQ (p->songCues[songId][3], 2.75);
    }
    EXPECT_EQ (p->getPerformanceDataDirectory().findChildFiles (juce::File::findFiles, true).size(), dataFolderFiles);

    // Loading the song again brings its cues back.
    ASSERT_TRUE (p->deck.loadSong (m.song));
    p->songDidChange();
    EXPECT_DOUBLE_EQ (ps.cues[3].load(), 2.75);
}

TEST (PerformanceSets, TheDefaultSetLivesInTheDataFolder)
{
    auto p = makeStandaloneProcessor();
    const auto folder = p->getPerformanceDataDirectory().getChildFile ("Performance Sets");
    folder.deleteRecursively();
    const auto file = p->getDefaultPerformanceSetFile();
    EXPECT_EQ (file, folder.getChildFile ("Current Performance Set.brimzaset"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (BrimzaPlugKORVANEAudioProcessor::assetsFolderForSet (file),
               folder.getChildFile ("Current Performance Set Assets"));
}

TEST (PerformanceSets, TheEngineIsResetByTheNextAudioBlockWhichAllocatesNothing)
{
    DeckMaterial m ("set-audio");
    auto p = preparedProcessor();
    fillDeck (*p, m);
    p->deck.togglePlay();
    p->performanceState.fxActive[1].store (true);
    p->engine.startGesture (2, 64.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count) {
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
        }
    };
    runBlocks (20); // warm up on this thread

    p->startNewPerformanceSet();
    EXPECT_TRUE (p->engine.resetRequested.load());
    EXPECT_EQ (allocationsOnOwnThread ([&] { runBlocks (10); }), 0u);
    EXPECT_FALSE (p->engine.resetRequested.load());
    EXPECT_EQ (p->engine.activeGesture.load(), -1);
}

TEST (PerformanceSets, SetsWhoseNamesDifferOnlyInCaseEachKeepTheirOwnFiles)
{
    // Two different kicks of the same name, one in each of two sets' assets
    // folders whose names differ only in letter case.
    DeckMaterial m ("set-case");
    const auto home = setFolder ("case");
    const auto lower = home.getChildFile ("gig.brimzaset");
    const auto upper = home.getChildFile ("Gig.brimzaset");
    const auto kick = copyInto (m, m.kick, "k", "Kick.wav");

    auto p = preparedProcessor();
    ASSERT_TRUE (p->deck.loadSong (m.song));
    p->deck.loadSample (0, kick);
    ASSERT_TRUE (p->savePerformanceSet (lower));
    ASSERT_TRUE (p->loadPerformanceSet (lower));
    ASSERT_TRUE (waitForDeckLoads (*p));

    // Saved again under the other case: a set of its own with its own copies.
    const auto upperAssets = home.getChildFile ("Gig Assets");
    ASSERT_TRUE (p->savePerformanceSet (upper));
    const auto saved = treeOfFile (upper);
    EXPECT_EQ (saved["deckSong"].toString(), upperAssets.getChildFile ("Night Song.wav").getFullPathName());
    EXPECT_EQ (saved["deckBankSample0_0"].toString(), upperAssets.getChildFile ("Kick.wav").getFullPathName());
    EXPECT_EQ (namesIn (upperAssets), (juce::StringArray { "Kick.wav", "Night Song.wav" }));
    EXPECT_TRUE (sameBytes (upperAssets.getChildFile ("Kick.wav"), m.kick));

    // "Gig" now gets another kick under the same name.
    ASSERT_TRUE (m.snare.copyFileTo (upperAssets.getChildFile ("Kick.wav")));
    ASSERT_TRUE (p->loadPerformanceSet (upper));
    ASSERT_TRUE (waitForDeckLoads (*p));
    ASSERT_TRUE (p->savePerformanceSet (upper));
    ASSERT_TRUE (p->loadPerformanceSet (lower));
    ASSERT_TRUE (waitForDeckLoads (*p));
    ASSERT_TRUE (p->savePerformanceSet (lower));
    EXPECT_TRUE (sameBytes (juce::File (treeOfFile (upper)["deckBankSample0_0"].toString()), m.snare));
    EXPECT_TRUE (sameBytes (juce::File (treeOfFile (lower)["deckBankSample0_0"].toString()), m.kick));

    // Both carried elsewhere with their assets and loaded under a fresh home
    // whose data folder holds a third file of that name: each set brings back
    // exactly its own files.
    const auto away = setFolder ("case-away");
    for (const auto* name : { "gig.brimzaset", "Gig.brimzaset", "gig Assets", "Gig Assets" })
        ASSERT_TRUE (home.getChildFile (name).moveFileTo (away.getChildFile (name))) << name;
    m.folder.deleteRecursively();

    const juce::String oldHome (std::getenv ("HOME")), oldConfig (std::getenv ("XDG_CONFIG_HOME"));
    const auto freshHome = testFolder ("sets").getChildFile ("fresh-home");
    freshHome.deleteRecursively();
    setenv ("HOME", freshHome.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", freshHome.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    {
        auto fresh = preparedProcessor();
        const auto decoy = fresh->getPerformanceDataDirectory().getChildFile ("Imported Audio").getChildFile ("Kick.wav");
        EXPECT_TRUE (decoy.replaceWithText ("someone else's kick"));

        const struct
        {
            const char* set;
            const char* assets;
        } cases[] = { { "gig.brimzaset", "gig Assets" }, { "Gig.brimzaset", "Gig Assets" } };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.set);
            ASSERT_TRUE (fresh->loadPerformanceSet (away.getChildFile (c.set)));
            ASSERT_TRUE (waitForDeckLoads (*fresh));
            const auto assets = away.getChildFile (c.assets);
            EXPECT_EQ (deckPath (fresh->deck.song), assets.getChildFile ("Night Song.wav").getFullPathName());
            EXPECT_EQ (fresh->deck.bankFiles[0][0], assets.getChildFile ("Kick.wav"));
        }
    }
    setenv ("HOME", oldHome.toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    freshHome.deleteRecursively();
}

TEST (PerformanceSets, SavingAnUnchangedSetAgainReusesItsCopies)
{
    // The state still names the original files, two of which share a name.
    DeckMaterial m ("set-again");
    const auto home = setFolder ("again");
    const auto setFile = home.getChildFile ("Again.brimzaset");
    const auto assets = home.getChildFile ("Again Assets");
    const auto otherKick = copyInto (m, m.snare, "other", m.kick.getFileName());

    auto p = preparedProcessor();
    fillDeck (*p, m);
    p->deck.setSampleBank (1);
    p->deck.loadSample (4, otherKick);

    ASSERT_TRUE (p->savePerformanceSet (setFile));
    const auto first = treeOfFile (setFile);
    const auto copies = namesIn (assets);
    EXPECT_TRUE (copies.contains ("Kick-Hard2.wav"));

    for (int again = 0; again < 2; ++again)
    {
        ASSERT_TRUE (p->savePerformanceSet (setFile));
        EXPECT_EQ (namesIn (assets), copies);
        const auto saved = treeOfFile (setFile);
        for (const auto& key : brimza::statekeys::audioFileKeys())
            EXPECT_EQ (saved.getProperty (key).toString(), first.getProperty (key).toString()) << key;
    }
    EXPECT_TRUE (sameBytes (assets.getChildFile ("Kick-Hard2.wav"), m.snare));

    // A copy whose bytes changed since is not the file any more.
    ASSERT_TRUE (assets.getChildFile ("Kick-Hard.wav").replaceWithText ("edited by hand"));
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    EXPECT_EQ (treeOfFile (setFile)["deckBankSample0_0"].toString(), assets.getChildFile ("Kick-Hard3.wav").getFullPathName());
    EXPECT_TRUE (sameBytes (assets.getChildFile ("Kick-Hard3.wav"), m.kick));
}

TEST (PerformanceSets, TemporaryFilesOfAnInterruptedSaveAreRemovedByTheNextSaveAndAtStartUp)
{
    DeckMaterial m ("set-interrupted");
    const auto home = setFolder ("interrupted");
    const auto setFile = home.getChildFile ("Cut.brimzaset");
    const auto assets = home.getChildFile ("Cut Assets");
    ASSERT_TRUE (assets.createDirectory());

    // What a save cut short leaves: the set's and a copy's temporary files.
    // Files of the user's own that only look alike stay.
    const auto leftSet = brimza::files::temporaryFileFor (setFile);
    const auto leftCopy = brimza::files::temporaryFileFor (assets.getChildFile ("Kick-Hard.wav"));
    const auto userFiles = { home.getChildFile (".notes.partial-draft"), assets.getChildFile ("Kick.partial-1.wav") };
    for (const auto& f : { leftSet, leftCopy })
        ASSERT_TRUE (f.replaceWithText ("half written"));
    for (const auto& f : userFiles)
        ASSERT_TRUE (f.replaceWithText ("mine"));
    EXPECT_TRUE (leftSet.getFileName().startsWith (".Cut.brimzaset.partial-"));

    auto p = preparedProcessor();
    fillDeck (*p, m);
    ASSERT_TRUE (p->savePerformanceSet (setFile));
    EXPECT_FALSE (leftSet.exists());
    EXPECT_FALSE (leftCopy.exists());
    for (const auto& f : userFiles)
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName();
    EXPECT_EQ (home.findChildFiles (juce::File::findFiles, false).size(), 2); // the set and the user's file

    // At start-up the data folder's own sets are cleaned the same way.
    const auto sets = p->getPerformanceDataDirectory().getChildFile ("Performance Sets");
    const auto leftovers = { brimza::files::temporaryFileFor (sets.getChildFile ("Current Performance Set.brimzaset")),
                             brimza::files::temporaryFileFor (sets.getChildFile ("Current Performance Set Assets/Kick.wav")),
                             brimza::files::temporaryFileFor (p->getGlobalMidiSettingsFile()) };
    for (const auto& f : leftovers)
        ASSERT_TRUE (f.getParentDirectory().createDirectory() && f.replaceWithText ("half written"));
    auto restarted = makeStandaloneProcessor();
    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
}
