#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using brimza::SketchModeEngine;
using namespace brimza::test;

namespace
{
// A loop with twenty separated hits at 44.1 kHz, so an onset chop has
// something to find.
juce::File grooveFile (const juce::String& name)
{
    juce::AudioBuffer<float> audio (2, 128 * 441);
    audio.clear();
    for (int h = 0; h < 20; ++h)
        for (int i = 0; i < 441; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, (3 + 6 * h) * 441 + i, (0.05f + 0.04f * (float) ((h * 7) % 20)) * (float) std::sin (0.3 * i));
    return writeFloatWav ("sketch-state", name, audio, 44100.0);
}

// Saved the way the processor stores it: as XML text, read back.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

std::vector<std::pair<int, int>> sliceRanges (const SketchModeEngine& engine, int source)
{
    std::vector<std::pair<int, int>> ranges;
    for (const auto& slice : engine.slices[(size_t) source])
        if (auto* s = slice.load())
            ranges.emplace_back (s->start, s->end);
    return ranges;
}

juce::String pathOf (const SketchModeEngine::SampleData* sample)
{
    return sample != nullptr ? sample->path : juce::String();
}

juce::ValueTree child (juce::ValueTree& tree, const juce::String& type, int index)
{
    for (auto c : tree)
        if (c.hasType (type) && (int) c.getProperty ("index") == index)
            return c;
    return {};
}
} // namespace

