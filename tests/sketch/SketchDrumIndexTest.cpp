#include "support/SketchFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using brimza::SketchModeEngine;
using namespace brimza::test;

namespace
{
const char* roleName (SketchModeEngine::DrumRole role)
{
    static juce::String name;
    name = SketchModeEngine::drumRoleName (role);
    return name.toRawUTF8();
}

int roleOf (const SketchModeEngine& engine, const juce::File& file)
{
    for (const auto& entry : engine.drumIndex)
        if (entry.file == file)
            return entry.role;
    return -1;
}
} // namespace

TEST (SketchDrumIndex, RealKitSamplesAreClassifiedByTheirNames)
{
    struct
    {
        const char* kit;
        const char* file;
        const char* role;
    } cases[] = {
        { "GMRockKit", "Kick-Hard.wav", "KICK" },
        { "GMRockKit", "Snare-Soft.wav", "SNARE" },
        { "GMRockKit", "SnareRimshot-Med.wav", "SNARE" }, // snare is tested before rim
        { "GMRockKit", "HandClap.wav", "CLAP" },
        { "GMRockKit", "Tom1-Hard.wav", "TOM" },
        { "GMRockKit", "TomFloor-Soft.wav", "TOM" },
        { "GMRockKit", "24Ride-1.wav", "CRASH/RIDE" },
        { "GMRockKit", "Crash-Soft.wav", "CRASH/RIDE" },
        { "GMRockKit", "Cowbell-Med.wav", "PERC" },
        { "GMRockKit", "HatClosed-Hard.wav", "OTHER" }, // no keyword spelt that way
        { "GMRockKit", "SideStick-Med.wav", "OTHER" },
        { "TR808EmulationKit", "808_Kick_Long.flac", "KICK" },
        { "TR808EmulationKit", "808_Snare_2.flac", "SNARE" },
        { "TR808EmulationKit", "808_Clap.flac", "CLAP" },
        { "TR808EmulationKit", "808_Tom_Low.flac", "TOM" },
        { "TR808EmulationKit", "808_Shaker.flac", "PERC" },
        { "TR808EmulationKit", "808_Hat_Open.flac", "OTHER" },
    };

    SketchModeEngine engine;
    for (auto* kit : { "GMRockKit", "TR808EmulationKit" })
    {
        const auto folder = hydrogenKit (kit);
        ASSERT_TRUE (folder.isDirectory()) << "hydrogen-data is not installed";
        engine.indexDrumFolder (folder);
        EXPECT_EQ (engine.drumFolder, folder);

        // Every audio file is indexed, the kit description is not.
        const auto audioFiles = folder.findChildFiles (juce::File::findFiles, true, "*.wav;*.flac");
        EXPECT_EQ (engine.drumCount.load(), audioFiles.size());
        EXPECT_EQ ((int) engine.drumIndex.size(), audioFiles.size());

        for (auto c : cases)
            if (juce::String (c.kit) == kit)
            {
                const auto file = folder.getChildFile (c.file);
                EXPECT_STREQ (roleName ((SketchModeEngine::DrumRole) roleOf (engine, file)), c.role) << c.file;
            }
    }
}

TEST (SketchDrumIndex, FolderNamesTakePartInTheKeywordSearch)
{
    struct
    {
        const char* folder;
        const char* file;
        const char* role;
    } cases[] = {
        { "Samples", "Open Hi Hat 01.wav", "CLOSED HAT" }, // "hi hat" matches, no open-hat keyword
        { "Hats", "OH_01.wav", "OTHER" },                  // " oh " needs a space before it
        { "Hats", "Kit_OH_01.wav", "OPEN HAT" },
        { "Drums", "BD-Deep.aif", "OTHER" },
        { "x", "Deep BD.aif", "KICK" },
        { "Samples", "Tambourine.wav", "OTHER" },
        { "Samples", "Bottom Perc.wav", "TOM" }, // "tom" inside bottom comes first
        { "Kicks", "001.wav", "KICK" },
        { "Open Hats", "snare.wav", "OPEN HAT" },
        { "Loops", "closed-hat (2).WAV", "CLOSED HAT" },
        { "Loops", "Big Ride!.wav", "CRASH/RIDE" },
        { "Loops", "Rimshot_Tight.wav", "RIM" },
        { "Loops", "Hi.Hat.wav", "CLOSED HAT" },
    };
    const auto root = testFolder ("sketch-classify");
    for (auto c : cases)
    {
        const auto file = root.getChildFile (c.folder).getChildFile (c.file);
        EXPECT_STREQ (roleName (SketchModeEngine::classifyDrumFile (file)), c.role) << c.folder << "/" << c.file;
    }

    EXPECT_EQ (SketchModeEngine::drumRoleName ((SketchModeEngine::DrumRole) 42), "OTHER");
}

