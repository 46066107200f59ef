// The application's questions as a user meets them: the framework's own box
// in a window on a private X server, answered with the mouse on a button
// found by its caption, with Escape, or with the window manager's close
// request. No presenter stands in for the box: what the box calls back is
// what the application acts on.
#include "app/editor/PluginEditor.h"
#include "control/GlobalHotkeyMonitor.h"
#include "support/AudioSynthesis.h"
#include "support/EditorWindows.h"
#include "support/ProcessorFixture.h"
#include "support/ScreenInput.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimza::test
{
namespace
{
// One way of answering a box.
struct Answer
{
    const char* name;
    enum class Kind
    {
        button,
        escape,
        close
    } kind;
    const char* caption = ""; // for a button
    bool agrees = false;      // the answer the application must act on
};

juce::String describe (const Answer& a)
{
    return juce::String (a.name) + (a.kind == Answer::Kind::button ? juce::String (" \"") + a.caption + "\"" : juce::String());
}

// Waits for the box titled `title`, reads its buttons' captions, answers it
// and waits until it has gone. False (with a failure) when it never showed or
// never went.
bool answerBox (const juce::String& title, const Answer& answer, juce::StringArray* captions = nullptr)
{
    juce::AlertWindow* box = nullptr;
    const bool shown = pumpMessagesUntil ([&] { return (box = findAlertWindow (title)) != nullptr; }, windowEventTimeoutMs);
    EXPECT_TRUE (shown) << "no box titled \"" << title << "\" showed";
    if (! shown)
        return false;
    // Let it map and take the focus, as a user's eye would.
    pumpMessages (100);
    if (captions != nullptr)
        *captions = buttonCaptions (*box);

    switch (answer.kind)
    {
        case Answer::Kind::button:
        {
            auto* button = findButtonByCaption (*box, answer.caption);
            EXPECT_NE (button, nullptr) << "the box has no button \"" << answer.caption << "\"";
            if (button == nullptr)
                return false;
            EXPECT_TRUE (clickOnScreen (*button));
            break;
        }
        case Answer::Kind::escape: EXPECT_TRUE (typeInto (*box, "Escape")); break;
        case Answer::Kind::close: EXPECT_TRUE (closeLikeWindowManager (*box)); break;
    }

    const bool gone = pumpMessagesUntil ([&] { return findAlertWindow (title) == nullptr; }, windowEventTimeoutMs);
    EXPECT_TRUE (gone) << "the box stayed open after " << describe (answer);
    // The box calls back as it leaves the modal state; what the callback
    // started (a save, a new set) runs on the message thread next.
    pumpMessages (200);
    return gone;
}

// Whether the framework would hand its file choosers to a desktop program.
bool desktopChooserProgramIsInstalled()
{
    for (const char* program : { "zenity", "kdialog" })
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
            if (juce::File (folder).getChildFile (program).existsAsFile())
                return true;
    return false;
}

// Waits for the framework's own chooser window titled `title`, types the
// whole path of `file` into its name box and clicks its action button
// ("Save" or "Open").
bool nameInFrameworkChooser (const juce::String& title, const juce::File& file)
{
    juce::FileChooserDialogBox* box = nullptr;
    const bool shown = pumpMessagesUntil ([&] { return (box = findFileChooserWindow (title)) != nullptr; }, windowEventTimeoutMs);
    EXPECT_TRUE (shown) << "no chooser titled \"" << title << "\" showed";
    if (! shown)
        return false;
    pumpMessages (100);

    auto* nameBox = findChildOfType<juce::TextEditor> (*box);
    EXPECT_NE (nameBox, nullptr) << "the chooser has no name box";
    if (nameBox == nullptr)
        return false;
    EXPECT_TRUE (clickOnScreen (*nameBox));
    EXPECT_TRUE (typeInto (*box, "ctrl+a"));
    EXPECT_TRUE (xdotool ({ "type", "--delay", "20", file.getFullPathName() }));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return nameBox->getText() == file.getFullPathName(); }, windowEventTimeoutMs))
        << "the name box reads \"" << nameBox->getText() << "\"";

    auto* action = findButtonByCaption (*box, "Save");
    if (action == nullptr)
        action = findButtonByCaption (*box, "Open");
    EXPECT_NE (action, nullptr);
    if (action == nullptr)
        return false;
    return clickOnScreen (*action);
}

