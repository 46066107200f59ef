// Automatic effect choice through the editor: one bus at a time and the
// whole rack, with zam effects loaded for real and failures that arrive later.
#include "support/EditorFixture.h"
#include "support/FakeInsert.h"
#include "support/JuceStringPrinting.h"
#include "support/TestEnvironment.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
using EditorAutoPickTest = EditorFixture;
using EditorAutoPickWithZamTest = EditorWithZamFixture;

void installFake (FxBusRack& rack, int bus, int slot, const juce::String& name)
{
    auto insert = std::make_shared<FakeInsert>();
    insert->name = name;
    installInsert (rack, bus, slot, insert);
}
} // namespace

TEST_F (EditorAutoPickWithZamTest, EachBusGetsTheZamEffectsItsKeywordsName)
{
    struct Case
    {
        int bus;
        juce::String first, second;
    };
    const Case cases[] = {
        { 1, "ZamVerb", "" },           // reverb
        { 3, "ZamDelay", "ZamGrains" }, // delay, equal scores in name order
        { 6, "ZamTube", "" },           // distort(ion)
        { 7, "ZamVerb", "" },
        { 9, "ZamAutoSat", "ZaMaximX2" }, // dynamics: eight ties, name order ignoring case
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bus);
        installFake (rack(), c.bus, 0, "Old A");
        installFake (rack(), c.bus, 1, "Old B");
        dialogs.boxes.clear();

        editor->autoPickFxChain (c.bus);
        EXPECT_EQ (slotName (c.bus, 0), c.first);
        EXPECT_EQ (slotName (c.bus, 1), c.second); // cleared when only one matched
        EXPECT_TRUE (rack().buses[(size_t) c.bus].engaged.load());
        EXPECT_EQ (caption(), "FX RACK READY");

        const int count = c.second.isEmpty() ? 1 : 2;
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (dialogs.boxes[0].title, "Automatic FX chain");
        EXPECT_EQ (dialogs.boxes[0].message, juce::String (count) + " of " + juce::String (count)
                                                 + " suggested effects loaded into FX " + juce::String (c.bus + 1) + ".");
        EXPECT_EQ (dialogs.boxes[0].associated, editor.get());
    }
}

TEST_F (EditorAutoPickWithZamTest, ABusWithoutMatchOrWithItsMakerExcludedKeepsItsInserts)
{
    installFake (rack(), 8, 0, "Kept");
    rack().buses[8].engaged.store (true);
    editor->autoPickFxChain (8);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "No matching effects");
    EXPECT_EQ (dialogs.boxes[0].message,
               "No installed VST3 effect matched CHORUS / ENSEMBLE. You can still choose an insert manually.");
    EXPECT_EQ (slotName (8, 0), "Kept");
    EXPECT_TRUE (rack().buses[8].engaged.load());

    editor->excludedFxMakers = { "DAMIEN ZAMMIT" };
    installFake (rack(), 1, 1, "Kept too");
    editor->autoPickFxChain (1);
    ASSERT_EQ (dialogs.boxes.size(), 2u);
    EXPECT_EQ (dialogs.boxes[1].message, "No installed VST3 effect matched REVERB. You can still choose an insert manually.");
    EXPECT_EQ (slotName (1, 1), "Kept too");
}

TEST_F (EditorAutoPickWithZamTest, AutoPickIsRefusedWhileTheInventoryScans)
{
    installFake (rack(), 1, 0, "Kept");
    processor->vst3Inventory.startScan (false);
    editor->autoPickFxChain (1);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "FX inventory is still scanning");
    EXPECT_EQ (dialogs.boxes[0].message, "Wait for the plug-in inventory scan to finish before Auto Pick.");
    EXPECT_EQ (slotName (1, 0), "Kept");
}