TEST (SketchState, SavingAndRestoringKeepsTheWholeSession)
{
    const auto kit = hydrogenKit ("GMRockKit");
    SketchModeEngine saved;
    saved.prepare (48000.0, 2);

    saved.loadSourceIntoPad (0, grooveFile ("Groove.wav"));
    saved.chopSource (SketchModeEngine::chopSmart);
    saved.loadSourceIntoPad (5, grooveFile ("Second Groove.wav"));
    saved.publishChopSlices ({ 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 56448 });
    saved.pads[5].layer = SketchModeEngine::layerBoth;
    saved.pads[5].playback = SketchModeEngine::playGate;

    ASSERT_TRUE (saved.assignDrum (8, kit.getChildFile ("Kick-Hard.wav"), SketchModeEngine::roleKick));
    ASSERT_TRUE (saved.assignDrum (10, kit.getChildFile ("HatClosed-Med.wav"), SketchModeEngine::roleClosedHat));
    ASSERT_TRUE (saved.assignDrum (11, kit.getChildFile ("HatOpen-Soft.wav"), SketchModeEngine::roleOpenHat));
    saved.pads[10].locked = true;
    saved.pads[11].layer = SketchModeEngine::layerBoth;
    saved.indexDrumFolder (kit);

    saved.bpm = 133.5;
    saved.loopBars = 4;
    saved.clipBars[0] = 4; // the bars control mirrors the current clip
    saved.clickEnabled = true;
    saved.precountBars = 2;
    saved.timing = 1;
    saved.recordMode = 1;
    saved.activeBank = 2;
    saved.selectedSource = 5;
    saved.clipBars[1] = 8;
    saved.clipBars[6] = 1;
    saved.pattern[1][3][127] = 1;
    saved.sources[1][3][127] = 5;
    saved.chopFlags[1][3][127] = 1;
    saved.drumPattern[6][10][0] = 1;
    saved.drumPattern[6][11][15] = 1;
    {
        const juce::ScopedLock sl (saved.lock);
        saved.clipNames[1] = "BREAK";
        saved.clipNames[6] = "";
    }
    for (int clip : { 6, 1, 1 })
        saved.arrangement[(size_t) saved.arrangementCount++] = clip;

    const auto state = saved.createState();
    EXPECT_EQ (state.getType().toString(), "SKETCH_SESSION");
    EXPECT_EQ (state.getNumChildren(), 24);

    SketchModeEngine restored;
    restored.prepare (48000.0, 2);
    restored.playing = true;
    restored.pressedPads = 5;
    restored.restoreState (throughXml (state));
    saved.restoreState (throughXml (state)); // restoring over itself gives the same

    for (auto* engine : { &restored, &saved })
    {
        auto& e = *engine;
        EXPECT_FALSE (e.playing.load());
        EXPECT_TRUE (e.stopAllRequest.load());
        EXPECT_EQ (e.pressedPads.load(), 0);
        EXPECT_EQ (e.bpm.load(), 133.5);
        EXPECT_EQ (e.loopBars.load(), 4);
        EXPECT_TRUE (e.clickEnabled.load());
        EXPECT_EQ (e.precountBars.load(), 2);
        EXPECT_EQ (e.timing.load(), 1);
        EXPECT_EQ (e.recordMode.load(), 1);
        EXPECT_EQ (e.activeBank.load(), 2);
        EXPECT_EQ (e.selectedSource.load(), 5);
        EXPECT_EQ (e.source, e.pads[5].sample.load());
        EXPECT_EQ (e.drumFolder, kit);
        ASSERT_TRUE (e.waitForDrumIndex (30000));
        EXPECT_EQ (e.drumCount.load(), kit.findChildFiles (juce::File::findFiles, true, "*.wav").size());

        EXPECT_EQ (pathOf (e.pads[0].sample), pathOf (saved.pads[0].sample));
        EXPECT_EQ (pathOf (e.pads[5].sample), grooveFile ("Second Groove.wav").getFullPathName());
        EXPECT_EQ (sliceRanges (e, 0), sliceRanges (saved, 0));
        EXPECT_EQ (sliceRanges (e, 0).size(), 16u);
        EXPECT_EQ (sliceRanges (e, 5)[3], std::make_pair (30, 40));
        EXPECT_EQ (sliceRanges (e, 5)[15], std::make_pair (150, 56448));
        EXPECT_EQ (e.pads[5].layer.load(), SketchModeEngine::layerBoth);
        EXPECT_EQ (e.pads[5].playback.load(), SketchModeEngine::playGate);

        EXPECT_EQ (pathOf (e.pads[8].drum), kit.getChildFile ("Kick-Hard.wav").getFullPathName());
        EXPECT_EQ (e.pads[8].role.load(), SketchModeEngine::roleKick);
        EXPECT_EQ (e.pads[10].role.load(), SketchModeEngine::roleClosedHat);
        EXPECT_EQ (e.pads[11].role.load(), SketchModeEngine::roleOpenHat);
        EXPECT_TRUE (e.pads[10].locked.load());
        EXPECT_EQ (e.pads[11].layer.load(), SketchModeEngine::layerBoth);
        EXPECT_EQ (e.pads[9].drum.load(), nullptr);
        EXPECT_EQ (e.currentDrumFiles[10], kit.getChildFile ("HatClosed-Med.wav"));

        EXPECT_EQ (e.clipBars[1].load(), 8);
        EXPECT_EQ (e.clipBars[6].load(), 1);
        EXPECT_EQ (e.clipBars[0].load(), 4);
        EXPECT_EQ (e.getClipSnapshot (1).name, "BREAK");
        EXPECT_EQ (e.getClipSnapshot (6).name, "");
        EXPECT_EQ (e.getClipSnapshot (2).name, "CLIP 3");
        EXPECT_EQ (e.pattern[1][3][127].load(), 1);
        EXPECT_EQ (e.sources[1][3][127].load(), 5);
        EXPECT_EQ (e.chopFlags[1][3][127].load(), 1);
        EXPECT_EQ (e.drumPattern[6][11][15].load(), 1);
        EXPECT_TRUE (e.clipHasSteps[1].load() && e.clipHasSteps[6].load());
        EXPECT_FALSE (e.clipHasSteps[0].load());
        EXPECT_EQ (e.arrangementCount.load(), 3);
        EXPECT_EQ (e.arrangement[0].load(), 6);
        EXPECT_EQ (e.arrangement[2].load(), 1);
        EXPECT_EQ (e.arrangement[3].load(), -1);
    }
    EXPECT_EQ (restored.createState().toXmlString(), saved.createState().toXmlString());
}

