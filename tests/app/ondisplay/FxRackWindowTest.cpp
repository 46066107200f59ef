// The FX rack window and the framework editor windows it opens, on a real
// (virtual) display.
#include "fxrack/FxRackView.h"
#include "support/EditorFixture.h"
#include "support/FakeInsert.h"
#include "support/TestEnvironment.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
// Records whether its plug-in was still alive when it was deleted.
struct EditorProbe
{
    bool editorDeleted = false;
    bool instanceAliveWhenEditorDeleted = false;
};

// A framework insert with an editor of its own.
class InsertWithEditor : public FakeInsert
{
public:
    class Editor : public juce::AudioProcessorEditor
    {
    public:
        Editor (InsertWithEditor& p) : juce::AudioProcessorEditor (p), owner (p) { setSize (200, 120); }
        ~Editor() override
        {
            owner.editorProbe->editorDeleted = true;
            owner.editorProbe->instanceAliveWhenEditorDeleted = ! owner.probe->destroyed.load();
        }
        InsertWithEditor& owner;
    };

    explicit InsertWithEditor (std::shared_ptr<EditorProbe> p) : editorProbe (std::move (p)) { name = "Own Editor"; }
    ~InsertWithEditor() override { probe->destroyed.store (true); }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new Editor (*this); }

    std::shared_ptr<EditorProbe> editorProbe;
};

class FxRackWindowTest : public EditorFixture
{
protected:
    FxRackView& view() { return *dynamic_cast<FxRackView*> (editor->fxRackWindow->getContentComponent()); }
};
} // namespace

TEST_F (FxRackWindowTest, FxRackButtonOpensOneWindowThatHidesAndComesBack)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr);

    click (editor->fxRackButton);
    ASSERT_NE (editor->fxRackWindow, nullptr);
    auto* window = editor->fxRackWindow.get();
    EXPECT_EQ (window->getName(), "BrimzaPlugKORVANE - FX RACK");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (view().getWidth(), 1080);
    EXPECT_EQ (view().getHeight(), 650);
    EXPECT_EQ (view().autoPickButton.getButtonText(), "AUTO-PICK 2");
    // No plug-in was known: a scan was started.
    EXPECT_TRUE (processor->vst3Inventory.isScanning());

    click (view().closeButton);
    EXPECT_FALSE (window->isVisible());
    editor->showFxRackView();
    EXPECT_EQ (editor->fxRackWindow.get(), window);
    EXPECT_TRUE (window->isVisible());

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_NE (dynamic_cast<FxRackView*> (window->getContentComponent()), nullptr);
    click (editor->fxRackButton);
    EXPECT_EQ (editor->fxRackWindow.get(), window);
    EXPECT_TRUE (window->isVisible());
    pumpMessages (100);
}

TEST_F (FxRackWindowTest, TheViewsButtonsReachTheEditor)
{
    editor->showFxRackView(); // starts a scan: nothing known yet

    click (view().busButtons[4]);
    EXPECT_EQ (editor->selectedFxBus, 4);

    click (view().busButtons[2]);
    click (view().autoPickButton);
    EXPECT_EQ (editor->selectedFxBus, 2);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "FX inventory is still scanning");

    click (view().fillAllButton);
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (dialogs.boxes[1].title, "FX inventory is still scanning");

    click (view().scanButton);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    EXPECT_EQ (dialogs.menus[0].anchor, &editor->fxRackButton);
    EXPECT_EQ (entriesOf (dialogs.menus[0].menu)[0].text, "FX 3 - VINYL BRAKE");

    click (view().excludeButton);
    ASSERT_EQ (dialogs.menus.size(), 2u);
    EXPECT_EQ (dialogs.menus[1].anchor, &view().excludeButton);

    // The editor goes with its window and view; a late menu choice is dropped.
    editor = nullptr;
    dialogs.choose (0);
    dialogs.choose (1);
}

