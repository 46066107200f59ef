// The FX rack window's content: captions read back from the rack, the slot
// and bus controls acting on the rack, the slot menu, the layout and painting.
#include "app/processor/PluginProcessor.h"
#include "fxrack/FxRackView.h"
#include "platform/DataFolders.h"
#include "support/FakeInsert.h"
#include "support/GuiTestTools.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/ZamCatalogue.h"

#include <gtest/gtest.h>

using namespace brimza;
using namespace brimza::test;

namespace
{
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

class FxRackViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders::performanceDataDirectory().deleteRecursively();
        if (withZamCatalogue)
            zam = writeZamCatalogue();
        processor = makeStandaloneProcessor();
        view = std::make_unique<FxRackView> (*processor);
        view->setBounds (0, 0, 1080, 650);
    }

    void TearDown() override
    {
        view = nullptr;
        processor = nullptr;
    }

    FxBusRack& rack() { return processor->fxRack; }
    FxBusRack::Slot& slot (int b, int s) { return rack().buses[(size_t) b].slots[(size_t) s]; }

    // A framework-hosted insert with a name and, optionally, a starting point.
    void install (int b, int s, const juce::String& name, const juce::String& start = {}, bool bypassed = false)
    {
        auto insert = std::make_shared<FakeInsert>();
        insert->name = name;
        installInsert (rack(), b, s, insert);
        slot (b, s).startingPoint = start;
        slot (b, s).bypassed.store (bypassed);
        rack().refreshLiveInsertState (b);
    }

    // A zam effect through the loader (natively hosted, loaded before return).
    void loadZam (const juce::String& name, int b, int s)
    {
        bool done = false, ok = false;
        processor->loadVst3IntoRack (zamPlugin (zam, name), b, s, [&] (bool k, juce::String) { done = true; ok = k; }, false);
        ASSERT_TRUE (done && ok) << name;
        ASSERT_NE (slot (b, s).node.load(), nullptr);
    }

    juce::TextButton& insertButton (int b, int s) { return view->insertButtons[(size_t) b][(size_t) s]; }

    bool withZamCatalogue = false;
    juce::Array<juce::PluginDescription> zam;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor;
    std::unique_ptr<FxRackView> view;
    DialogRecorder dialogs;
};

class FxRackViewWithZamTest : public FxRackViewTest
{
protected:
    void SetUp() override
    {
        withZamCatalogue = true;
        FxRackViewTest::SetUp();
    }
};
} // namespace

TEST_F (FxRackViewTest, EmptyRackShowsEveryBusWithEmptyInsertsAndOnlyLoadEnabled)
{
    const juce::StringArray targets { "FILTER / ISOLATOR", "REVERB", "VINYL BRAKE", "DELAY", "VINYL SIMULATOR",
                                      "CASSETTE / TAPE SAT", "BITCRUSHER / LO-FI", "REVERB", "CHORUS / ENSEMBLE", "COMPRESSOR" };
    for (int b = 0; b < 10; ++b)
    {
        SCOPED_TRACE (b);
        EXPECT_EQ (view->busButtons[(size_t) b].getButtonText(), "FX " + juce::String (b + 1) + "  " + targets[b]);
        EXPECT_EQ (view->busButtons[(size_t) b].findColour (juce::TextButton::buttonColourId),
                   juce::Colour (b == 0 ? 0xff164f76 : 0xff111b26));
        EXPECT_FALSE (view->allBypassToggles[(size_t) b].isEnabled());
        EXPECT_FALSE (view->allBypassToggles[(size_t) b].getToggleState());
        for (int s = 0; s < 2; ++s)
        {
            EXPECT_EQ (insertButton (b, s).getButtonText(), "I" + juce::String (s + 1) + "  EMPTY");
            EXPECT_EQ (insertButton (b, s).getTooltip(), "Load a compatible VST3 effect into this insert.");
            EXPECT_EQ (insertButton (b, s).findColour (juce::TextButton::buttonColourId), juce::Colour (0xff111b26));
            EXPECT_FALSE (view->bypassToggles[(size_t) b][(size_t) s].isEnabled());
            EXPECT_FALSE (view->clearButtons[(size_t) b][(size_t) s].isEnabled());
            EXPECT_TRUE (view->loadButtons[(size_t) b][(size_t) s].isEnabled());
            EXPECT_EQ (view->loadButtons[(size_t) b][(size_t) s].getButtonText(), "LOAD");
        }
    }
    EXPECT_EQ (view->autoPickButton.getButtonText(), "AUTO-PICK 2");
    for (auto* c : view->getChildren())
        EXPECT_EQ (&c->getLookAndFeel(), &view->rackLookAndFeel);
}