// The same, true once the chooser has gone.
bool chooseInFrameworkChooser (const juce::String& title, const juce::File& file)
{
    if (! nameInFrameworkChooser (title, file))
        return false;
    const bool gone = pumpMessagesUntil ([&] { return findFileChooserWindow (title) == nullptr; }, windowEventTimeoutMs);
    EXPECT_TRUE (gone) << "the chooser stayed open";
    return gone;
}

// Every way of answering a question whose buttons are `ok` and `cancel`.
std::vector<Answer> answersFor (const char* ok, const char* cancel)
{
    return { { "click", Answer::Kind::button, ok, true },
             { "click", Answer::Kind::button, cancel, false },
             { "Escape", Answer::Kind::escape, "", false },
             { "close through the window manager", Answer::Kind::close, "", false } };
}

class DialogsOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! prepareEditorWindows())
            GTEST_SKIP() << "no X display and no Xvfb to start one";
        if (! xdotool ({ "version" }))
            GTEST_SKIP() << "xdotool is not installed";

        if (! deferEditor)
            showEditor();
    }

    void TearDown() override
    {
        closeEditor();
        if (otherProgram.isRunning())
            otherProgram.kill();
    }

    // The standalone application's processor and editor, in a window at the
    // top left of the screen.
    void showEditor (int appMode = 0)
    {
        processor = makeStandaloneProcessor();
        processor->appMode.store (appMode);
        editor.reset (static_cast<BrimzaPlugKORVANEAudioProcessorEditor*> (processor->createEditor()));
        window = std::make_unique<juce::DocumentWindow> ("dialog test", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        pumpMessagesUntil ([&] { return editor->isShowing(); });
        pumpMessages (200);
    }

    void closeEditor()
    {
        // A box left open by a failed step goes first: it may refer to the editor.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages (100);
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

    // Another X program with a window of its own (xev, which prints what it
    // is typed), right of the editor. Returns its window id, empty when it
    // did not start.
    juce::String startOtherProgram()
    {
        if (! otherProgram.start (juce::StringArray { "xev", "-geometry", "300x200+900+500", "-event", "keyboard" }))
            return {};
        juce::String id;
        pumpMessagesUntil (
            [&] {
                id = xdotoolOutput ({ "search", "--onlyvisible", "--name", "^Event Tester$" }).trim();
                return id.isNotEmpty();
            },
            windowEventTimeoutMs);
        return id.upToFirstOccurrenceOf ("\n", false, false);
    }

    // Types `keys` into the other program once it holds the keyboard focus.
    void typeIntoOtherProgram (const juce::String& id, const juce::String& keys)
    {
        // The X server gives the other program the focus, and it stays
        // there: a box that just closed may hand the focus back to the editor
        // after the other program got it, later on a busy machine, so ask
        // again until it holds.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) windowEventTimeoutMs;
        bool there = false;
        while (! there && juce::Time::getMillisecondCounter() < deadline)
        {
            ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", id }));
            pumpMessages (100);
            there = xdotoolOutput ({ "getwindowfocus" }).trim() == id;
        }
        ASSERT_TRUE (there) << "the other program never kept the keyboard focus";
        ASSERT_TRUE (xdotool ({ "key", keys }));
    }

    // Makes `button` show as a user would: the deck panel's set buttons are
    // behind its ADVANCED button.
    bool reach (juce::Button& button)
    {
        if (! button.isShowing() && editor->deckPanel.isParentOf (&button))
            EXPECT_TRUE (clickOnScreen (editor->deckPanel.advancedButton));
        return pumpMessagesUntil ([&] { return button.isShowing(); }, windowEventTimeoutMs);
    }

    bool deferEditor = false; // set by a test that prepares the user first
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::ChildProcess otherProgram;
};

// What a performer has loaded when NEW SET is clicked.
struct LoadedSet
{
    bool song, sample, cues, effect, busEngaged;

    static LoadedSet of (BrimzaPlugKORVANEAudioProcessor& p)
    {
        LoadedSet s {};
        s.song = p.deck.song.readerSource != nullptr;
        s.sample = p.deck.samples[0].readerSource != nullptr;
        s.cues = p.performanceState.cues[0].load() == 1.0 && p.performanceState.cues[3].load() == 2.5;
        s.effect = p.performanceState.fxActive[1].load();
        s.busEngaged = p.fxRack.buses[0].engaged.load();
        return s;
    }
    bool all() const { return song && sample && cues && effect && busEngaged; }
    bool none() const { return ! song && ! sample && ! cues && ! effect && ! busEngaged; }
};

std::ostream& operator<< (std::ostream& os, const LoadedSet& s)
{
    return os << "{song " << s.song << ", sample " << s.sample << ", cues " << s.cues << ", effect " << s.effect
              << ", bus " << s.busEngaged << "}";
}
} // namespace

