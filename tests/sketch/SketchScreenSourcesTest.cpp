// The Sketch screen's source and drum actions: the source chooser, the three
// chop buttons, the drum-folder chooser, DRUM PICK and BACK.
#include "platform/SongFormats.h"
#include "support/AudioSynthesis.h"
#include "support/SketchFixture.h"
#include "support/SketchScreenFixture.h"
#include "support/TestFiles.h"

#include <set>

#include <unistd.h>

using namespace brimza;
using namespace brimza::test;

namespace
{
juce::File drumLoop()
{
    DrumPattern pattern;
    pattern.seconds = 4.0;
    pattern.sampleRate = 48000.0;
    const auto file = testFolder ("sketch-screen").getChildFile ("Drum Loop.wav");
    if (! file.existsAsFile())
        EXPECT_TRUE (writeWav (file, synthesiseDrums (pattern), pattern.sampleRate));
    return file;
}

// A drum folder holding copies of the named files of the rock kit.
juce::File kitFolder (const juce::String& name, const juce::StringArray& files)
{
    const auto folder = testFolder ("sketch-kits").getChildFile (name);
    folder.createDirectory();
    for (const auto& f : files)
        EXPECT_TRUE (hydrogenKit ("GMRockKit").getChildFile (f).copyFileTo (folder.getChildFile (f)));
    return folder;
}

struct SketchScreenSources : SketchScreenFixture
{
    juce::File drumOf (int pad) const { return engine.currentDrumFiles[(size_t) pad]; }
};
} // namespace

TEST_F (SketchScreenSources, LoadSourceAsksForAFileAndLoadsItIntoThePad)
{
    click (view.loadSourceButton);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    const auto& request = dialogs.choosers.back().request;
    EXPECT_EQ (request.title, "Load source audio");
    EXPECT_EQ (request.patterns, "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.mp4;*.opus");
    EXPECT_EQ (request.initialLocation, brimza::songformats::songFolder());
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    ASSERT_NE (view.sourceChooser, nullptr);

    // Cancelled, or a path that is no file: nothing changes.
    dialogs.answerChooser ({});
    click (view.loadSourceButton);
    dialogs.answerChooser (testFolder ("sketch-screen"));
    EXPECT_EQ (engine.pads[0].sample.load(), nullptr);

    click (view.loadSourceButton);
    dialogs.answerChooser (drumLoop());
    ASSERT_NE (engine.pads[0].sample.load(), nullptr);
    EXPECT_EQ (view.padButtons[0].getButtonText(), "01  DRUM LOOP\nSOURCE / EDIT");
    EXPECT_TRUE (view.statusLabel.getText().contains ("/  Drum Loop  /"));

    // In a chop bank, or from a drum pad, the audio goes to the BANK A pad of
    // the selected source's number, chosen when the chooser opens.
    struct Case
    {
        int bank, selectedPad, selectedSource, loadedPad;
    };
    for (auto c : { Case { 2, 3, 5, 5 }, Case { 1, 2, 1, 1 }, Case { 0, 12, 6, 6 }, Case { 0, 3, 0, 3 } })
    {
        engine.activeBank = c.bank;
        engine.selectedSource = c.selectedSource;
        view.selectedPad = c.selectedPad;
        engine.pads[(size_t) c.loadedPad].sample = nullptr;
        click (view.loadSourceButton);
        EXPECT_EQ (view.selectedPad, c.loadedPad);
        dialogs.answerChooser (drumLoop());
        EXPECT_NE (engine.pads[(size_t) c.loadedPad].sample.load(), nullptr) << c.bank << " " << c.selectedPad;
        EXPECT_EQ (engine.activeBank.load(), 0);
    }
}

TEST_F (SketchScreenSources, ANewChooserReplacesTheOldAndAnswersAfterTheScreenAreDropped)
{
    auto screen = std::make_unique<SketchModeView> (*processor);
    screen->chooseSource();
    auto* first = screen->sourceChooser.get();
    screen->chooseSource();
    EXPECT_NE (screen->sourceChooser.get(), first);
    screen->chooseDrumFolder();
    EXPECT_NE (screen->drumFolderChooser, nullptr);
    ASSERT_EQ (dialogs.choosers.size(), 3u);

    screen.reset();
    dialogs.answerChooser (hydrogenKit ("TR808EmulationKit"));
    dialogs.answerChooser (drumLoop());
    EXPECT_EQ (engine.drumCount.load(), 0);
    EXPECT_EQ (engine.pads[0].sample.load(), nullptr);
}