TEST_F (EditorAutoPickTest, LoadsThatFailLaterAreCountedAndListed)
{
    writeCatalogue ({ missingPlugin ("Hall B", "Fx|Reverb"), missingPlugin ("hall a", "Fx|Reverb") });
    build();

    editor->autoPickFxChain (1);
    // Each load's answer comes from the message loop; the button counts them.
    EXPECT_EQ (caption(), "AUTO 1/2");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }));
    EXPECT_EQ (caption(), "AUTO LOAD FAILED");
    EXPECT_FALSE (rack().buses[1].engaged.load());

    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "Automatic FX chain");
    const auto lines = juce::StringArray::fromLines (dialogs.boxes[0].message);
    // Each failure is the plug-in's name and the loader's two-line message.
    ASSERT_EQ (lines.size(), 7) << dialogs.boxes[0].message;
    EXPECT_EQ (lines[0], "0 of 2 suggested effects loaded into FX 2.");
    EXPECT_EQ (lines[1], "");
    EXPECT_EQ (lines[2], "Not loaded:");
    EXPECT_TRUE (lines[3].startsWith ("hall a: Native VST3 host: ")) << lines[3];
    EXPECT_TRUE (lines[4].startsWith ("JUCE fallback: ")) << lines[4];
    EXPECT_TRUE (lines[5].startsWith ("Hall B: Native VST3 host: ")) << lines[5];
    EXPECT_TRUE (lines[6].startsWith ("JUCE fallback: ")) << lines[6];
}

TEST_F (EditorAutoPickWithZamTest, FillAllLoadsEveryBusThatMatchesAndReportsTheRest)
{
    editor->startAutoFillAll();

    // Our own host loads before returning: the whole run is over already.
    EXPECT_FALSE (editor->fillAllActive);
    EXPECT_EQ (editor->selectedFxBus, 9);
    EXPECT_EQ (caption(), "FX RACK READY");
    const std::pair<int, juce::StringArray> filled[] = {
        { 1, { "ZamVerb", "" } },     { 3, { "ZamDelay", "ZamGrains" } },  { 6, { "ZamTube", "" } },
        { 7, { "ZamVerb", "" } },     { 9, { "ZamAutoSat", "ZaMaximX2" } },
    };
    for (int b = 0; b < 10; ++b)
    {
        juce::StringArray expected { "", "" };
        for (const auto& [bus, names] : filled)
            if (bus == b)
                expected = names;
        EXPECT_EQ ((juce::StringArray { slotName (b, 0), slotName (b, 1) }), expected) << b;
        EXPECT_EQ (rack().buses[(size_t) b].engaged.load(), expected[0].isNotEmpty()) << b;
    }

    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::InfoIcon);
    EXPECT_EQ (dialogs.boxes[0].title, "Automatic FX rack fill");
    EXPECT_EQ (dialogs.boxes[0].message, "7 inserts loaded across 10 performance buses.\n\nNot loaded:\n"
                                         "FX 1 FILTER / ISOLATOR: no matching effect\n"
                                         "FX 3 VINYL BRAKE: no matching effect\n"
                                         "FX 5 VINYL SIMULATOR: no matching effect\n"
                                         "FX 6 CASSETTE / TAPE SAT: no matching effect\n"
                                         "FX 9 CHORUS / ENSEMBLE: no matching effect");
    EXPECT_EQ (dialogs.boxes[0].associated, editor.get());
}

TEST_F (EditorAutoPickTest, FillAllWithNothingMatchingReportsEveryBus)
{
    auto utility = missingPlugin ("Utility", "Fx|Tools");
    utility.manufacturerName = "Tools Inc";
    writeCatalogue ({ utility });
    build();

    editor->startAutoFillAll();
    EXPECT_FALSE (editor->fillAllActive);
    EXPECT_EQ (caption(), "AUTO LOAD FAILED");
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
    const auto lines = juce::StringArray::fromLines (dialogs.boxes[0].message);
    ASSERT_EQ (lines.size(), 13);
    EXPECT_EQ (lines[0], "0 inserts loaded across 10 performance buses.");
    EXPECT_EQ (lines[2], "Not loaded:");
    EXPECT_EQ (lines[3], "FX 1 FILTER / ISOLATOR: no matching effect");
    EXPECT_EQ (lines[12], "FX 10 COMPRESSOR: no matching effect");
}