TEST_F (FxRackViewTest, LoadedInsertCaptionsFollowNameStartingPointAndBypass)
{
    struct Case
    {
        juce::String start;
        bool bypassed;
        juce::String text, tooltip;
        juce::uint32 colour;
    };
    const Case cases[] = {
        { "", false, "I2  Plate Room", "Plate Room" + emDash + "START: PLUG-IN DEFAULT", 0xff164f36 },
        { "", true, "I2  Plate Room  [BYPASS]", "Plate Room" + emDash + "START: PLUG-IN DEFAULT", 0xff453b19 },
        { "START: LARGE HALL", false, "I2  Plate Room\nSTART: LARGE HALL", "Plate Room" + emDash + "START: LARGE HALL", 0xff164f36 },
        { "START: LARGE HALL", true, "I2  Plate Room\nSTART: LARGE HALL  [BYPASS]", "Plate Room" + emDash + "START: LARGE HALL", 0xff453b19 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        install (3, 1, "Plate Room", c.start, c.bypassed);
        view->refresh();
        EXPECT_EQ (insertButton (3, 1).getButtonText(), c.text);
        EXPECT_EQ (insertButton (3, 1).getTooltip(), c.tooltip);
        EXPECT_EQ (insertButton (3, 1).findColour (juce::TextButton::buttonColourId), juce::Colour (c.colour));
        EXPECT_EQ (view->loadButtons[3][1].getButtonText(), "SWAP");
        EXPECT_TRUE (view->clearButtons[3][1].isEnabled());
        EXPECT_TRUE (view->bypassToggles[3][1].isEnabled());
        EXPECT_EQ (view->bypassToggles[3][1].getToggleState(), c.bypassed);
        // The only loaded insert decides the bus toggle; a live insert lights the bus.
        EXPECT_TRUE (view->allBypassToggles[3].isEnabled());
        EXPECT_EQ (view->allBypassToggles[3].getToggleState(), c.bypassed);
        EXPECT_EQ (view->busButtons[3].findColour (juce::TextButton::buttonColourId),
                   juce::Colour (c.bypassed ? 0xff111b26 : 0xff164f36));
        // The other slot stays empty.
        EXPECT_EQ (insertButton (3, 0).getButtonText(), "I1  EMPTY");
    }
}

TEST_F (FxRackViewTest, TimerRereadsTheRackFiveTimesASecondAlsoWhenChangedElsewhere)
{
    // The rate is the timer's; what one tick does is checked through the
    // real message loop, however late a busy machine runs it.
    EXPECT_EQ (view->getTimerInterval(), 200);
    install (5, 0, "Tape Thing");
    EXPECT_EQ (insertButton (5, 0).getButtonText(), "I1  EMPTY");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return insertButton (5, 0).getButtonText() == "I1  Tape Thing"; }, 20000));

    rack().clearSlot (5, 0);
    EXPECT_EQ (insertButton (5, 0).getButtonText(), "I1  Tape Thing");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return insertButton (5, 0).getButtonText() == "I1  EMPTY"; }, 20000));
}

TEST_F (FxRackViewTest, BypassToggleFlipsOnlyALoadedSlotAndUpdatesTheLiveState)
{
    install (2, 0, "Brake");
    view->refresh();
    ASSERT_TRUE (rack().buses[2].liveInsert.load());

    click (view->bypassToggles[2][0]);
    EXPECT_TRUE (slot (2, 0).bypassed.load());
    EXPECT_FALSE (rack().buses[2].liveInsert.load());
    EXPECT_TRUE (view->bypassToggles[2][0].getToggleState());
    EXPECT_EQ (insertButton (2, 0).getButtonText(), "I1  Brake  [BYPASS]");

    click (view->bypassToggles[2][0]);
    EXPECT_FALSE (slot (2, 0).bypassed.load());
    EXPECT_TRUE (rack().buses[2].liveInsert.load());
    EXPECT_FALSE (view->bypassToggles[2][0].getToggleState());

    // The empty slot's toggle is disabled: a click writes nothing.
    click (view->bypassToggles[2][1]);
    EXPECT_FALSE (slot (2, 1).bypassed.load());
}

