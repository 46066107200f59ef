// The rack's slots from the message thread: names, factory programs, the
// performance values, status, clearing, and where removed inserts die.
#include "fxrack/FactoryStartingPoint.h"
#include "fxrack/FxBusRack.h"
#include "support/FakeInsert.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace brimza;
using namespace brimza::test;

TEST (FxBusRack, TargetNamesFallBackToTheLastBus)
{
    const char* expected[] = { "FILTER / ISOLATOR", "REVERB", "VINYL BRAKE", "DELAY", "VINYL SIMULATOR",
                               "CASSETTE / TAPE SAT", "BITCRUSHER / LO-FI", "REVERB", "CHORUS / ENSEMBLE", "COMPRESSOR" };
    for (int bus = 0; bus < 10; ++bus)
        EXPECT_EQ (FxBusRack::targetName (bus), expected[bus]) << bus;
    EXPECT_EQ (FxBusRack::targetName (12), "COMPRESSOR");
    EXPECT_EQ (FxBusRack::targetName (-3), "COMPRESSOR");
}

TEST (FxBusRack, FactoryProgramScoring)
{
    struct Case
    {
        int bus;
        std::vector<juce::String> programs;
        int expectedProgram; // -1: the current program is not touched
        juce::String expectedText;
    };
    const Case cases[] = {
        { 1, { "Init", "Big Hall", "Plate Hall" }, 2, "FACTORY: Plate Hall" },       // 0, 14, 15 + 14
        { 2, { "  Tape Stop  " }, 0, "FACTORY: Tape Stop" },                          // outer blanks trimmed
        { 2, { "Slow Brake", "  Tape Stop  " }, 0, "FACTORY: Slow Brake" },           // 14 + 15 beats 14 + 14
        { 1, { "Init", "Bathroom" }, 1, "FACTORY: Bathroom" },                        // substrings count
        { 9, { "Comp Heavy", "Bus Comp" }, 1, "FACTORY: Bus Comp" },                  // "compress" is not in "comp"
        { 1, { "Hall A", "HALL B" }, 0, "FACTORY: Hall A" },                          // ties go to the earlier one
        { 1, { "Hall", "Hall Hall Hall" }, 0, "FACTORY: Hall" },                      // a keyword counts once
        { 3, { "Init", "Warm Pad" }, 0, "FACTORY: Init" },                            // nothing matches: program 0
        { 3, { "   ", "Warm Pad" }, 0, "FACTORY: DEFAULT" },
        { 0, {}, -1, "START: PLUG-IN DEFAULT" },
    };

    for (const auto& c : cases)
    {
        FakeInsert plugin;
        plugin.programs = c.programs;
        EXPECT_EQ (chooseFactoryStartingPoint (plugin, c.bus), c.expectedText) << c.expectedText;
        EXPECT_EQ (plugin.currentProgram, c.expectedProgram) << c.expectedText;
        EXPECT_EQ (plugin.programChanges, c.expectedProgram < 0 ? 0 : 1) << c.expectedText;
    }

    EXPECT_EQ (presetKeywordsForBus (8).size(), 4);
    EXPECT_EQ (presetKeywordsForBus (9)[0], "compress");
}

TEST (FxBusRack, SetXYZClampsAndSkipsParametersThatCannotTakeTheValue)
{
    struct Case
    {
        std::initializer_list<bool> automatable;
        std::vector<float> expected; // -1: never set
    };
    const Case cases[] = {
        { { true, true }, { 1.0f, 0.0f } },
        { { true, false, true }, { 1.0f, -1.0f, 0.5f } },
        { { false, true, true, true }, { -1.0f, 0.0f, 0.5f, -1.0f } },
        { {}, {} },
    };

    for (const auto& c : cases)
    {
        FxBusRack rack;
        auto first = std::make_shared<FakeInsert>();
        auto second = std::make_shared<FakeInsert>();
        first->addParameters (c.automatable);
        second->addParameters (c.automatable);
        installInsert (rack, 4, 0, first);
        installInsert (rack, 4, 1, second);

        rack.setXYZ (4, 1.7f, -0.2f, 0.5f);
        EXPECT_EQ (rack.buses[4].x.load(), 1.0f);
        EXPECT_EQ (rack.buses[4].y.load(), 0.0f);
        EXPECT_EQ (rack.buses[4].z.load(), 0.5f);
        for (auto* insert : { first.get(), second.get() })
            for (size_t i = 0; i < c.expected.size(); ++i)
                EXPECT_EQ (insert->parameter ((int) i).value, c.expected[i]) << "parameter " << i;
    }

    // Buses outside the rack change nothing anywhere.
    FxBusRack rack;
    auto insert = std::make_shared<FakeInsert>();
    insert->addParameters ({ true, true, true });
    installInsert (rack, 9, 1, insert);
    rack.setXYZ (10, 0.1f, 0.2f, 0.3f);
    rack.setXYZ (-1, 0.1f, 0.2f, 0.3f);
    for (const auto& bus : rack.buses)
        EXPECT_EQ (bus.x.load() + bus.y.load() + bus.z.load(), 1.5f);
    EXPECT_EQ (insert->parameter (0).setCount, 0);
}