TEST (SketchState, OutOfRangeValuesAreClampedOrMapped)
{
    SketchModeEngine engine;
    auto tree = engine.createState();
    tree.setProperty ("loopBars", 3, nullptr)
        .setProperty ("precount", 5, nullptr)
        .setProperty ("timing", -1, nullptr)
        .setProperty ("recordMode", 7, nullptr)
        .setProperty ("bpm", 300.0, nullptr)
        .setProperty ("arrangement", "1,2,9,x,3", nullptr)
        .setProperty ("activeBank", 2, nullptr)
        .setProperty ("selectedSource", 1, nullptr);
    auto clip = child (tree, "CLIP", 2);
    clip.setProperty ("name", "A NAME OF TWENTY CHR", nullptr).setProperty ("bars", 5, nullptr);
    juce::MemoryBlock block (2048, true);
    static_cast<char*> (block.getData())[3 * 128 + 9] = 5;
    clip.setProperty ("pattern", block.toBase64Encoding(), nullptr);
    static_cast<char*> (block.getData())[3 * 128 + 9] = 9;
    clip.setProperty ("sources", block.toBase64Encoding(), nullptr);

    engine.restoreState (throughXml (tree));
    // The current clip's own saved bars win over "loopBars", and the bars
    // control shows what that clip loops.
    EXPECT_EQ (engine.clipBars[0].load(), 2);
    EXPECT_EQ (engine.loopBars.load(), 2);
    EXPECT_EQ (engine.precountBars.load(), 2);
    EXPECT_EQ (engine.timing.load(), 0);
    EXPECT_EQ (engine.recordMode.load(), 1);
    EXPECT_EQ (engine.bpm.load(), 240.0);
    EXPECT_EQ (engine.arrangementCount.load(), 4);
    const int expected[] = { 1, 2, 0, 3, -1 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (engine.arrangement[(size_t) i].load(), expected[i]) << i;
    EXPECT_EQ (engine.getClipSnapshot (2).name, "A NAME OF TWENTY");
    EXPECT_EQ (engine.clipBars[2].load(), 8);
    EXPECT_EQ (engine.pattern[2][3][9].load(), 1);
    EXPECT_EQ (engine.sources[2][3][9].load(), 9);
    EXPECT_TRUE (engine.clipHasSteps[2].load());
    EXPECT_EQ (engine.activeBank.load(), 2);
    EXPECT_EQ (engine.selectedSource.load(), 4);

    struct
    {
        int bank, selected, expected;
    } selections[] = { { 1, 6, 0 }, { 1, 2, 2 }, { 0, 7, 7 }, { 9, -3, 4 } };
    for (auto s : selections)
    {
        tree.setProperty ("activeBank", s.bank, nullptr).setProperty ("selectedSource", s.selected, nullptr);
        engine.restoreState (tree);
        EXPECT_EQ (engine.selectedSource.load(), s.expected) << s.bank << " " << s.selected;
    }

    // Without a saved clip of its own, the current clip takes the mapped
    // "loopBars" (3 reads as 4), on whichever clip is current.
    juce::ValueTree bare ("SKETCH_SESSION");
    bare.setProperty ("loopBars", 3, nullptr);
    engine.currentClip = 5;
    engine.restoreState (bare);
    EXPECT_EQ (engine.clipBars[5].load(), 4);
    EXPECT_EQ (engine.loopBars.load(), 4);
}

TEST (SketchState, ChopPointsAreRestoredOnlyFromACompleteSetOfSeventeen)
{
    const auto groove = grooveFile ("Chop Points.wav");
    SketchModeEngine reference;
    reference.loadSourceIntoPad (2, groove);
    reference.chopSource (SketchModeEngine::chopSmart);
    const auto onsets = sliceRanges (reference, 2);

    SketchModeEngine engine;
    engine.loadSourceIntoPad (2, groove);
    engine.publishChopSlices ({ 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600 });
    auto tree = engine.createState();
    auto pad = child (tree, "PAD", 2);
    EXPECT_EQ (pad.getProperty ("chopBounds").toString(), "0,100,200,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500,1600");

    struct
    {
        const char* bounds;
        bool onsetChop;
        int third;
    } cases[] = {
        { "0,100,+200,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500,1600", false, 200 },
        { "0,100, 250x,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500,1600", false, 250 },
        { "0,100,200,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500", true, 0 },
        { "0,100,200,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500,1600,1700", true, 0 },
        { "", true, 0 },
    };
    for (auto c : cases)
    {
        pad.setProperty ("chopBounds", c.bounds, nullptr);
        engine.restoreState (tree);
        EXPECT_EQ (engine.activeBank.load(), 0); // the saved bank is applied last
        if (c.onsetChop)
            EXPECT_EQ (sliceRanges (engine, 2), onsets) << c.bounds;
        else
            EXPECT_EQ (sliceRanges (engine, 2)[2].first, c.third) << c.bounds;
    }

    // A source with a slice cleared is saved without chop points.
    engine.slices[2][7] = nullptr;
    EXPECT_FALSE (child (tree = engine.createState(), "PAD", 2).hasProperty ("chopBounds"));
    // So is one whose slices were cut from a recording loaded before it.
    engine.chopSource (SketchModeEngine::chopEqual);
    engine.loadSourceIntoPad (2, grooveFile ("Newer.wav"));
    EXPECT_FALSE (child (tree = engine.createState(), "PAD", 2).hasProperty ("chopBounds"));
    engine.restoreState (tree);
    EXPECT_EQ (sliceRanges (engine, 2), onsets);
}

TEST (SketchState, OlderSessionsAndMisplacedFilesAreHandled)
{
    const auto kit = hydrogenKit ("GMRockKit");
    const auto groove = grooveFile ("Old Layout.wav");

    // The older layout: one source at the root, no pads.
    juce::ValueTree old ("SKETCH_SESSION");
    old.setProperty ("source", groove.getFullPathName(), nullptr).setProperty ("selectedSource", 0, nullptr);
    SketchModeEngine engine;
    engine.restoreState (old);
    EXPECT_EQ (pathOf (engine.pads[0].sample), groove.getFullPathName());
    EXPECT_EQ (sliceRanges (engine, 0).size(), 16u);
    EXPECT_EQ (engine.bpm.load(), 96.0);
    EXPECT_EQ (engine.timing.load(), 2);

    // Drums only on drum pads, sources only on source pads, missing files skipped.
    juce::ValueTree tree ("SKETCH_SESSION");
    const auto addPad = [&] (int index, const juce::String& key, const juce::String& path) {
        tree.appendChild (juce::ValueTree ("PAD", { { "index", index }, { key, path }, { "layer", 2 } }), nullptr);
    };
    addPad (3, "drum", kit.getChildFile ("Kick-Hard.wav").getFullPathName());
    addPad (9, "source", groove.getFullPathName());
    addPad (12, "drum", kit.getChildFile ("Missing-Kick.wav").getFullPathName());
    addPad (13, "drum", kit.getChildFile ("Snare-Med.wav").getFullPathName());
    addPad (1, "source", "/nowhere/at/all.wav");
    tree.setProperty ("source", groove.getFullPathName(), nullptr); // ignored: a pad has a source
    engine.restoreState (tree);

    EXPECT_EQ (engine.pads[3].drum.load(), nullptr);
    EXPECT_EQ (engine.pads[9].sample.load(), nullptr);
    EXPECT_EQ (engine.pads[12].drum.load(), nullptr);
    EXPECT_EQ (engine.pads[1].sample.load(), nullptr);
    EXPECT_EQ (engine.pads[0].sample.load(), nullptr);
    EXPECT_EQ (pathOf (engine.pads[13].drum), kit.getChildFile ("Snare-Med.wav").getFullPathName());
    EXPECT_EQ (engine.pads[13].role.load(), SketchModeEngine::roleSnare); // saved as OTHER: classified again
    EXPECT_EQ (engine.pads[13].layer.load(), SketchModeEngine::layerBoth);
    EXPECT_EQ (engine.pads[12].layer.load(), SketchModeEngine::layerBoth);
    EXPECT_EQ (engine.source, nullptr);
    EXPECT_EQ (engine.drumCount.load(), 0);
}

TEST (SketchState, ForeignAndCorruptTreesChangeNothingOrRestoreCleanly)
{
    SketchModeEngine engine;
    engine.loadSourceIntoPad (4, grooveFile ("Keep.wav"));
    engine.pattern[0][1][2] = 1;
    engine.bpm = 101.0;

    // Another type of tree, or no tree at all: nothing changes.
    for (const auto& foreign : { juce::ValueTree ("STATE"), juce::ValueTree(), juce::ValueTree::fromXml ("not xml at all") })
    {
        engine.restoreState (foreign);
        EXPECT_NE (engine.pads[4].sample.load(), nullptr);
        EXPECT_EQ (engine.pattern[0][1][2].load(), 1);
        EXPECT_EQ (engine.bpm.load(), 101.0);
    }

    // Every value wrong: the restore ends with an empty, consistent session.
    juce::ValueTree corrupt ("SKETCH_SESSION");
    corrupt.setProperty ("bpm", "fast", nullptr)
        .setProperty ("loopBars", "many", nullptr)
        .setProperty ("precount", "-", nullptr)
        .setProperty ("source", "relative/path.wav", nullptr)
        .setProperty ("drumFolder", "../drums", nullptr)
        .setProperty ("arrangement", "-1,8,99999999999999,, 4", nullptr)
        .setProperty ("activeBank", "x", nullptr);
    const char* blocks[] = { "-5.AAAA", "99999999999.xx", "4000000000.AAAA", "2048.", "garbage", "", "2048" };
    int index = 0;
    for (auto* text : blocks)
    {
        corrupt.appendChild (juce::ValueTree ("CLIP", { { "index", index++ % 8 },
                                                        { "pattern", text },
                                                        { "drumPattern", text },
                                                        { "sources", text },
                                                        { "chopFlags", text },
                                                        { "bars", "-7" } }),
                             nullptr);
    }
    corrupt.appendChild (juce::ValueTree ("PAD", { { "index", 16 }, { "source", grooveFile ("Keep.wav").getFullPathName() } }), nullptr);
    corrupt.appendChild (juce::ValueTree ("PAD", { { "index", 2 }, { "source", "Keep.wav" }, { "chopBounds", "a,b" } }), nullptr);
    corrupt.appendChild (juce::ValueTree ("CLIP", { { "index", 30 }, { "name", "LOST" } }), nullptr);
    corrupt.appendChild (juce::ValueTree ("SOMETHING_ELSE"), nullptr);

    engine.playing = true;
    engine.restoreState (corrupt);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.bpm.load(), 40.0);
    EXPECT_EQ (engine.loopBars.load(), 1);
    EXPECT_EQ (engine.precountBars.load(), 0);
    EXPECT_EQ (engine.activeBank.load(), 0);
    EXPECT_EQ (engine.arrangementCount.load(), 2); // an empty entry reads as clip 0
    EXPECT_EQ (engine.arrangement[0].load(), 0);
    EXPECT_EQ (engine.arrangement[1].load(), 4);
    for (const auto& pad : engine.pads)
        EXPECT_EQ (pad.sample.load(), nullptr);
    EXPECT_EQ (engine.source, nullptr);
    for (int c = 0; c < SketchModeEngine::numClips; ++c)
    {
        EXPECT_FALSE (engine.clipHasSteps[(size_t) c].load()) << c;
        EXPECT_EQ (engine.pattern[(size_t) c][1][2].load(), 0);
    }
    EXPECT_EQ (engine.clipBars[6].load(), 1);
    EXPECT_EQ (engine.getClipSnapshot (0).name, "");

    // The session saved after such a restore restores again.
    SketchModeEngine again;
    again.restoreState (throughXml (engine.createState()));
    EXPECT_EQ (again.createState().toXmlString(), engine.createState().toXmlString());
}