TEST (SketchDrumIndex, IndexingWalksSubfoldersAndKeepsOnlyAudioExtensions)
{
    const auto kit = hydrogenKit ("GMRockKit");
    const auto root = testFolder ("sketch-index");
    const auto nested = root.getChildFile ("Kit A").getChildFile ("Kicks");
    ASSERT_TRUE (nested.createDirectory());
    for (auto* name : { "Kick.WAV", "Kick.ogg", "Kick.txt", "Snare.aiff", "Snare.m4a", "Tom.mp3", "Ride.flac" })
        ASSERT_TRUE (kit.getChildFile ("Kick-Med.wav").copyFileTo (nested.getChildFile (name)));
    ASSERT_TRUE (kit.getChildFile ("Snare-Med.wav").copyFileTo (root.getChildFile ("Snare-Med.wav")));

    SketchModeEngine engine;
    engine.indexDrumFolder (root);
    EXPECT_EQ (engine.drumCount.load(), 6);
    EXPECT_EQ (roleOf (engine, nested.getChildFile ("Kick.WAV")), SketchModeEngine::roleKick);
    EXPECT_EQ (roleOf (engine, nested.getChildFile ("Kick.ogg")), -1);
    // The folder "Kicks" is searched too, and kick comes before tom and snare.
    EXPECT_EQ (roleOf (engine, nested.getChildFile ("Tom.mp3")), SketchModeEngine::roleKick);
    EXPECT_EQ (roleOf (engine, nested.getChildFile ("Snare.m4a")), SketchModeEngine::roleKick);
    EXPECT_EQ (roleOf (engine, root.getChildFile ("Snare-Med.wav")), SketchModeEngine::roleSnare);

    // A missing folder, a file or an empty path leave the index; an empty folder empties it.
    for (const auto& bad : { root.getChildFile ("missing"), root.getChildFile ("Snare-Med.wav"), juce::File() })
    {
        engine.indexDrumFolder (bad);
        EXPECT_EQ (engine.drumCount.load(), 6);
        EXPECT_EQ (engine.drumFolder, root);
    }
    // The kernel's own trees are not walked: they hold no samples, and
    // /proc alone is tens of thousands of live entries.
    for (auto* kernel : { "/proc", "/sys" })
    {
        EXPECT_EQ (engine.indexDrumFolder (juce::File (kernel)), SketchModeEngine::drumIndexComplete) << kernel;
        EXPECT_EQ (engine.drumCount.load(), 0);
        EXPECT_EQ (engine.drumFolder, juce::File (kernel));
    }
    const auto empty = testFolder ("sketch-index-empty");
    engine.indexDrumFolder (empty);
    EXPECT_EQ (engine.drumCount.load(), 0);
    EXPECT_TRUE (engine.drumIndex.empty());
    EXPECT_EQ (engine.drumFolder, empty);
}

TEST (SketchDrumIndex, AssigningADrumDecodesItAndKeepsThePadOnFailure)
{
    const auto kit = hydrogenKit ("GMRockKit");
    SketchModeEngine engine;

    ASSERT_TRUE (engine.assignDrum (8, kit.getChildFile ("Kick-Hard.wav"), SketchModeEngine::roleKick));
    auto* kick = engine.pads[8].drum.load();
    ASSERT_NE (kick, nullptr);
    EXPECT_EQ (kick->name, "Kick-Hard");
    EXPECT_GT (kick->buffer.getMagnitude (0, kick->buffer.getNumSamples()), 0.1f);
    EXPECT_EQ (engine.pads[8].layer.load(), SketchModeEngine::layerDrum);
    EXPECT_EQ (engine.currentDrumFiles[8], kit.getChildFile ("Kick-Hard.wav"));

    // A known role other than OTHER is taken as it is; OTHER asks the name.
    ASSERT_TRUE (engine.assignDrum (10, kit.getChildFile ("Tom1-Soft.wav"), SketchModeEngine::roleClosedHat));
    EXPECT_EQ (engine.pads[10].role.load(), SketchModeEngine::roleClosedHat);
    ASSERT_TRUE (engine.assignDrum (11, kit.getChildFile ("Tom1-Soft.wav"), SketchModeEngine::roleOther));
    EXPECT_EQ (engine.pads[11].role.load(), SketchModeEngine::roleTom);

    // Source pads take no drum; an undecodable file changes nothing.
    EXPECT_FALSE (engine.assignDrum (3, kit.getChildFile ("Kick-Hard.wav"), SketchModeEngine::roleKick));
    EXPECT_EQ (engine.pads[3].drum.load(), nullptr);
    EXPECT_FALSE (engine.assignDrum (8, kit.getChildFile ("drumkit.xml"), SketchModeEngine::roleKick));
    EXPECT_EQ (engine.pads[8].drum.load(), kick);
    EXPECT_EQ (engine.currentDrumFiles[8], kit.getChildFile ("Kick-Hard.wav"));
}