TEST_F (SketchScreenSources, ChopButtonsCutTheCurrentSource)
{
    // Without a source nothing changes.
    for (auto* button : { &view.smartChopButton, &view.transientChopButton, &view.equalChopButton })
        click (*button);
    EXPECT_EQ (engine.activeBank.load(), 0);
    EXPECT_EQ (engine.slices[0][0].load(), nullptr);

    // SMART 16 and TRANSIENT run the same onset analysis.
    engine.loadSourceIntoPad (2, drumLoop());
    click (view.smartChopButton);
    EXPECT_EQ (engine.activeBank.load(), 1);
    std::array<int, 16> smart {};
    for (int k = 0; k < 16; ++k)
        smart[(size_t) k] = engine.slices[2][(size_t) k].load()->start;
    engine.activeBank = 0;
    click (view.transientChopButton);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ (engine.slices[2][(size_t) k].load()->start, smart[(size_t) k]);

    // EQUAL 16 on a play range 0..1000: 0, 62, 125, 187, 250, ..., 937 and 1000.
    engine.loadSourceIntoPad (6, writeFloatWav ("sketch-screen", "thousand.wav", constantAudio (0.3f, 1000)));
    click (view.equalChopButton);
    EXPECT_EQ (engine.activeBank.load(), 2);
    for (int k = 0; k < 16; ++k)
    {
        const auto* slice = engine.slices[6][(size_t) k].load();
        ASSERT_NE (slice, nullptr);
        EXPECT_EQ (slice->start, 1000 * k / 16) << k;
        EXPECT_EQ (slice->end, k == 15 ? 1000 : 1000 * (k + 1) / 16) << k;
    }
    EXPECT_EQ (engine.slices[6][1].load()->start, 62);
    EXPECT_EQ (engine.slices[6][3].load()->start, 187);
    EXPECT_EQ (engine.slices[6][15].load()->start, 937);
}

// Selecting an empty pad after loading a source leaves the loaded one
// current: every chop button then cuts it into its own pad's slices and
// shows that pad's chop bank, never filling the empty pad with its audio.
TEST_F (SketchScreenSources, ChoppingAfterSelectingAnEmptyPadCutsTheLoadedPad)
{
    for (auto* button : { &view.smartChopButton, &view.transientChopButton, &view.equalChopButton })
    {
        engine.restoreState (juce::ValueTree ("SKETCH_SESSION"));
        engine.loadSourceIntoPad (6, drumLoop());
        pressPad (2); // pad 3 of BANK A, empty
        ASSERT_EQ (engine.selectedSource.load(), 2);

        click (*button);
        for (int k = 0; k < 16; ++k)
        {
            EXPECT_EQ (engine.slices[2][(size_t) k].load(), nullptr) << button->getButtonText() << " " << k;
            ASSERT_NE (engine.slices[6][(size_t) k].load(), nullptr) << button->getButtonText() << " " << k;
        }
        EXPECT_EQ (engine.selectedSource.load(), 6);
        EXPECT_EQ (engine.activeBank.load(), 2);
        EXPECT_TRUE (engine.getPadSnapshot (0).chopName.startsWith ("CHOP 01 DRUM LOOP"));
    }
}