TEST_F (DialogsOnScreen, NewSetClearsOnlyOnItsOwnButton)
{
    const auto folder = testFolder ("NewSetOnScreen");
    const auto song = writeTone (folder.getChildFile ("song.wav"), 2.0);
    const auto sample = writeTone (folder.getChildFile ("clap.wav"), 0.5);

    for (const auto& answer : answersFor ("NEW SET", "CANCEL"))
    {
        SCOPED_TRACE (describe (answer));
        ASSERT_TRUE (processor->deck.loadSong (song));
        processor->deck.loadSample (0, sample);
        processor->performanceState.cues[0].store (1.0);
        processor->performanceState.cues[3].store (2.5);
        processor->performanceState.fxActive[1].store (true);
        processor->fxRack.buses[0].engaged.store (true);
        ASSERT_TRUE (LoadedSet::of (*processor).all()) << LoadedSet::of (*processor);

        ASSERT_TRUE (clickOnScreen (editor->newSetButton));
        juce::StringArray captions;
        ASSERT_TRUE (answerBox ("Start a new Korvane set?", answer, &captions));
        EXPECT_EQ (captions, juce::StringArray ({ "NEW SET", "CANCEL" }));

        const auto after = LoadedSet::of (*processor);
        if (answer.agrees)
            EXPECT_TRUE (after.none()) << after;
        else
            EXPECT_TRUE (after.all()) << after;
    }
}

// A save whose name the program completes (".brimzaset", ".json") onto a file
// that exists asks first; only REPLACE writes over the other file. The file
// is named in the framework's own chooser window, as a user types it.
TEST_F (DialogsOnScreen, SavesReplaceAnotherFileOnlyOnReplace)
{
    if (desktopChooserProgramIsInstalled())
        GTEST_SKIP() << "zenity or kdialog is installed: the framework would use it in place of its own chooser";

    const auto folder = testFolder ("ReplaceOnScreen");
    const juce::String otherBytes = "another program's file: must survive CANCEL\n";

    struct Save
    {
        const char* title;     // of the chooser and of the question
        juce::Button* button;  // that opens the chooser
        const char* typedName; // what the user types into the chooser
        const char* target;    // the file the save would write
    };
    const std::vector<Save> saves {
        { "Save Performance Set", &editor->deckPanel.saveSetButton, "Gig", "Gig.brimzaset" },
        { "Save MIDI map", &editor->midiSaveButton, "Controller", "Controller.json" },
    };

    for (const auto& save : saves)
    {
        for (const auto& answer : answersFor ("REPLACE", "CANCEL"))
        {
            SCOPED_TRACE (juce::String (save.title) + ", " + describe (answer));
            const auto target = folder.getChildFile (save.target);
            const auto typed = folder.getChildFile (save.typedName);
            ASSERT_TRUE (target.replaceWithText (otherBytes, false, false, "\n"));

            ASSERT_TRUE (reach (*save.button));
            ASSERT_TRUE (clickOnScreen (*save.button));
            ASSERT_TRUE (chooseInFrameworkChooser (save.title, typed));
            juce::StringArray captions;
            ASSERT_TRUE (answerBox (save.title, answer, &captions));
            EXPECT_EQ (captions, juce::StringArray ({ "REPLACE", "CANCEL" }));

            if (answer.agrees)
            {
                EXPECT_NE (target.loadFileAsString(), otherBytes);
                EXPECT_GT (target.getSize(), 0);
                // A set save tells the user it was saved, in a box with OK.
                if (juce::String (save.title) == "Save Performance Set")
                    answerBox ("Performance Set saved", { "click", Answer::Kind::button, "OK", true });
            }
            else
            {
                EXPECT_EQ (target.loadFileAsString(), otherBytes);
                EXPECT_EQ (findAlertWindow ("Performance Set saved"), nullptr) << "a cancelled save reported a save";
            }
            EXPECT_FALSE (typed.exists()) << "the name as typed was written";
        }
    }
}

