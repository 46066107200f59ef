// The editor's FX RACK button, its rack menu, the maker exclusion menu, the
// start of a fill-all run and the scan progress on the button.
#include "fxrack/FxMakerExclusions.h"
#include "support/EditorFixture.h"
#include "support/JuceStringPrinting.h"
#include "support/TestEnvironment.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

int indexOf (const juce::Array<juce::PluginDescription>& list, const juce::String& name)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].name == name)
            return i;
    return -1;
}

using EditorFxRackTest = EditorFixture;
using EditorFxRackWithZamTest = EditorWithZamFixture;
} // namespace

TEST_F (EditorFxRackTest, ShiftClickOnFxRackOpensTheMenuAnchoredToTheButton)
{
    EXPECT_EQ (caption(), "FX RACK");
    EXPECT_EQ (editor->fxRackButton.getTooltip(), "Open the live rack view. Shift-click for scanning and insert loading.");
    EXPECT_EQ (editor->fxRackWindow, nullptr);
    EXPECT_EQ (editor->selectedFxBus, 0);

    click (editor->fxRackButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (dialogs.menus.size(), 1u);
    EXPECT_EQ (dialogs.menus[0].anchor, &editor->fxRackButton);
    EXPECT_EQ (editor->fxRackWindow, nullptr);
}

TEST_F (EditorFxRackTest, MenuWithoutInventoryOffersScansAndBusesOnly)
{
    editor->showFxRackMenu();
    auto entries = entriesOf (dialogs.menus.back().menu);
    ASSERT_EQ (entries.size(), 7u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "FX 1 - FILTER / ISOLATOR");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[1].text, "SCAN VST3 INVENTORY");
    EXPECT_TRUE (entries[1].enabled);
    EXPECT_EQ (entries[2].id, 2);
    EXPECT_EQ (entries[2].text, "FULL RESCAN");
    EXPECT_TRUE (entries[2].enabled);
    EXPECT_EQ (entries[3].id, 3);
    EXPECT_EQ (entries[3].text, "AUTO-PICK 4 FOR THIS BUS");
    EXPECT_FALSE (entries[3].enabled);
    EXPECT_EQ (entries[4].text, "SELECT FX BUS");
    EXPECT_TRUE (entries[4].enabled);
    ASSERT_EQ (entries[4].subMenu.size(), 10u);
    EXPECT_EQ (entries[4].subMenu[0].text, "1  FILTER / ISOLATOR");
    EXPECT_EQ (entries[4].subMenu[9].text, "10  COMPRESSOR");
    for (int n = 0; n < 10; ++n)
    {
        EXPECT_EQ (entries[4].subMenu[(size_t) n].id, 100 + n);
        EXPECT_EQ (entries[4].subMenu[(size_t) n].ticked, n == 0);
    }
    EXPECT_EQ (entries[5].text, "INSERT 1");
    EXPECT_FALSE (entries[5].enabled);
    EXPECT_EQ (entries[6].text, "INSERT 2");
    EXPECT_FALSE (entries[6].enabled);

    // While scanning nothing that scans or loads can be chosen.
    processor->vst3Inventory.startScan (false);
    editor->showFxRackMenu();
    entries = entriesOf (dialogs.menus.back().menu);
    EXPECT_EQ (entries[1].text, "SCANNING" + ellipsis);
    for (int i : { 1, 2, 3, 5, 6 })
        EXPECT_FALSE (entries[(size_t) i].enabled) << i;
    EXPECT_TRUE (entries[4].enabled);

    // Scan choices are ignored while a scan is requested: the first one's kind holds.
    dialogs.choose (2);
    EXPECT_TRUE (processor->vst3Inventory.isScanning());
}