TEST_F (EditorAutoPickTest, FillAllWaitsForLateLoadsAndRunsOnlyOnce)
{
    auto zam = writeZamCatalogue();
    juce::Array<juce::PluginDescription> plugins { missingPlugin ("Gone Hall", "Fx|Reverb") };
    for (const auto& d : zam)
        if (d.name == "ZamDelay")
            plugins.add (d);
    writeCatalogue (plugins);
    build();

    editor->startAutoFillAll();
    EXPECT_TRUE (editor->fillAllActive);
    EXPECT_EQ (editor->fillAllBus, 1);
    EXPECT_EQ (caption(), "AUTO 1/1");

    // A second press while the run waits starts nothing and says why.
    editor->startAutoFillAll();
    EXPECT_EQ (editor->fillAllBus, 1);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Automatic FX choice is busy");
    dialogs.boxes.clear();

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor->fillAllActive; }, 10000));
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    const auto lines = juce::StringArray::fromLines (dialogs.boxes[0].message);
    EXPECT_EQ (lines[0], "1 inserts loaded across 10 performance buses.");
    EXPECT_EQ (slotName (3, 0), "ZamDelay");
    // Both reverb buses failed late; each failure is listed under its bus.
    int reverbFailures = 0;
    for (const auto& line : lines)
        if (line.startsWith ("FX 2: Gone Hall: Native VST3 host: ") || line.startsWith ("FX 8: Gone Hall: Native VST3 host: "))
            ++reverbFailures;
    EXPECT_EQ (reverbFailures, 2) << dialogs.boxes[0].message;
    EXPECT_TRUE (lines.contains ("FX 1 FILTER / ISOLATOR: no matching effect"));
}

TEST_F (EditorAutoPickTest, AScanStartedDuringFillAllEndsTheRunSoThatItCanBeStartedAgain)
{
    writeCatalogue ({ missingPlugin ("Gone Hall", "Fx|Reverb") });
    build();

    editor->startAutoFillAll();
    ASSERT_TRUE (editor->fillAllActive);
    processor->vst3Inventory.startScan (false);

    // The reverb bus's late answer moves the run on to a bus that meets the scan.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! editor->fillAllActive; }));
    EXPECT_TRUE (dialogs.boxes.empty());

    editor->startAutoFillAll();
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "FX inventory is still scanning");
}

TEST_F (EditorAutoPickTest, ASecondPickOrFillWhileAPickWaitsIsRefusedAndTheFirstEndsOnItsOwnBus)
{
    writeCatalogue ({ missingPlugin ("Gone Hall", "Fx|Reverb") });
    build();
    installFake (rack(), 7, 0, "Kept");

    // The pick for FX 2 waits for the framework's answer from the message loop.
    editor->autoPickFxChain (1);
    ASSERT_EQ (caption(), "AUTO 1/1");

    const std::function<void()> secondRequests[] = { [&] { editor->autoPickFxChain (7); },
                                                     [&] { editor->startAutoFillAll(); } };
    for (const auto& request : secondRequests)
    {
        request();
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].title, "Automatic FX choice is busy");
        EXPECT_EQ (dialogs.boxes[0].message, "Auto Pick is still loading effects into FX 2. Start again when it has finished.");
        dialogs.boxes.clear();
    }
    EXPECT_FALSE (editor->fillAllActive);
    EXPECT_EQ (slotName (7, 0), "Kept");

    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }, 10000));
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_TRUE (dialogs.boxes[0].message.startsWith ("0 of 1 suggested effects loaded into FX 2.")) << dialogs.boxes[0].message;
    EXPECT_EQ (slotName (7, 0), "Kept");

    // Once it has finished, the next pick runs.
    dialogs.boxes.clear();
    editor->autoPickFxChain (7);
    EXPECT_EQ (caption(), "AUTO 1/1");
    EXPECT_EQ (slotName (7, 0), "");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }, 10000));
    EXPECT_TRUE (dialogs.boxes[0].message.startsWith ("0 of 1 suggested effects loaded into FX 8.")) << dialogs.boxes[0].message;
}