// A save onto a file the user named exactly is the chooser's to ask about,
// with the framework's own question; nothing is written unless it says
// Overwrite.
TEST_F (DialogsOnScreen, SavesOverAFileNamedExactlyAskInTheChooser)
{
    if (desktopChooserProgramIsInstalled())
        GTEST_SKIP() << "zenity or kdialog is installed: the framework would use it in place of its own chooser";

    const auto folder = testFolder ("OverwriteOnScreen");
    const juce::String otherBytes = "another program's file: must survive Cancel\n";

    struct Save
    {
        const char* title;
        juce::Button* button;
        const char* name;
    };
    const std::vector<Save> saves {
        { "Save Performance Set", &editor->deckPanel.saveSetButton, "Gig.brimzaset" },
        { "Save MIDI map", &editor->midiSaveButton, "Controller.json" },
    };

    for (const auto& save : saves)
    {
        for (const auto& answer : { Answer { "click", Answer::Kind::button, "Overwrite", true },
                                    Answer { "click", Answer::Kind::button, "Cancel", false },
                                    Answer { "Escape", Answer::Kind::escape, "", false } })
        {
            SCOPED_TRACE (juce::String (save.title) + ", " + describe (answer));
            const auto target = folder.getChildFile (save.name);
            ASSERT_TRUE (target.replaceWithText (otherBytes, false, false, "\n"));

            ASSERT_TRUE (reach (*save.button));
            ASSERT_TRUE (clickOnScreen (*save.button));
            ASSERT_TRUE (nameInFrameworkChooser (save.title, target));
            ASSERT_TRUE (answerBox ("File already exists", answer));

            if (! answer.agrees)
            {
                // The chooser is still open for another name; the user gives up.
                auto* chooser = findFileChooserWindow (save.title);
                ASSERT_NE (chooser, nullptr);
                auto* cancel = findButtonByCaption (*chooser, "Cancel");
                ASSERT_NE (cancel, nullptr);
                ASSERT_TRUE (clickOnScreen (*cancel));
            }
            ASSERT_TRUE (pumpMessagesUntil ([&] { return findFileChooserWindow (save.title) == nullptr; }, windowEventTimeoutMs));
            pumpMessages (200);

            if (answer.agrees)
            {
                EXPECT_NE (target.loadFileAsString(), otherBytes);
                if (juce::String (save.title) == "Save Performance Set")
                    answerBox ("Performance Set saved", { "click", Answer::Kind::button, "OK", true });
            }
            else
            {
                EXPECT_EQ (target.loadFileAsString(), otherBytes);
            }
            // The program's own question is for names it completed only.
            EXPECT_EQ (findAlertWindow (save.title), nullptr);
        }
    }
}