TEST_F (EditorFxRackWithZamTest, MenuSelectsTheBusAndLoadsIntoEitherInsertWithAReport)
{
    const auto plugins = processor->vst3Inventory.getPlugins();
    ASSERT_EQ (plugins.size(), zam.size());

    editor->showFxRackMenu();
    dialogs.choose (106);
    EXPECT_EQ (editor->selectedFxBus, 6);
    EXPECT_EQ (caption(), "FX RACK 7");

    editor->showFxRackMenu();
    auto entries = entriesOf (dialogs.menus.back().menu);
    EXPECT_EQ (entries[0].text, "FX 7 - BITCRUSHER / LO-FI");
    EXPECT_TRUE (findEntry (entries, "AUTO-PICK 4 FOR THIS BUS")->enabled);
    EXPECT_TRUE (findEntry (entries, "7  BITCRUSHER / LO-FI")->ticked);
    for (int slot = 0; slot < 2; ++slot)
    {
        const auto& insert = entries[(size_t) 5 + (size_t) slot];
        EXPECT_TRUE (insert.enabled);
        ASSERT_EQ (insert.subMenu.size(), (size_t) plugins.size() + 3);
        EXPECT_TRUE (insert.subMenu[0].header);
        EXPECT_EQ (insert.subMenu[0].text, "EMPTY");
        EXPECT_EQ (insert.subMenu[1].id, 1000 + slot);
        EXPECT_EQ (insert.subMenu[1].text, "CLEAR INSERT");
        EXPECT_FALSE (insert.subMenu[1].enabled);
        EXPECT_TRUE (insert.subMenu[2].separator);
        for (int j = 0; j < plugins.size(); ++j)
        {
            EXPECT_EQ (insert.subMenu[(size_t) j + 3].id, (slot == 0 ? 2000 : 12000) + j);
            EXPECT_EQ (insert.subMenu[(size_t) j + 3].text, plugins[j].manufacturerName + " - " + plugins[j].name);
        }
    }

    // Entry j into INSERT 2 is id 12000 + j.
    dialogs.choose (12000 + indexOf (plugins, "ZamDelay"));
    EXPECT_EQ (slotName (6, 1), "ZamDelay");
    EXPECT_EQ (caption(), "FX 7 I2");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "FX insert loaded");
    EXPECT_EQ (dialogs.boxes[0].message, "ZamDelay loaded into FX 7, Insert 2. START: PLUG-IN DEFAULT. "
                                         "The insert engages only while its performance FX is active.");
    EXPECT_EQ (dialogs.boxes[0].associated, editor.get());

    // The loaded insert is named in its sub-menu and can be cleared directly.
    editor->showFxRackMenu();
    entries = entriesOf (dialogs.menus.back().menu);
    EXPECT_EQ (entries[6].subMenu[0].text, "ZamDelay");
    EXPECT_TRUE (entries[6].subMenu[1].enabled);
    dialogs.choose (1001);
    EXPECT_FALSE (rack().getSlotStatus (6, 1).loaded);
    EXPECT_FALSE (rack().buses[6].slots[1].bypassed.load());

    // Ids beyond the captured list load nothing.
    editor->showFxRackMenu();
    dialogs.choose (2000 + plugins.size());
    editor->showFxRackMenu();
    dialogs.choose (32000);
    EXPECT_FALSE (rack().getSlotStatus (6, 0).loaded);
    EXPECT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (caption(), "FX 7 I2");
}

TEST_F (EditorFxRackTest, FailedLoadReportsTheLoadersMessage)
{
    writeCatalogue ({ missingPlugin ("Gone Verb", "Fx|Reverb") });
    build();

    editor->showFxRackMenu();
    dialogs.choose (2000);
    EXPECT_EQ (caption(), "LOADING" + ellipsis);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }));
    EXPECT_EQ (caption(), "LOAD FAILED");
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "FX insert failed");
    EXPECT_TRUE (dialogs.boxes[0].message.startsWith ("Gone Verb: Native VST3 host: ")) << dialogs.boxes[0].message;
    EXPECT_TRUE (dialogs.boxes[0].message.contains ("\nJUCE fallback: "));
    EXPECT_FALSE (rack().getSlotStatus (0, 0).loaded);
}

TEST_F (EditorFxRackWithZamTest, MenuScanAutoPickAndChoicesAfterTheEditorIsGone)
{
    // AUTO-PICK acts on the selected bus.
    editor->showFxRackMenu();
    dialogs.choose (103);
    editor->showFxRackMenu();
    dialogs.choose (3);
    EXPECT_EQ (slotName (3, 0), "ZamDelay");
    EXPECT_EQ (slotName (3, 1), "ZamGrains");

    editor->showFxRackMenu();
    dialogs.choose (1);
    EXPECT_TRUE (processor->vst3Inventory.isScanning());

    // A choice that arrives after the editor was destroyed does nothing.
    editor->showFxRackMenu();
    editor = nullptr;
    dialogs.choose (1000);
    EXPECT_TRUE (rack().getSlotStatus (3, 0).loaded);
}

TEST_F (EditorFxRackWithZamTest, ExclusionMenuTicksMakersAndWritesTheFileAtOnce)
{
    const auto file = makers::exclusionsFile();

    editor->showFxManufacturerExclusions (nullptr);
    EXPECT_EQ (dialogs.menus.back().anchor, &editor->fxRackButton);
    auto entries = entriesOf (dialogs.menus.back().menu);
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "EXCLUDE FROM AUTO-PICK");
    EXPECT_EQ (entries[1].id, 1);
    EXPECT_EQ (entries[1].text, "CLEAR ALL EXCLUSIONS");
    EXPECT_FALSE (entries[1].enabled);
    EXPECT_TRUE (entries[2].separator);
    EXPECT_EQ (entries[3].id, 5000);
    EXPECT_EQ (entries[3].text, "Damien Zammit");
    EXPECT_TRUE (entries[3].enabled);
    EXPECT_FALSE (entries[3].ticked);

    // An id beyond the makers changes and writes nothing.
    dialogs.choose (5001);
    EXPECT_FALSE (file.exists());

    editor->showFxManufacturerExclusions (&editor->fxRackButton);
    dialogs.choose (5000);
    EXPECT_EQ (editor->excludedFxMakers, juce::StringArray { "Damien Zammit" });
    EXPECT_EQ (file.loadFileAsString(), "Damien Zammit");

    editor->showFxManufacturerExclusions (nullptr);
    entries = entriesOf (dialogs.menus.back().menu);
    EXPECT_TRUE (entries[1].enabled);
    EXPECT_TRUE (entries[3].ticked);
    dialogs.choose (5000);
    EXPECT_TRUE (editor->excludedFxMakers.isEmpty());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);

    editor->excludedFxMakers = { "Somebody", "damien zammit" };
    editor->showFxManufacturerExclusions (nullptr);
    EXPECT_TRUE (entriesOf (dialogs.menus.back().menu)[3].ticked);
    dialogs.choose (1);
    EXPECT_TRUE (editor->excludedFxMakers.isEmpty());
    EXPECT_EQ (file.getSize(), 0);
}