TEST_F (SketchScreenSources, TheDrumFolderChooserIndexesTheChosenFolder)
{
    click (view.drumFolderButton);
    ASSERT_EQ (dialogs.choosers.size(), 1u);
    EXPECT_EQ (dialogs.choosers.back().request.title, "Choose drum sample folder");
    EXPECT_EQ (dialogs.choosers.back().request.patterns, "");
    EXPECT_EQ (dialogs.choosers.back().request.flags,
               juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    dialogs.answerChooser (hydrogenKit ("TR808EmulationKit"));
    EXPECT_EQ (engine.drumCount.load(), 16);
    EXPECT_TRUE (view.statusLabel.getText().endsWith ("DRUM INDEX 16"));

    click (view.drumFolderButton);
    dialogs.answerChooser ({});
    EXPECT_EQ (engine.drumCount.load(), 16);
}

TEST_F (SketchScreenSources, DrumPickFillsUnlockedPadsByRoleAndBackUndoesIt)
{
    // Nothing indexed: nothing changes.
    click (view.drumPickButton);
    for (int p = 8; p < 16; ++p)
        EXPECT_EQ (engine.pads[(size_t) p].drum.load(), nullptr);

    engine.indexDrumFolder (hydrogenKit ("GMRockKit"));
    std::set<int> rolesInKit;
    {
        const juce::ScopedLock sl (engine.lock);
        for (const auto& entry : engine.drumIndex)
            rolesInKit.insert (entry.role);
    }
    ASSERT_TRUE (rolesInKit.count (SketchModeEngine::roleKick) && rolesInKit.count (SketchModeEngine::roleSnare));

    const auto lockedFile = hydrogenKit ("GMRockKit").getChildFile ("Tom1-Soft.wav");
    ASSERT_TRUE (engine.assignDrum (9, lockedFile, SketchModeEngine::roleOther));
    engine.pads[9].locked = true;

    click (view.drumPickButton);
    std::array<juce::File, 16> firstPick;
    for (int p = 8; p < 16; ++p)
    {
        const auto& pad = engine.pads[(size_t) p];
        firstPick[(size_t) p] = drumOf (p);
        if (p == 9)
        {
            EXPECT_EQ (drumOf (p), lockedFile);
            continue;
        }
        const int role = SketchModeEngine::defaultRoles[(size_t) p];
        if (rolesInKit.count (role) == 0)
        {
            EXPECT_EQ (pad.drum.load(), nullptr) << p;
            continue;
        }
        ASSERT_NE (pad.drum.load(), nullptr) << p;
        EXPECT_EQ (pad.drum.load()->path, drumOf (p).getFullPathName());
        EXPECT_EQ ((int) SketchModeEngine::classifyDrumFile (drumOf (p)), role) << drumOf (p).getFileName();
        EXPECT_EQ (pad.role.load(), role);
        EXPECT_EQ (pad.layer.load(), SketchModeEngine::layerDrum);
    }
    EXPECT_EQ (engine.previousDrumFiles[9], lockedFile);
    EXPECT_EQ (engine.previousDrumFiles[8], juce::File());

    // A second pick moves every refillable pad to another file of its role.
    click (view.drumPickButton);
    EXPECT_NE (drumOf (8), firstPick[8]);
    EXPECT_EQ (engine.priorDrumFiles[8], firstPick[8]);
    const auto secondPick = engine.currentDrumFiles;

    // BACK returns to the first pick, a second BACK to the second; the locked pad stays.
    click (view.drumBackButton);
    for (int p = 8; p < 16; ++p)
        EXPECT_EQ (drumOf (p), firstPick[(size_t) p]) << p;
    click (view.drumBackButton);
    for (int p = 8; p < 16; ++p)
        EXPECT_EQ (drumOf (p), secondPick[(size_t) p]) << p;
    EXPECT_EQ (drumOf (9), lockedFile);
}

TEST_F (SketchScreenSources, DrumPickAvoidsTheLastTwoFilesWhileItCan)
{
    // One kick: the pad keeps getting it; a role without files leaves its pad alone.
    engine.indexDrumFolder (kitFolder ("one kick", { "Kick-Hard.wav" }));
    for (int i = 0; i < 3; ++i)
    {
        click (view.drumPickButton);
        EXPECT_EQ (drumOf (8).getFileName(), "Kick-Hard.wav");
        EXPECT_EQ (engine.pads[9].drum.load(), nullptr);
    }

    // Three kicks: every pick differs from the two before it.
    engine.indexDrumFolder (kitFolder ("three kicks", { "Kick-Hard.wav", "Kick-Med.wav", "Kick-Soft.wav" }));
    juce::StringArray picks;
    for (int i = 0; i < 12; ++i)
    {
        click (view.drumPickButton);
        picks.add (drumOf (8).getFileName());
        if (i >= 2)
            EXPECT_TRUE (picks[i] != picks[i - 1] && picks[i] != picks[i - 2]) << picks.joinIntoString (", ");
    }
}

TEST_F (SketchScreenSources, BackToAnEmptySetClearsDrumPadsOnlyInBankA)
{
    // Neutral folder name: the folder's name takes part in the classification.
    engine.indexDrumFolder (kitFolder ("pair", { "Kick-Hard.wav", "Snare-Hard.wav" }));
    click (view.drumPickButton); // the set before it was empty
    ASSERT_EQ (drumOf (8).getFileName(), "Kick-Hard.wav");
    ASSERT_EQ (drumOf (9).getFileName(), "Snare-Hard.wav");

    click (view.drumBackButton);
    for (int p : { 8, 9 })
    {
        EXPECT_EQ (engine.pads[(size_t) p].drum.load(), nullptr);
        EXPECT_EQ (drumOf (p), juce::File());
        EXPECT_EQ (engine.pads[(size_t) p].layer.load(), SketchModeEngine::layerDrum);
    }

    // In a chop bank, going back to an empty set leaves the pads as they are.
    click (view.drumPickButton);
    engine.activeBank = 1;
    click (view.drumBackButton);
    EXPECT_NE (engine.pads[8].drum.load(), nullptr);
    EXPECT_EQ (drumOf (8).getFileName(), "Kick-Hard.wav");
}

namespace
{
// A 16-bit stereo WAV at `rate` whose header announces `frames` frames; the
// audio is a sparse run of zeros, so even gigabytes take no disk space.
juce::File announcedWav (const juce::String& name, double rate, juce::int64 frames)
{
    const auto file = testFolder ("sketch-bounds").getChildFile (name);
    const auto dataBytes = (juce::uint32) (frames * 4);
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (36 + dataBytes));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1); // PCM
    header.writeShort (2);
    header.writeInt ((int) rate);
    header.writeInt ((int) rate * 4);
    header.writeShort (4);
    header.writeShort (16);
    header.write ("data", 4);
    header.writeInt ((int) dataBytes);
    EXPECT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
    EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getDataSize() + dataBytes)), 0);
    return file;
}
} // namespace