// The song and drop choosers are the framework's own: the file named in them
// opens in the background and lands in the deck and the drop, while the
// window goes on answering.
TEST_F (DialogsOnScreen, LoadChoosersOpenTheFileNamedInThem)
{
    if (desktopChooserProgramIsInstalled())
        GTEST_SKIP() << "zenity or kdialog is installed: the framework would use it in place of its own chooser";

    const auto folder = testFolder ("LoadOnScreen");
    const auto song = writeTone (folder.getChildFile ("Chosen song.wav"), 8.0);
    const auto drop = writeTone (folder.getChildFile ("Chosen drop.wav"), 3.0);
    auto& panel = editor->deckPanel;

    ASSERT_TRUE (reach (panel.loadSongButton));
    ASSERT_TRUE (clickOnScreen (panel.loadSongButton));
    ASSERT_TRUE (chooseInFrameworkChooser ("Load a song", song));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor->deck.song.path.load() == song.getFullPathName()
                                                 && ! processor->deck.hasPendingLoads(); },
                                    60000))
        << "the deck holds \"" << processor->deck.song.path.load() << "\"";

    ASSERT_TRUE (reach (panel.dropLoadButtons[1]));
    ASSERT_TRUE (clickOnScreen (panel.dropLoadButtons[1]));
    ASSERT_TRUE (chooseInFrameworkChooser ("Load producer or DJ Drop (trim to a maximum of 15 seconds)", drop));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return processor->deck.tags[1].path.load() == drop.getFullPathName()
                                                 && ! processor->deck.hasPendingLoads(); },
                                    60000))
        << "drop 2 holds \"" << processor->deck.tags[1].path.load() << "\"";
    EXPECT_TRUE (processor->deck.tags[0].path.load().isEmpty());
}

// A menu is the framework's pop-up window: the item clicked is the item acted
// on, and Escape acts on none.
TEST_F (DialogsOnScreen, FxRackMenuActsOnTheClickedItemOnly)
{
    auto& inventory = processor->vst3Inventory;
    ASSERT_FALSE (inventory.isScanning()); // a fresh user: no catalogue, no scan

    for (const bool choose : { false, true })
    {
        SCOPED_TRACE (choose ? "click \"SCAN VST3 INVENTORY\"" : "Escape");
        // Shift-click opens the menu in place of the rack view.
        ASSERT_TRUE (xdotool ({ "keydown", "shift" }));
        EXPECT_TRUE (clickOnScreen (editor->fxRackButton));
        ASSERT_TRUE (xdotool ({ "keyup", "shift" }));

        juce::Component* item = nullptr;
        ASSERT_TRUE (pumpMessagesUntil ([&] { return (item = findMenuItem ("SCAN VST3 INVENTORY")) != nullptr; }, windowEventTimeoutMs))
            << "the menu did not open";
        // A menu ignores a release that comes right after it opened.
        pumpMessages (500);

        if (choose)
            ASSERT_TRUE (clickOnScreen (*item));
        else
            ASSERT_TRUE (typeInto (*item->getTopLevelComponent(), "Escape"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return findMenuItem ("SCAN VST3 INVENTORY") == nullptr; }, windowEventTimeoutMs))
            << "the menu stayed open";
        pumpMessages (200);

        // The scan commits a catalogue when it ends.
        const auto catalogue = inventory.settingsFolder().getChildFile ("Vst3Inventory.xml");
        if (choose)
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return catalogue.existsAsFile() && ! inventory.isScanning(); }, 120000))
                << "the chosen scan never ran";
        }
        else
        {
            EXPECT_FALSE (inventory.isScanning());
            EXPECT_FALSE (catalogue.exists());
        }
    }
}

// On X11 any program may read every other program's keys; the application
// reads them only after the user said yes to its own question, asked once.
class GlobalKeysQuestion : public DialogsOnScreen
{
protected:
    void SetUp() override
    {
        deferEditor = true;
        DialogsOnScreen::SetUp();
    }