// Stored paths that hung the restore: a malformed byte before "//" (the
// framework's path clean-up never finished) and files that never end or
// block when read (a device, a FIFO).
TEST (SketchState, PathsThatCouldNeverBeReadAreRefused)
{
    const auto fifo = testFolder ("sketch-state").getChildFile ("pipe.wav");
    fifo.deleteFile();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::String malformed (juce::CharPointer_UTF8 ("/tmp/\xff//drums"));

    juce::ValueTree tree ("SKETCH_SESSION");
    tree.setProperty ("drumFolder", malformed, nullptr).setProperty ("source", "/dev/zero", nullptr);
    tree.appendChild (juce::ValueTree ("PAD", { { "index", 0 }, { "source", fifo.getFullPathName() } }), nullptr);
    tree.appendChild (juce::ValueTree ("PAD", { { "index", 1 }, { "source", malformed + "/a.wav" } }), nullptr);
    tree.appendChild (juce::ValueTree ("PAD", { { "index", 16 }, { "drum", "/dev/zero" } }), nullptr);

    SketchModeEngine engine;
    engine.restoreState (tree);
    EXPECT_EQ (engine.drumFolder, juce::File());
    EXPECT_EQ (engine.source, nullptr);
    for (const auto& pad : engine.pads)
        EXPECT_EQ (pad.sample.load(), nullptr);
    fifo.deleteFile();

    // /dev/fd/N names the folder being listed, under a new path at every
    // level: the drum folder's walk went on without end.
    juce::ValueTree devices ("SKETCH_SESSION");
    devices.setProperty ("drumFolder", "/dev", nullptr);
    engine.restoreState (devices);
    EXPECT_EQ (engine.drumFolder, juce::File ("/dev"));
    ASSERT_TRUE (engine.waitForDrumIndex (60000));
    // What the walk finds there depends on the machine (other programs keep
    // audio files under /dev/shm, the fuzz replays among them); that it ends
    // within the index's limit is what this checks.
    EXPECT_LE (engine.drumCount.load(), SketchModeEngine::maxDrumFiles);
}