// A source longer than ten minutes at its own rate is refused before it is
// decoded, with a message in the status line; the pads keep what they had.
TEST_F (SketchScreenSources, OversizedOrUnreadableSourcesEndInAMessage)
{
    engine.loadSourceIntoPad (1, drumLoop());
    auto* kept = engine.pads[1].sample.load();
    const auto notAudio = testFolder ("sketch-bounds").getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));

    struct
    {
        juce::File file;
        bool loads;
        juce::String status;
    } cases[] = {
        { announcedWav ("Hours.wav", 48000.0, 700'000'000), false, "NOT LOADED: HOURS.WAV IS LONGER THAN 10 MINUTES" },
        { announcedWav ("Just Over.wav", 1000.0, 600'001), false, "NOT LOADED: JUST OVER.WAV IS LONGER THAN 10 MINUTES" },
        { notAudio, false, "NOT LOADED: NOTES.WAV IS NOT A READABLE AUDIO FILE" },
        { announcedWav ("Ten Minutes.wav", 1000.0, 600'000), true, "" },
    };
    for (const auto& c : cases)
    {
        view.selectedPad = 5;
        click (view.loadSourceButton);
        dialogs.answerChooser (c.file);
        EXPECT_EQ (engine.pads[5].sample.load() != nullptr, c.loads) << c.file.getFileName();
        EXPECT_EQ (engine.pads[1].sample.load(), kept);
        if (c.loads)
            EXPECT_TRUE (view.statusLabel.getText().startsWith ("BANK A  /  SOURCE 6  /  Ten Minutes")) << view.statusLabel.getText();
        else
            EXPECT_EQ (view.statusLabel.getText(), c.status);
    }
}

// Links that lead back up the tree or into a folder already walked are
// skipped: every file is indexed once and the walk ends.
TEST_F (SketchScreenSources, DrumFolderLinksAreWalkedOnceAndLargeFoldersStopWithAMessage)
{
    const auto root = kitFolder ("Linked Kit", { "Kick-Hard.wav", "Snare-Med.wav" });
    const auto hats = root.getChildFile ("Hats");
    ASSERT_TRUE (hats.createDirectory());
    ASSERT_TRUE (hydrogenKit ("GMRockKit").getChildFile ("HatClosed-Med.wav").copyFileTo (hats.getChildFile ("Closed.wav")));
    const auto link = [] (const char* target, const juce::File& at) {
        ASSERT_EQ (::symlink (target, at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    };
    link (".", root.getChildFile ("Self"));
    link ("..", hats.getChildFile ("Up"));
    link ("../Hats", root.getChildFile ("Hats Again"));
    link ((root.getFullPathName() + "/Hats/Up/Self").toRawUTF8(), hats.getChildFile ("Around"));

    click (view.drumFolderButton);
    dialogs.answerChooser (root);
    EXPECT_EQ (engine.drumCount.load(), 3);
    std::set<juce::String> names;
    for (const auto& entry : engine.drumIndex)
        names.insert (entry.file.getFileName());
    EXPECT_EQ (names, (std::set<juce::String> { "Closed.wav", "Kick-Hard.wav", "Snare-Med.wav" }));
    EXPECT_TRUE (view.statusLabel.getText().endsWith ("DRUM INDEX 3"));

    // More drum files than the limit: the first ones are kept and the status
    // line says the walk stopped.
    const auto crowded = testFolder ("sketch-bounds").getChildFile ("Crowded");
    ASSERT_TRUE (crowded.createDirectory());
    for (int i = 0; i < SketchModeEngine::maxDrumFiles + 5; ++i)
        ASSERT_EQ (::symlink ("missing", crowded.getChildFile ("kick " + juce::String (i) + ".wav").getFullPathName().toRawUTF8()), 0);
    click (view.drumFolderButton);
    dialogs.answerChooser (crowded);
    EXPECT_EQ (engine.drumCount.load(), SketchModeEngine::maxDrumFiles);
    EXPECT_EQ (view.statusLabel.getText(), "DRUM FOLDER TOO LARGE: INDEX STOPPED AT 10000 FILES");

    // A folder that indexes whole takes the message away.
    click (view.drumFolderButton);
    dialogs.answerChooser (root);
    EXPECT_TRUE (view.statusLabel.getText().endsWith ("DRUM INDEX 3"));
}