TEST_F (EditorFxRackTest, ExclusionsAreLoadedWhenTheEditorIsBuiltAndTheMenuAsksForAScanWithoutMakers)
{
    ASSERT_TRUE (makers::saveExclusions (makers::exclusionsFile(), { "One", "Two" }));
    ASSERT_TRUE (makers::exclusionsFile().appendText ("\n  Three \n\n"));
    build();
    EXPECT_EQ (editor->excludedFxMakers, (juce::StringArray { "One", "Two", "Three" }));

    juce::TextButton anchor;
    editor->showFxManufacturerExclusions (&anchor);
    EXPECT_EQ (dialogs.menus.back().anchor, &anchor);
    const auto entries = entriesOf (dialogs.menus.back().menu);
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_TRUE (entries[1].enabled);
    EXPECT_EQ (entries[3].id, 2);
    EXPECT_EQ (entries[3].text, "SCAN PLUG-INS FIRST");
    EXPECT_FALSE (entries[3].enabled);
}

TEST_F (EditorFxRackTest, FillAllIsRefusedWhileScanningOrWithoutPluginsAndThenStartsAScan)
{
    editor->startAutoFillAll();
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "FX scan started");
    EXPECT_EQ (dialogs.boxes[0].message, "No completed plug-in inventory was available, so KORVANE started a safe scan. "
                                         "Open Auto Fill again when the FX RACK button reports the scan is complete.");
    EXPECT_EQ (dialogs.boxes[0].associated, editor.get());
    EXPECT_TRUE (processor->vst3Inventory.isScanning());
    EXPECT_FALSE (editor->fillAllActive);

    editor->startAutoFillAll();
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (dialogs.boxes[1].title, "FX inventory is still scanning");
    EXPECT_EQ (dialogs.boxes[1].message, "KORVANE is still building the plug-in inventory. Auto Fill will be available "
                                         "when the scan finishes.");
    EXPECT_FALSE (editor->fillAllActive);

    // A run in progress starts nothing and says so.
    editor->fillAllActive = true;
    editor->startAutoFillAll();
    ASSERT_EQ (dialogs.boxes.size(), 3u);
    EXPECT_EQ (dialogs.boxes[2].title, "Automatic FX choice is busy");
    EXPECT_EQ (dialogs.boxes[2].message, "FILL ALL is still loading effects into the rack. Start again when it has finished.");
    EXPECT_TRUE (editor->fillAllActive);
}

TEST_F (EditorFxRackTest, TheButtonShowsScanProgressThenReadyUntilTheNextScan)
{
    juce::StringArray captions, tooltips;
    processor->vst3Inventory.startScan (false);
    ASSERT_TRUE (pumpMessagesUntil (
        [&] {
            captions.addIfNotAlreadyThere (caption());
            tooltips.addIfNotAlreadyThere (editor->fxRackButton.getTooltip());
            return ! processor->vst3Inventory.isScanning() && caption() == "FX RACK READY";
        },
        30000));

    EXPECT_EQ (captions[0], "FX RACK");
    captions.remove (0);
    captions.removeString ("FX RACK READY");
    ASSERT_FALSE (captions.isEmpty());
    for (const auto& c : captions)
    {
        EXPECT_TRUE (c.startsWith ("SCAN ") && c.endsWith ("%")) << c;
        const auto percent = c.fromFirstOccurrenceOf ("SCAN ", false, false).dropLastCharacters (1);
        EXPECT_EQ (c, "SCAN " + juce::String (percent.getFloatValue()) + "%");
    }
    EXPECT_TRUE (tooltips.contains ("Preparing VST3 inventory scan" + ellipsis) || tooltips.size() > 1);
    bool bundleNamed = false;
    for (const auto& t : tooltips)
        bundleNamed = bundleNamed || t.startsWith ("Scanning: /usr/lib/vst3/Za");
    EXPECT_TRUE (bundleNamed) << tooltips.joinIntoString (" | ");
    EXPECT_EQ (editor->fxRackButton.getTooltip(), "VST3 inventory scan complete. Open the FX Rack to load inserts.");

    // The poll leaves other captions alone once the end was shown.
    editor->fxRackButton.setButtonText ("FX 2 I1");
    pumpMessages (200);
    EXPECT_EQ (caption(), "FX 2 I1");
}