TEST_F (FxRackWindowTest, FrameworkEditorWindowsAreReusedAndAllCloseWhenASlotIsCleared)
{
    editor->showFxRackView();

    auto generic = std::make_shared<FakeInsert>();
    generic->addParameters ({ true, true });
    auto probe = generic->probe;
    installInsert (rack(), 0, 0, generic);
    generic = nullptr;

    auto editorProbe = std::make_shared<EditorProbe>();
    auto own = std::make_shared<InsertWithEditor> (editorProbe);
    auto ownProbe = own->probe;
    installInsert (rack(), 5, 1, own);
    own = nullptr;
    view().refresh();

    click (view().insertButtons[0][0]);
    ASSERT_EQ (view().editorWindows.size(), 1u);
    auto* first = view().editorWindows[0].get();
    EXPECT_EQ (first->getName(), "FX 1 / I1 - Fake Insert");
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_GE (first->getWidth(), 360);
    EXPECT_GE (first->getHeight(), 240);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (first->getContentComponent()), nullptr);

    // Opening it again shows the same window; so does opening it after its close button hid it.
    click (view().insertButtons[0][0]);
    EXPECT_EQ (view().editorWindows.size(), 1u);
    first->closeButtonPressed();
    EXPECT_FALSE (first->isVisible());
    view().openEditor (0, 0);
    EXPECT_EQ (view().editorWindows.size(), 1u);
    EXPECT_TRUE (first->isVisible());

    // A plug-in with an editor of its own gets it in its window.
    click (view().insertButtons[5][1]);
    ASSERT_EQ (view().editorWindows.size(), 2u);
    EXPECT_EQ (view().editorWindows[1]->getName(), "FX 6 / I2 - Own Editor");
    EXPECT_NE (dynamic_cast<InsertWithEditor::Editor*> (view().editorWindows[1]->getContentComponent()), nullptr);
    EXPECT_EQ (view().editorInstances.size(), 2u);

    // Clearing another slot closes every editor window of the view; the
    // plug-in's own editor is deleted while its plug-in still lives.
    installInsert (rack(), 9, 0, std::make_shared<FakeInsert>());
    view().clearSlotAndEditor (9, 0);
    EXPECT_TRUE (view().editorWindows.empty());
    EXPECT_TRUE (view().editorInstances.empty());
    EXPECT_TRUE (editorProbe->editorDeleted);
    EXPECT_TRUE (editorProbe->instanceAliveWhenEditorDeleted);
    EXPECT_TRUE (rack().getSlotStatus (0, 0).loaded);

    // The slots still hold their inserts; clearing them lets them go.
    view().clearSlotAndEditor (5, 1);
    view().clearSlotAndEditor (0, 0);
    rack().releaseRetiredInserts();
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        rack().releaseRetiredInserts();
        return ownProbe->destroyed.load() && probe->destroyed.load();
    }));
}

TEST_F (FxRackWindowTest, DestroyingTheEditorWithOpenWindowsReleasesEverything)
{
    editor->showFxRackView();
    auto editorProbe = std::make_shared<EditorProbe>();
    installInsert (rack(), 3, 0, std::make_shared<InsertWithEditor> (editorProbe));
    view().refresh();
    view().openEditor (3, 0);
    ASSERT_EQ (view().editorWindows.size(), 1u);

    editor = nullptr;
    EXPECT_TRUE (editorProbe->editorDeleted);
    EXPECT_TRUE (editorProbe->instanceAliveWhenEditorDeleted);
}

TEST_F (FxRackWindowTest, AClickOnAnInsertNeverShowsTheEditorOfAPlugInThatLeftTheSlot)
{
    editor->showFxRackView();
    const auto editedInstance = [&] (size_t window) {
        auto* content = dynamic_cast<juce::AudioProcessorEditor*> (view().editorWindows[window]->getContentComponent());
        return content != nullptr ? content->getAudioProcessor() : nullptr;
    };

    // Swapped for another plug-in of the same name while its window is open.
    auto first = std::make_shared<FakeInsert>();
    auto firstProbe = first->probe;
    installInsert (rack(), 2, 0, first);
    view().refresh();
    click (view().insertButtons[2][0]);
    ASSERT_EQ (view().editorWindows.size(), 1u);
    EXPECT_EQ (editedInstance (0), first.get());

    auto second = std::make_shared<FakeInsert>();
    ASSERT_EQ (second->getName(), first->getName());
    installInsert (rack(), 2, 0, second);
    first = nullptr;
    click (view().insertButtons[2][0]);
    ASSERT_EQ (view().editorWindows.size(), 1u);
    EXPECT_EQ (view().editorWindows[0]->getName(), "FX 3 / I1 - Fake Insert");
    EXPECT_EQ (editedInstance (0), second.get());
    EXPECT_TRUE (view().editorWindows[0]->isVisible());
    // Nothing holds the swapped-out plug-in for a window any more.
    ASSERT_TRUE (pumpMessagesUntil ([&] {
        rack().releaseRetiredInserts();
        return firstProbe->destroyed.load();
    }));

    // Cleared from the editor's rack menu: its window goes at the view's
    // next look at the rack, and the next plug-in there gets a window of
    // its own.
    editor->selectedFxBus = 2;
    editor->showFxRackMenu();
    ASSERT_FALSE (dialogs.menus.empty());
    ASSERT_NE (findEntry (entriesOf (dialogs.menus.back().menu), "CLEAR INSERT"), nullptr);
    dialogs.choose (1000); // CLEAR INSERT of insert 1
    ASSERT_FALSE (rack().getSlotStatus (2, 0).loaded);
    // The view re-reads the rack five times a second; a busy machine may
    // take longer to get to it.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return view().editorWindows.empty(); }));
    EXPECT_TRUE (view().editorInstances.empty());

    auto third = std::make_shared<FakeInsert>();
    installInsert (rack(), 2, 0, third);
    view().refresh();
    click (view().insertButtons[2][0]);
    ASSERT_EQ (view().editorWindows.size(), 1u);
    EXPECT_EQ (editedInstance (0), third.get());
    second = nullptr;
}