TEST_F (FxRackViewTest, AllBypassBypassesEveryLoadedInsertThenRunsThemAllAgain)
{
    install (4, 0, "Vinyl A");
    install (4, 1, "Vinyl B", {}, true);
    view->refresh();
    EXPECT_FALSE (view->allBypassToggles[4].getToggleState());

    click (view->allBypassToggles[4]);
    EXPECT_TRUE (slot (4, 0).bypassed.load());
    EXPECT_TRUE (slot (4, 1).bypassed.load());
    EXPECT_FALSE (rack().buses[4].liveInsert.load());
    EXPECT_TRUE (view->allBypassToggles[4].getToggleState());

    click (view->allBypassToggles[4]);
    EXPECT_FALSE (slot (4, 0).bypassed.load());
    EXPECT_FALSE (slot (4, 1).bypassed.load());
    EXPECT_TRUE (rack().buses[4].liveInsert.load());
    EXPECT_FALSE (view->allBypassToggles[4].getToggleState());
}

TEST_F (FxRackViewTest, AllBypassNeverWritesAnEmptySlot)
{
    install (6, 1, "Crusher");
    slot (6, 0).bypassed.store (true); // left over from an insert that was cleared
    view->refresh();

    click (view->allBypassToggles[6]);
    EXPECT_TRUE (slot (6, 1).bypassed.load());
    click (view->allBypassToggles[6]);
    EXPECT_FALSE (slot (6, 1).bypassed.load());
    EXPECT_TRUE (slot (6, 0).bypassed.load());
}

TEST_F (FxRackViewTest, ClearBypassesTheSlotBeforeEmptyingIt)
{
    auto probe = std::make_shared<InsertProbe>();
    auto insert = std::make_shared<FakeInsert> (1.0f, 0.0f, probe);
    insert->name = "Echo";
    installInsert (rack(), 3, 0, insert);
    insert = nullptr;
    view->refresh();

    click (view->clearButtons[3][0]);
    EXPECT_EQ (slot (3, 0).instance.load(), nullptr);
    EXPECT_TRUE (slot (3, 0).bypassed.load());
    EXPECT_FALSE (rack().buses[3].liveInsert.load());
    EXPECT_EQ (insertButton (3, 0).getButtonText(), "I1  EMPTY");
    EXPECT_FALSE (view->clearButtons[3][0].isEnabled());

    // A disabled CLEAR does nothing.
    install (3, 1, "Other");
    slot (3, 1).bypassed.store (false);
    click (view->clearButtons[3][0]);
    EXPECT_NE (slot (3, 1).instance.load(), nullptr);
}

TEST_F (FxRackViewTest, BusAndHeaderButtonsReachTheEditorsCallbacks)
{
    // Without callbacks the buttons only select and refresh.
    click (view->busButtons[7]);
    EXPECT_EQ (view->selectedBus, 7);
    click (view->autoPickButton);
    click (view->fillAllButton);
    click (view->scanButton);
    click (view->excludeButton);
    click (view->closeButton);

    std::vector<juce::String> calls;
    view->onBusSelected = [&] (int b) { calls.push_back ("bus " + juce::String (b)); };
    view->onAutoPick = [&] (int b) { calls.push_back ("auto " + juce::String (b)); };
    view->onFillAll = [&] { calls.push_back ("fill"); };
    view->onScanOrLoad = [&] { calls.push_back ("scan"); };
    view->onExcludeMakers = [&] (juce::Component* anchor) {
        calls.push_back (anchor == &view->excludeButton ? "exclude from its button" : "exclude elsewhere");
    };
    view->onClose = [&] { calls.push_back ("close"); };

    click (view->busButtons[2]);
    EXPECT_EQ (view->busButtons[2].findColour (juce::TextButton::buttonColourId), juce::Colour (0xff164f76));
    EXPECT_EQ (view->busButtons[7].findColour (juce::TextButton::buttonColourId), juce::Colour (0xff111b26));
    click (view->autoPickButton);
    click (view->fillAllButton);
    click (view->scanButton);
    click (view->excludeButton);
    click (view->closeButton);
    EXPECT_EQ (calls, (std::vector<juce::String> { "bus 2", "auto 2", "fill", "scan", "exclude from its button", "close" }));
}