TEST (FxBusRack, StatusLiveStateAndClearing)
{
    FxBusRack rack;
    EXPECT_FALSE (rack.buses[3].liveInsert.load());

    auto insert = std::make_shared<FakeInsert>();
    insert->name = "Echo Box";
    installInsert (rack, 3, 1, insert);
    rack.buses[3].slots[1].startingPoint = "FACTORY: Dub";
    EXPECT_TRUE (rack.buses[3].liveInsert.load());

    auto status = rack.getSlotStatus (3, 1);
    EXPECT_TRUE (status.loaded);
    EXPECT_FALSE (status.bypassed);
    EXPECT_EQ (status.name, "Echo Box");
    EXPECT_EQ (status.startingPoint, "FACTORY: Dub");

    // Bypassing the only insert makes the bus dead, like clearing it does.
    rack.buses[3].slots[1].bypassed.store (true);
    rack.refreshLiveInsertState (3);
    EXPECT_FALSE (rack.buses[3].liveInsert.load());
    rack.buses[3].slots[1].bypassed.store (false);
    rack.refreshLiveInsertState (3);
    EXPECT_TRUE (rack.buses[3].liveInsert.load());

    rack.buses[3].slots[1].bypassed.store (true);
    rack.clearSlot (3, 1);
    status = rack.getSlotStatus (3, 1);
    EXPECT_FALSE (status.loaded);
    EXPECT_TRUE (status.bypassed); // the flag survives a clear
    EXPECT_TRUE (status.name.isEmpty());
    EXPECT_TRUE (status.startingPoint.isEmpty());
    EXPECT_FALSE (rack.buses[3].liveInsert.load());

    // A native node counts as loaded and is named after its class.
    auto node = std::make_shared<BrimzaPlugTorvix::HostedVST3Node>();
    node->name = "Tape Delay";
    rack.buses[0].slots[0].node.store (node);
    rack.refreshLiveInsertState (0);
    EXPECT_TRUE (rack.buses[0].liveInsert.load());
    EXPECT_EQ (rack.getSlotStatus (0, 0).name, "Tape Delay");
    rack.clearSlot (0, 0);
    EXPECT_EQ (rack.buses[0].slots[0].node.load(), nullptr);
    EXPECT_FALSE (rack.buses[0].liveInsert.load());

    for (auto [bus, slot] : { std::pair { 3, 2 }, { 10, 0 }, { -1, 0 }, { 0, -1 } })
    {
        const auto none = rack.getSlotStatus (bus, slot);
        EXPECT_FALSE (none.loaded || none.bypassed);
        EXPECT_TRUE (none.name.isEmpty() && none.startingPoint.isEmpty());
        rack.clearSlot (bus, slot); // ignored
    }
}

TEST (FxBusRackRetirement, BetweenBlocksARemovedInsertIsDestroyedAtOnce)
{
    FxBusRack rack;
    auto probe = std::make_shared<InsertProbe>();
    installInsert (rack, 2, 0, std::make_shared<FakeInsert> (1.0f, 0.0f, probe));
    rack.clearSlot (2, 0);
    EXPECT_TRUE (probe->destroyed.load());
    EXPECT_EQ (probe->destroyedOn, std::this_thread::get_id());
    EXPECT_EQ (rack.numRetiredInserts(), 0u);
}

// A block caught inside an insert holds its own reference when the message
// thread takes the insert out. The block's reference must not be the last.
TEST (FxBusRackRetirement, AnInsertRemovedDuringABlockIsDestroyedOnTheMessageThread)
{
    for (const bool replace : { false, true })
    {
        FxBusRack rack;
        rack.prepare (48000.0, 256, 2);
        auto probe = std::make_shared<InsertProbe>();
        installInsert (rack, 0, 0, std::make_shared<FakeInsert> (1.0f, 0.0f, probe));

        probe->holdInProcess.store (true);
        std::thread audio ([&rack] {
            juce::AudioBuffer<float> block (2, 256);
            block.clear();
            juce::MidiBuffer midi;
            rack.process (block, midi, { true, false, false, false }, -1);
        });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (! probe->insideProcess.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE (probe->insideProcess.load());

        if (replace)
            installInsert (rack, 0, 0, std::make_shared<FakeInsert>());
        else
            rack.clearSlot (0, 0);
        EXPECT_FALSE (probe->destroyed.load());
        EXPECT_EQ (rack.numRetiredInserts(), 1u);

        probe->holdInProcess.store (false);
        audio.join();
        EXPECT_FALSE (probe->destroyed.load()) << "the block dropped the last reference";

        EXPECT_TRUE (pumpMessagesUntil ([&] { return probe->destroyed.load(); }));
        EXPECT_EQ (probe->destroyedOn, std::this_thread::get_id());
        EXPECT_EQ (rack.numRetiredInserts(), 0u);
    }
}