    // A user never asked: no settings file at all.
    static void forgetTheAnswer()
    {
        homeFolder().getChildFile (".config/BrimzaPlugKORVANE.settings").deleteFile();
    }

    static bool userAllowed()
    {
        return platform::applicationUserDefaults()->getBool (platform::globalKeysAllowedKey);
    }

    // Whether the question box is open once everything the editor's
    // construction posted has run.
    bool questionShowsAfterStart()
    {
        bool reached = false;
        juce::MessageManager::callAsync ([&] { reached = true; });
        pumpMessagesUntil ([&] { return reached; });
        return pumpMessagesUntil ([] { return findAlertWindow (platform::globalKeysQuestionTitle) != nullptr; }, 2000);
    }
};

TEST_F (GlobalKeysQuestion, KeysTypedIntoAnotherProgramReachTheApplicationOnlyAfterTheUserAllows)
{
    // Ctrl+M switches the application between its two modes: a key that
    // reached it shows in appMode.
    for (const auto& answer : answersFor ("ALLOW", "DON'T ALLOW"))
    {
        SCOPED_TRACE (describe (answer));
        forgetTheAnswer();
        const auto other = startOtherProgram();
        ASSERT_TRUE (other.isNotEmpty()) << "xev did not start";

        showEditor();
        ASSERT_TRUE (questionShowsAfterStart()) << "the first start did not ask";
        EXPECT_FALSE (editor->globalKeysEnabled);
        EXPECT_EQ (editor->hotkeysButton.getButtonText(), "GLOBAL KEYS OFF");
        EXPECT_TRUE (platform::applicationUserDefaults()->getBool (GlobalHotkeyMonitor::promptShownKey));

        // While the question is open, and again after the answer, keys typed
        // into the other program are the other program's.
        typeIntoOtherProgram (other, "ctrl+m");
        juce::StringArray captions;
        ASSERT_TRUE (answerBox (platform::globalKeysQuestionTitle, answer, &captions));
        EXPECT_EQ (captions, juce::StringArray ({ "ALLOW", "DON'T ALLOW" }));
        EXPECT_EQ (userAllowed(), answer.agrees);
        EXPECT_EQ (processor->appMode.load(), 0) << "a key typed while the question was open reached the application";
        typeIntoOtherProgram (other, "ctrl+m");
        EXPECT_FALSE (editor->hotkeyMonitor->isInstalled());

        // The user switches global keys on with their button.
        ASSERT_TRUE (clickOnScreen (editor->hotkeysButton));
        const juce::String expectedCaption = answer.agrees ? "GLOBAL KEYS ON" : "GLOBAL KEYS OFF";
        ASSERT_TRUE (pumpMessagesUntil ([&] { return editor->hotkeysButton.getButtonText() == expectedCaption; }, windowEventTimeoutMs))
            << editor->hotkeysButton.getButtonText();
        EXPECT_EQ (processor->appMode.load(), 0) << "a key typed before switching on reached the application";
        EXPECT_EQ (editor->hotkeyMonitor->isInstalled(), answer.agrees);

        typeIntoOtherProgram (other, "ctrl+m");
        // Without permission nothing listens to other programs; a key typed
        // into the application itself still switches it.
        if (! answer.agrees)
            ASSERT_TRUE (typeInto (*window, "ctrl+m"));
        ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->appMode.load() == 1; }, windowEventTimeoutMs))
            << "the last Ctrl+M never reached the application";
        // One switch only: a second key (one typed into the other program
        // without permission) would switch back.
        pumpMessages (300);
        EXPECT_EQ (processor->appMode.load(), 1);

        // The question is asked once per user: not at the next start.
        closeEditor();
        showEditor();
        EXPECT_FALSE (questionShowsAfterStart()) << "asked again after a restart";
        EXPECT_EQ (userAllowed(), answer.agrees);
        closeEditor();

        // The other program did get the keys typed into it.
        otherProgram.kill();
        EXPECT_TRUE (otherProgram.readAllProcessOutput().contains ("KeyPress event"));
    }
}
} // namespace brimza::test