TEST_F (FxRackViewWithZamTest, InsertClickOpensTheEditorOfALoadedSlotUnlessAMenuModifierIsHeld)
{
    loadZam ("ZamDelay", 3, 0);
    view->refresh();

    int editorsShown = 0;
    view->showNativeEditor = [&] (BrimzaPlugTorvix::HostedVST3Node& node) {
        EXPECT_EQ (&node, slot (3, 0).node.load().get());
        ++editorsShown;
        return true;
    };

    using MK = juce::ModifierKeys;
    struct Case
    {
        const char* what;
        int bus;
        int mods;
        bool editor;
    };
    const Case cases[] = {
        { "plain click on a loaded insert", 3, MK::leftButtonModifier, true },
        { "right-click", 3, MK::rightButtonModifier, false },
        { "Ctrl-click", 3, MK::leftButtonModifier | MK::ctrlModifier, false },
        { "Alt-click", 3, MK::leftButtonModifier | MK::altModifier, false },
        { "Shift-click", 3, MK::leftButtonModifier | MK::shiftModifier, true },
        { "plain click on an empty insert", 4, MK::leftButtonModifier, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editorsShown = 0;
        dialogs.menus.clear();
        click (insertButton (c.bus, 0), MK (c.mods));
        EXPECT_EQ (editorsShown, c.editor ? 1 : 0);
        ASSERT_EQ (dialogs.menus.size(), c.editor ? 0u : 1u);
        if (! c.editor)
            EXPECT_EQ (dialogs.menus[0].anchor, &insertButton (c.bus, 0));
    }
}

TEST_F (FxRackViewTest, SlotMenuOfAnEmptySlotWithoutInventoryOffersOnlyTheScan)
{
    int scans = 0;
    view->onScanOrLoad = [&] { ++scans; };

    click (view->loadButtons[2][1]);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    const auto entries = entriesOf (dialogs.menus[0].menu);
    ASSERT_EQ (entries.size(), 6u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "FX 3 / INSERT 2");
    const std::pair<int, const char*> disabled[] = { { 1, "OPEN PLUGIN EDITOR" }, { 2, "BYPASS INSERT" }, { 3, "CLEAR INSERT" } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (entries[(size_t) i + 1].id, disabled[i].first);
        EXPECT_EQ (entries[(size_t) i + 1].text, disabled[i].second);
        EXPECT_FALSE (entries[(size_t) i + 1].enabled);
    }
    EXPECT_EQ (entries[4].text, "LOAD PLUGIN");
    EXPECT_TRUE (entries[4].hasSubMenu);
    EXPECT_FALSE (entries[4].enabled);
    EXPECT_EQ (entries[5].id, 4);
    EXPECT_EQ (entries[5].text, "SCAN PLUGINS FIRST");
    EXPECT_TRUE (entries[5].enabled);

    dialogs.choose (4);
    EXPECT_EQ (scans, 1);
}

TEST_F (FxRackViewWithZamTest, SlotMenuLoadsReplacesBypassesAndClearsThroughTheRack)
{
    const auto plugins = processor->vst3Inventory.getPlugins();
    ASSERT_EQ (plugins.size(), zam.size());
    const auto indexOf = [&] (const juce::String& name) {
        for (int i = 0; i < plugins.size(); ++i)
            if (plugins[i].name == name)
                return i;
        return -1;
    };

    click (view->loadButtons[1][0]);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    auto entries = entriesOf (dialogs.menus[0].menu);
    const auto* load = findEntry (entries, "LOAD PLUGIN");
    ASSERT_NE (load, nullptr);
    EXPECT_TRUE (load->enabled);
    ASSERT_EQ (load->subMenu.size(), (size_t) plugins.size());
    for (int i = 0; i < plugins.size(); ++i)
    {
        EXPECT_EQ (load->subMenu[(size_t) i].id, 100 + i);
        EXPECT_EQ (load->subMenu[(size_t) i].text, plugins[i].manufacturerName + " - " + plugins[i].name);
    }
    EXPECT_EQ (findEntry (entries, "SCAN PLUGINS FIRST"), nullptr);

    dialogs.choose (100 + indexOf ("ZamVerb"));
    EXPECT_TRUE (processor->fxRack.getSlotStatus (1, 0).loaded);
    EXPECT_EQ (insertButton (1, 0).getButtonText(), "I1  ZamVerb\nSTART: PLUG-IN DEFAULT");
    EXPECT_TRUE (dialogs.boxes.empty());

    // Loaded: the menu offers the editor, bypass and clear, and a replacement.
    click (view->loadButtons[1][0]);
    entries = entriesOf (dialogs.menus.back().menu);
    EXPECT_TRUE (findEntry (entries, "OPEN PLUGIN EDITOR")->enabled);
    EXPECT_TRUE (findEntry (entries, "BYPASS INSERT")->enabled);
    EXPECT_TRUE (findEntry (entries, "REPLACE PLUGIN")->enabled);
    dialogs.choose (2);
    EXPECT_TRUE (slot (1, 0).bypassed.load());
    EXPECT_FALSE (rack().buses[1].liveInsert.load());
    EXPECT_TRUE (insertButton (1, 0).getButtonText().endsWith ("  [BYPASS]"));

    click (view->loadButtons[1][0]);
    EXPECT_NE (findEntry (entriesOf (dialogs.menus.back().menu), "ENABLE INSERT"), nullptr);
    dialogs.choose (100 + indexOf ("ZamDelay")); // a load replaces and runs
    EXPECT_EQ (rack().getSlotStatus (1, 0).name, "ZamDelay");
    EXPECT_FALSE (slot (1, 0).bypassed.load());

    int editorsShown = 0;
    view->showNativeEditor = [&] (BrimzaPlugTorvix::HostedVST3Node&) { return ++editorsShown > 0; };
    click (view->loadButtons[1][0]);
    dialogs.choose (1);
    EXPECT_EQ (editorsShown, 1);

    click (view->loadButtons[1][0]);
    dialogs.choose (3);
    EXPECT_FALSE (rack().getSlotStatus (1, 0).loaded);
    EXPECT_TRUE (slot (1, 0).bypassed.load());
    EXPECT_EQ (insertButton (1, 0).getButtonText(), "I1  EMPTY");
}

TEST_F (FxRackViewWithZamTest, SlotMenuReportsAFailedLoadAndIgnoresStaleOrLateResults)
{
    auto missing = zamPlugin (zam, "ZamVerb");
    missing.name = "Gone";
    missing.fileOrIdentifier = "/nonexistent/Gone.vst3";
    writeCatalogue ({ missing });
    view = nullptr;
    processor = nullptr;
    processor = makeStandaloneProcessor();
    view = std::make_unique<FxRackView> (*processor);

    click (view->loadButtons[0][0]);
    dialogs.choose (100);
    // Our own host fails at once; the framework's answer comes from the message loop.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }));
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "Plug-in not loaded");
    EXPECT_TRUE (dialogs.boxes[0].message.startsWith ("Native VST3 host: ")) << dialogs.boxes[0].message;
    EXPECT_EQ (dialogs.boxes[0].associated, view.get());
    EXPECT_FALSE (rack().getSlotStatus (0, 0).loaded);

    // An entry beyond the list loads nothing and says nothing.
    click (view->loadButtons[0][0]);
    dialogs.choose (101);
    EXPECT_EQ (dialogs.boxes.size(), 1u);

    // A choice made after the view is gone is dropped.
    click (view->loadButtons[0][0]);
    view = nullptr;
    dialogs.choose (100);
    EXPECT_EQ (dialogs.boxes.size(), 1u);
}

