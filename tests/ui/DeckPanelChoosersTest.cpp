// The deck panel's file choosers, answered through the chooser seam, and the
// drop trim menu, answered through the dialog seam.
#include "ui/DeckPanel.h"

#include "platform/DataFolders.h"
#include "support/ChooserRecorder.h"
#include "support/DeckFixture.h"
#include "support/DeckPanelFixture.h"
#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

namespace brimza::test
{
namespace
{
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;
// Every format that opens, and only those (the format tests open each).
constexpr const char* audioPatterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.mp4;*.opus";

// The song choosers start in the user's music folder, else at home; never in
// the process's working directory.
juce::File songFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File notAudio()
{
    auto file = testFolder ("choosers").getChildFile ("notes.wav");
    file.replaceWithText ("not audio at all");
    return file;
}

juce::File missing() { return testFolder ("choosers").getChildFile ("gone.wav"); }

juce::File songFile (const juce::String& name, double bpm)
{
    DrumPattern pattern;
    pattern.bpm = bpm;
    pattern.seconds = 6.0;
    return writeDrumFile (name, pattern);
}
} // namespace

TEST (DeckPanelChoosers, SongChooserLoadsExistingReadableFilesOnly)
{
    DeckPanelFixture f;
    ChooserRecorder choosers;
    std::vector<juce::String> calls;
    f.panel.onDeckStart = [&] { calls.push_back ("start"); };
    f.panel.onSongLoaded = [&] { calls.push_back ("loaded"); };

    struct Case
    {
        const char* what;
        juce::File answer;
        bool loads;
    };
    const Case cases[] {
        { "cancelled", {}, false },
        { "a folder", testFolder ("choosers"), false },
        { "missing", missing(), false },
        { "unreadable", notAudio(), false },
        { "a song", DeckRenderFixture::constantFile ("Chosen Song", 0.1f, 2.0), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        f.deck.inputMode = 1;
        calls.clear();
        click (f.panel.loadSongButton);
        ASSERT_EQ (choosers.opened.size(), 1u);
        EXPECT_EQ (choosers.last().title, "Load a song");
        EXPECT_EQ (choosers.last().flags, openFlags);
        EXPECT_EQ (choosers.last().patterns, audioPatterns);
        EXPECT_EQ (choosers.last().initialLocation, songFolder());
        EXPECT_NE (choosers.last().initialLocation, juce::File::getCurrentWorkingDirectory());
        choosers.answer (c.answer);
        ASSERT_TRUE (waitUntil ([&] { return ! f.deck.isLoadingSong(); }, 20000)) << "the song loads in the background";

        EXPECT_EQ (f.deck.song.readerSource != nullptr, c.loads);
        EXPECT_EQ (f.deck.inputMode.load(), c.loads ? 0 : 1) << "a loaded song brings MODE back to DECK";
        EXPECT_EQ (calls, (c.loads ? std::vector<juce::String> { "start", "loaded" } : std::vector<juce::String> {}));
    }
}

TEST (DeckPanelChoosers, ASongLoadKeepsEachSongsCues)
{
    // Wired as the editor wires it: the song change stores the cues of the
    // song that goes, then brings back those of the song that comes.
    DeckFixture fx;
    DeckPanel panel (fx.deck);
    ChooserRecorder choosers;
    auto& cues = fx.processor->performanceState.cues;
    panel.onSongLoaded = [&] { fx.processor->songDidChange(); };

    const auto load = [&] (const juce::File& file) {
        panel.chooseSong();
        choosers.answer (file);
        ASSERT_TRUE (waitUntil ([&] { return ! fx.deck.isLoadingSong(); }, 20000));
    };
    const auto a = songFile ("cue song a", 120.0), b = songFile ("cue song b", 96.0);

    load (a);
    cues[1] = 2.5;
    cues[4] = 4.0;
    load (b);
    EXPECT_EQ (cues[1].load(), -1.0) << "song b has no cues yet";
    cues[2] = 1.0;
    load (a);
    EXPECT_EQ (cues[1].load(), 2.5);
    EXPECT_EQ (cues[4].load(), 4.0);
    EXPECT_EQ (cues[2].load(), -1.0);
    load (b);
    EXPECT_EQ (cues[2].load(), 1.0);
}

TEST (DeckPanelChoosers, SampleAndDropChoosers)
{
    DeckPanelFixture f;
    ChooserRecorder choosers;
    auto& d = f.deck;
    const auto clap = DeckRenderFixture::constantFile ("Clap", 0.5f, 1.0);

    // A sample goes into the active bank's slot; its name follows at the next refresh.
    d.setSampleBank (1);
    click (f.panel.sampleLcdButtons[3]);
    EXPECT_EQ (choosers.last().title, "Load trigger audio");
    EXPECT_EQ (choosers.last().flags, openFlags);
    choosers.answer (missing());
    EXPECT_EQ (d.samples[3].readerSource, nullptr);
    click (f.panel.sampleLcdButtons[3]);
    choosers.answer (clap);
    EXPECT_TRUE (waitUntil ([&] { return d.bankFiles[1][3] == clap; })) << "opened in the background";
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.sampleLcdButtons[3].getButtonText(), "Clap");

    // A drop opens in the background; once in, its trims are reset, it shows
    // and the owner's trim editor opens. One that does not open says why.
    std::vector<int> trims;
    f.panel.onEditDropTrim = [&] (int drop) { trims.push_back (drop); };
    d.tagTrimStart[1] = 1.0;
    d.tagTrimEnd[1] = 2.0;
    click (f.panel.dropLoadButtons[1]);
    EXPECT_EQ (choosers.last().title, "Load producer or DJ Drop (trim to a maximum of 15 seconds)");
    EXPECT_EQ (choosers.last().patterns, audioPatterns);
    choosers.answer (notAudio());
    EXPECT_TRUE (waitUntil ([&] { return f.panel.informationText().startsWith ("CANNOT OPEN notes.wav: "); }));
    EXPECT_TRUE (trims.empty()) << "an unreadable drop opens no editor";
    EXPECT_EQ (d.tagTrimStart[1].load(), 1.0);
    click (f.panel.dropLoadButtons[1]);
    choosers.answer (clap);
    EXPECT_TRUE (waitUntil ([&] { return ! trims.empty(); }));
    EXPECT_EQ (trims, std::vector<int> { 1 });
    EXPECT_EQ (d.tagTrimStart[1].load(), 0.0);
    EXPECT_EQ (d.tagTrimEnd[1].load(), -1.0);
    EXPECT_EQ (f.panel.dropTriggerButtons[1].getButtonText(), "DROP 2: Clap");
    EXPECT_EQ (f.panel.dropTrimButtons[1].getButtonText(), "TRIM");
}

TEST (DeckPanelChoosers, ANewChooserOrTheEndOfThePanelSilencesTheOpenOne)
{
    DeckRenderFixture f;
    ChooserRecorder choosers;
    const auto song = DeckRenderFixture::constantFile ("late answer", 0.1f, 1.0);
    {
        DeckPanel panel (f.deck);
        panel.chooseSong();
        panel.chooseSample (0);
        auto first = std::move (choosers.opened.front());
        first.answer (song);
        EXPECT_FALSE (f.deck.isLoadingSong()) << "the replaced song chooser answers nothing";
        EXPECT_EQ (f.deck.song.readerSource, nullptr);

        choosers.answer (song);
        EXPECT_TRUE (waitUntil ([&] { return f.deck.samples[0].readerSource != nullptr; })) << "the open one still works";
        panel.chooseTag (0);
    }
    choosers.answer (song); // the panel has gone
    EXPECT_EQ (f.deck.tags[0].readerSource, nullptr);
}

TEST (DeckPanelChoosers, SaveSetAlwaysEndsInTheSetExtension)
{
    DeckPanelFixture f;
    ChooserRecorder choosers;
    std::vector<juce::File> saved;
    f.panel.onSaveSet = [&] (const juce::File& file) { saved.push_back (file); };
    const auto folder = testFolder ("sets");

    const auto setsFolder = folders::performanceDataDirectory().getChildFile ("Performance Sets");
    setsFolder.deleteRecursively();
    f.openSetupRow();
    click (f.panel.saveSetButton);
    EXPECT_TRUE (setsFolder.isDirectory()) << "made before the chooser opens";
    EXPECT_EQ (choosers.last().title, "Save Performance Set");
    EXPECT_EQ (choosers.last().flags, saveFlags);
    EXPECT_EQ (choosers.last().patterns, "*.brimzaset");
    EXPECT_EQ (choosers.last().initialLocation, setsFolder.getChildFile ("Performance Set.brimzaset"));
    choosers.answer ({});
    EXPECT_TRUE (saved.empty()) << "cancelled";

    struct Case
    {
        const char* typed;
        const char* saved;
    };
    for (const auto c : { Case { "Friday", "Friday.brimzaset" }, Case { "Friday.BRIMZASET", "Friday.brimzaset" },
                          Case { "Friday.brimzaset", "Friday.brimzaset" }, Case { "Gig.set", "Gig.brimzaset" } })
    {
        saved.clear();
        f.panel.choosePerformanceSet (true);
        choosers.answer (folder.getChildFile (c.typed));
        EXPECT_EQ (saved, std::vector<juce::File> { folder.getChildFile (c.saved) }) << c.typed;
    }

    // A set typed without its extension would replace an existing set of
    // that name: asked first, saved only when the user agrees. A set chosen
    // by its own name is the chooser's to warn about.
    DialogRecorder dialogs;
    const auto existing = folder.getChildFile ("Friday.brimzaset");
    ASSERT_TRUE (existing.replaceWithText ("an older set"));
    for (const auto* typed : { "Friday", "Friday.set", "Friday.BRIMZASET" })
    {
        SCOPED_TRACE (typed);
        for (int answer : { 0, 1 })
        {
            saved.clear();
            f.panel.choosePerformanceSet (true);
            choosers.answer (folder.getChildFile (typed));
            ASSERT_EQ (dialogs.questions.size(), 1u);
            EXPECT_EQ (dialogs.questions[0].box.title, "Save Performance Set");
            EXPECT_TRUE (dialogs.questions[0].box.message.startsWith ("\"Friday.brimzaset\" already exists"));
            dialogs.answer (answer);
            EXPECT_EQ (saved, answer == 1 ? std::vector<juce::File> { existing } : std::vector<juce::File> {});
        }
    }
    saved.clear();
    f.panel.choosePerformanceSet (true);
    choosers.answer (existing);
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_EQ (saved, std::vector<juce::File> { existing });

    // The owner's default file replaces the panel's own.
    f.panel.getDefaultSetFile = [&] { return folder.getChildFile ("Current Performance Set.brimzaset"); };
    f.panel.choosePerformanceSet (true);
    EXPECT_EQ (choosers.last().initialLocation, folder.getChildFile ("Current Performance Set.brimzaset"));
}

TEST (DeckPanelChoosers, LoadSetTakesExistingFilesOnly)
{
    DeckPanelFixture f;
    ChooserRecorder choosers;
    std::vector<juce::File> loaded;
    f.panel.onLoadSet = [&] (const juce::File& file) { loaded.push_back (file); };
    const auto existing = testFolder ("sets").getChildFile ("Saturday.brimzaset");
    existing.replaceWithText ("<set/>");

    f.openSetupRow();
    click (f.panel.loadSetButton);
    EXPECT_EQ (choosers.last().title, "Load Performance Set");
    EXPECT_EQ (choosers.last().flags, openFlags);

    for (const auto& answer : { juce::File(), testFolder ("sets"), testFolder ("sets").getChildFile ("none.brimzaset"), existing })
    {
        f.panel.choosePerformanceSet (false);
        choosers.answer (answer);
    }
    choosers.answer ({}); // the button's chooser, replaced long ago
    EXPECT_EQ (loaded, std::vector<juce::File> { existing });
}

TEST (DeckPanelChoosers, SetsSavedAndLoadedThroughTheProcessor)
{
    DeckFixture fx;
    DeckPanel panel (fx.deck);
    ChooserRecorder choosers;
    std::vector<bool> results;
    panel.onSaveSet = [&] (const juce::File& file) { results.push_back (fx.processor->savePerformanceSet (file)); };
    panel.onLoadSet = [&] (const juce::File& file) { results.push_back (fx.processor->loadPerformanceSet (file)); };
    panel.getDefaultSetFile = [&] { return fx.processor->getDefaultPerformanceSetFile(); };

    fx.deck.quantizeIndex = 5;
    panel.choosePerformanceSet (true);
    const auto chosen = choosers.last().initialLocation.getSiblingFile ("Club Night");
    choosers.answer (chosen);
    const auto written = chosen.withFileExtension ("brimzaset");
    EXPECT_TRUE (written.existsAsFile());

    panel.choosePerformanceSet (false);
    choosers.answer (written);
    EXPECT_EQ (results, (std::vector<bool> { true, true }));
}

//==============================================================================
TEST (DeckPanelChoosers, TrimMenuListsTheDropsTrims)
{
    DeckPanelFixture f;
    DialogRecorder dialogs;
    auto& d = f.deck;

    click (f.panel.dropTrimButtons[0]);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    EXPECT_EQ (dialogs.menus.back().anchor, &f.panel.dropTrimButtons[0]);
    const auto entries = entriesOf (dialogs.menus.back().menu);
    ASSERT_EQ (entries.size(), 5u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "DROP 1 TRIM (SECONDS)");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_TRUE (entries[1].ticked) << "FULL 0-15";
    EXPECT_TRUE (entries[2].separator);
    EXPECT_EQ (entries[3].text, "SET START");
    ASSERT_EQ (entries[3].subMenu.size(), 15u);
    EXPECT_EQ (entries[3].subMenu[14].text, "START 14");
    EXPECT_EQ (entries[3].subMenu[14].id, 114);
    EXPECT_EQ (entries[4].text, "SET END");
    ASSERT_EQ (entries[4].subMenu.size(), 15u);
    EXPECT_EQ (entries[4].subMenu[0].text, "END 1");
    EXPECT_EQ (entries[4].subMenu[0].id, 201);

    // Ticks follow the rounded trims; IN 0.4 is not FULL.
    d.tagTrimStart[1] = 0.4;
    d.tagTrimEnd[1] = 6.6;
    f.panel.chooseTagTrim (1);
    const auto ticked = entriesOf (dialogs.menus.back().menu);
    EXPECT_FALSE (findEntry (ticked, "FULL 0-15")->ticked);
    EXPECT_TRUE (findEntry (ticked, "START 0")->ticked);
    EXPECT_FALSE (findEntry (ticked, "START 1")->ticked);
    EXPECT_TRUE (findEntry (ticked, "END 7")->ticked);

    // With an owner's trim editor, TRIM goes there instead.
    int edits = 0;
    f.panel.onEditDropTrim = [&] (int drop) { edits += drop + 1; };
    click (f.panel.dropTrimButtons[1]);
    EXPECT_EQ (edits, 2);
    EXPECT_EQ (dialogs.menus.size(), 2u);
}

TEST (DeckPanelChoosers, TrimMenuChoicesSetInAndOut)
{
    struct Step
    {
        int id;
        double in, out;
        const char* caption;
    };
    struct Case
    {
        const char* what;
        double fileSeconds; // 0: no file
        std::vector<Step> steps;
    };
    const Case cases[] {
        { "12 s drop", 12.0,
          { { 105, 5.0, 6.0, "TRIM 5-6" }, { 203, 2.0, 3.0, "TRIM 2-3" }, { 215, 2.0, 12.0, "TRIM 2-12" },
            { 114, 11.99, 12.0, "TRIM 11.99-12" }, { 1, 0.0, -1.0, "TRIM" } } },
        { "start past the end of OUT", 12.0, { { 203, 0.0, 3.0, "TRIM 0-3" }, { 110, 10.0, 11.0, "TRIM 10-11" } } },
        { "an end before IN moves IN back", 12.0, { { 108, 8.0, 9.0, "TRIM 8-9" }, { 201, 0.0, 1.0, "TRIM 0-1" } } },
        { "no file", 0.0, { { 105, 0.0, 0.0, "TRIM" }, { 215, 0.0, 0.0, "TRIM" } } },
        { "30 s drop", 30.0, { { 214, 0.0, 14.0, "TRIM 0-14" }, { 112, 12.0, 14.0, "TRIM 12-14" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckPanelFixture f;
        DialogRecorder dialogs;
        if (c.fileSeconds > 0.0)
            ASSERT_TRUE (f.deck.loadTag (0, DeckRenderFixture::constantFile ("trim" + juce::String (c.fileSeconds), 0.5f,
                                                                             c.fileSeconds)));
        for (const auto& s : c.steps)
        {
            click (f.panel.dropTrimButtons[0]);
            dialogs.choose (s.id);
            EXPECT_NEAR (f.deck.tagTrimStart[0].load(), s.in, 1e-9) << s.id;
            EXPECT_NEAR (f.deck.tagTrimEnd[0].load(), s.out, 1e-9) << s.id;
            EXPECT_EQ (f.panel.dropTrimButtons[0].getButtonText(), s.caption) << "refreshed at once after " << s.id;
        }

        // Dismissing changes nothing.
        const double in = f.deck.tagTrimStart[0].load(), out = f.deck.tagTrimEnd[0].load();
        click (f.panel.dropTrimButtons[0]);
        dialogs.choose (0);
        EXPECT_EQ (f.deck.tagTrimStart[0].load(), in);
        EXPECT_EQ (f.deck.tagTrimEnd[0].load(), out);
    }
}

TEST (DeckPanelChoosers, TrimMenuAnsweredAfterThePanelWentDoesNothing)
{
    DeckRenderFixture f;
    DialogRecorder dialogs;
    {
        DeckPanel panel (f.deck);
        panel.chooseTagTrim (0);
        panel.chooseTagTrim (2); // no such drop: no menu
    }
    ASSERT_EQ (dialogs.menus.size(), 1u);
    dialogs.choose (105);
    EXPECT_EQ (f.deck.tagTrimStart[0].load(), 0.0);
}
} // namespace brimza::test