// A session saved with a whole sample library as its drum folder, restored
// the way the program does it at start-up: the restore must not wait for the
// library's walk (a folder such as "/" took many seconds), and the drums the
// session names load all the same.
TEST (SketchState, AHugeDrumFolderIsWalkedWithoutHoldingUpTheRestore)
{
    const auto kit = hydrogenKit ("GMRockKit");
    const auto library = testFolder ("sketch-state-library");
    for (int pack = 0; pack < 30; ++pack)
    {
        const auto folder = library.getChildFile ("Pack " + juce::String (pack)).getChildFile ("Notes");
        ASSERT_TRUE (folder.createDirectory());
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE (folder.getChildFile ("take " + juce::String (i) + ".txt").create());
    }
    const auto rock = library.getChildFile ("Pack 17").getChildFile ("Rock");
    ::unlink (rock.getFullPathName().toRawUTF8());
    ASSERT_EQ (::symlink (kit.getFullPathName().toRawUTF8(), rock.getFullPathName().toRawUTF8()), 0);
    const auto kitFiles = kit.findChildFiles (juce::File::findFiles, false, "*.wav").size();

    juce::MemoryBlock state;
    {
        auto saver = makeStandaloneProcessor();
        saver->sketchEngine.indexDrumFolder (library);
        ASSERT_EQ (saver->sketchEngine.drumCount.load(), kitFiles);
        ASSERT_TRUE (saver->sketchEngine.assignDrum (8, rock.getChildFile ("Kick-Hard.wav"), SketchModeEngine::roleKick));
        ASSERT_TRUE (saver->sketchEngine.assignDrum (9, rock.getChildFile ("Snare-Med.wav"), SketchModeEngine::roleOther));
        saver->getStateInformation (state);
    }

    auto processor = makeStandaloneProcessor();
    auto& engine = processor->sketchEngine;
    {
        // While this thread holds the engine's lock no walk can publish its
        // index: the restore returning with the walk unfinished shows the
        // walk is not on this thread.
        const juce::ScopedLock sl (engine.lock);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (engine.drumIndexing.load());
        EXPECT_EQ (engine.drumCount.load(), 0);
        EXPECT_EQ (engine.drumFolder, library);
        EXPECT_EQ (pathOf (engine.pads[8].drum), rock.getChildFile ("Kick-Hard.wav").getFullPathName());
        EXPECT_EQ (engine.pads[8].role.load(), SketchModeEngine::roleKick);
        EXPECT_EQ (pathOf (engine.pads[9].drum), rock.getChildFile ("Snare-Med.wav").getFullPathName());
        EXPECT_EQ (engine.pads[9].role.load(), SketchModeEngine::roleSnare);
        // A state saved meanwhile keeps the folder.
        EXPECT_EQ (engine.createState().getProperty ("drumFolder").toString(), library.getFullPathName());
    }
    ASSERT_TRUE (engine.waitForDrumIndex (60000));
    EXPECT_EQ (engine.drumCount.load(), kitFiles);
    for (const auto& entry : engine.drumIndex)
        EXPECT_TRUE (entry.file.isAChildOf (rock)) << entry.file.getFullPathName();

    // A restore that comes while a walk runs abandons it: the walk never
    // publishes over the newer session, and the engine can go away at once.
    {
        const juce::ScopedLock sl (engine.lock);
        processor->setStateInformation (state.getData(), (int) state.getSize());
        engine.restoreState (juce::ValueTree ("SKETCH_SESSION"));
    }
    EXPECT_FALSE (engine.drumIndexing.load());
    EXPECT_EQ (engine.drumCount.load(), 0);
    EXPECT_TRUE (engine.drumIndex.empty());
    EXPECT_EQ (engine.drumFolder, juce::File());
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor.reset();
}