TEST_F (FxRackViewTest, LayoutFollowsTheWindowAndNeverGoesNegative)
{
    view->setBounds (0, 0, 1080, 650);
    EXPECT_EQ (view->closeButton.getBounds(), juce::Rectangle<int> (1064 - 88 + 3, 24, 82, 32));
    EXPECT_EQ (view->fillAllButton.getBounds(), juce::Rectangle<int> (1064 - 196 + 3, 24, 102, 32));
    EXPECT_EQ (view->scanButton.getBounds(), juce::Rectangle<int> (1064 - 658 + 3, 24, 174, 32));

    // Rack area: y 64, height 570, rows of 57.
    EXPECT_EQ (view->busButtons[0].getBounds(), juce::Rectangle<int> (16, 67, 168, 51));
    EXPECT_EQ (view->busButtons[9].getBounds(), juce::Rectangle<int> (16, 64 + 9 * 57 + 3, 168, 51));
    EXPECT_EQ (view->allBypassToggles[0].getBounds(), juce::Rectangle<int> (187, 67, 62, 51));
    // Slots of 403 pixels from x 257; the cluster of 150 at the right of each.
    EXPECT_EQ (view->insertButtons[0][0].getBounds(), juce::Rectangle<int> (260, 67, 399 - 150 - 2, 51));
    EXPECT_EQ (view->bypassToggles[0][0].getBounds(), juce::Rectangle<int> (259 + 249 + 1, 67, 48, 51));
    EXPECT_EQ (view->loadButtons[0][0].getBounds(), juce::Rectangle<int> (259 + 299 + 1, 67, 48, 51));
    EXPECT_EQ (view->clearButtons[0][0].getBounds(), juce::Rectangle<int> (259 + 349 + 1, 67, 48, 51));
    EXPECT_EQ (view->insertButtons[0][1].getX(), 257 + 403 + 2 + 1);

    // A short window: rows keep 34 pixels while space lasts, later ones get
    // what is left, down to nothing, all inside the rack area.
    view->setBounds (0, 0, 1080, 200); // rack area y 64, height 120
    const int expectedHeights[] = { 28, 28, 28, 12, 0, 0, 0, 0, 0, 0 };
    for (int b = 0; b < 10; ++b)
    {
        SCOPED_TRACE (b);
        const auto r = view->busButtons[(size_t) b].getBounds();
        EXPECT_EQ (r.getHeight(), expectedHeights[b]);
        EXPECT_GE (r.getY(), 64);
        EXPECT_LE (r.getBottom(), 184);
        EXPECT_TRUE (view->busButtons[(size_t) b].isVisible());
    }

    for (auto [w, h] : { std::pair { 40, 30 }, std::pair { 0, 0 }, std::pair { 300, 90 } })
    {
        view->setBounds (0, 0, w, h);
        for (auto* c : view->getChildren())
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }
        render (*view);
    }
}

TEST_F (FxRackViewTest, PaintsTheTitleAndHighlightsTheSelectedBusPlate)
{
    install (0, 0, "Filter");
    install (1, 0, "Verb", {}, true);
    view->refresh();
    view->selectedBus = 2;
    view->refresh();
    const auto image = render (*view);

    // The title in its blue, somewhere on its line.
    bool titleSeen = false;
    for (int x = 18; x < 500 && ! titleSeen; ++x)
        for (int y = 10; y < 34 && ! titleSeen; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            titleSeen = c.getBlue() > 200 && c.getRed() < 80;
        }
    EXPECT_TRUE (titleSeen);

    // The plate outlines sit just left of the bus buttons' top edge: blue for
    // the selected bus, grey for the others.
    const auto outlineAt = [&] (int bus) {
        const auto r = view->busButtons[(size_t) bus].getBounds();
        return image.getPixelAt (r.getX() + 10, r.getY());
    };
    EXPECT_GT (outlineAt (2).getBlue(), outlineAt (3).getBlue() + 20);
    EXPECT_GT (outlineAt (2).getBlue(), outlineAt (0).getBlue() + 20);

    // A lit and an unlit lamp on the toggles.
    const auto lamp = [&] (juce::ToggleButton& t) {
        return image.getPixelAt (t.getX() + 10, t.getBounds().getCentreY());
    };
    const auto lit = lamp (view->bypassToggles[1][0]);
    const auto unlit = lamp (view->bypassToggles[0][0]);
    EXPECT_GT (lit.getGreen(), 180);
    EXPECT_LT (unlit.getGreen(), 120);
}
