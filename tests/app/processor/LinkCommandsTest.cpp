// Link commands performed by the processor: every command word as a line and
// its effect, the queue drained by the asynchronous update, the status line,
// and the whole path from a controller socket to the processor and back.
#include "support/AudioSynthesis.h"
#include "support/LinkCommandLines.h"
#include "support/LinkTestClient.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace
{
using Processor = BrimzaPlugKORVANEAudioProcessor;

// The values the commands write, compared as a whole so that every row also
// checks that nothing else changed.
struct Snapshot
{
    std::array<bool, 4> fxActive {};
    std::array<int, 4> fxPreset {};
    std::array<float, 4> fxX {}, fxY {}, fxZ {};
    std::array<float, 4> busX {}, busY {}, busZ {};
    int scene = 0, holdMode = 0, cueBank = 0, activeBank = 0, activeGesture = -1;
    bool shift = false, stutter = false, rollHeld = false, loopActive = false, rackBypassed = false;
    bool playbackReset = false, recorderReset = false;
    double loopStart = -1.0, loopEnd = -1.0;
    float masterDb = 0.0f, rollDivision = 0.0f, loopDivision = 0.0f;

    static float plain (Processor& p, const char* id)
    {
        auto* parameter = p.parameters.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    static Snapshot of (Processor& p)
    {
        Snapshot s;
        for (size_t i = 0; i < 4; ++i)
        {
            s.fxActive[i] = p.performanceState.fxActive[i].load();
            s.fxPreset[i] = p.performanceState.fxPreset[i].load();
            s.fxX[i] = p.engine.fxX[i].load();
            s.fxY[i] = p.engine.fxY[i].load();
            s.fxZ[i] = p.engine.fxZ[i].load();
            s.busX[i] = p.fxRack.buses[i].x.load();
            s.busY[i] = p.fxRack.buses[i].y.load();
            s.busZ[i] = p.fxRack.buses[i].z.load();
        }
        s.scene = p.performanceState.sceneIndex.load();
        s.holdMode = p.performanceState.holdMode.load();
        s.cueBank = p.performanceState.cueBank.load();
        s.activeBank = p.deck.activeBank.load();
        s.activeGesture = p.engine.activeGesture.load();
        s.shift = p.engine.shiftHeld.load();
        s.stutter = p.engine.stutterMode.load();
        s.rollHeld = p.engine.rollHeld.load();
        s.loopActive = p.engine.autoLoopActive.load();
        s.rackBypassed = p.fxRack.rackBypassed.load();
        s.playbackReset = p.engine.playbackReset.load();
        s.recorderReset = p.engine.recorderReset.load();
        s.loopStart = p.engine.loopStartSeconds.load();
        s.loopEnd = p.engine.loopEndSeconds.load();
        s.masterDb = std::round (plain (p, "masterOutput") * 10.0f) / 10.0f;
        s.rollDivision = plain (p, "rollDivision");
        s.loopDivision = plain (p, "stutterDivision");
        return s;
    }

    auto tie() const
    {
        return std::tie (fxActive, fxPreset, fxX, fxY, fxZ, busX, busY, busZ, scene, holdMode, cueBank, activeBank, activeGesture,
                         shift, stutter, rollHeld, loopActive, rackBypassed, playbackReset, recorderReset, loopStart, loopEnd,
                         masterDb, rollDivision, loopDivision);
    }
    bool operator== (const Snapshot& o) const { return tie() == o.tie(); }
};

std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    os << "scene " << s.scene << " hold " << s.holdMode << " cueBank " << s.cueBank << " bank " << s.activeBank
       << " gesture " << s.activeGesture << " shift " << s.shift << " stutter " << s.stutter << " roll " << s.rollHeld
       << " loop " << s.loopActive << " [" << s.loopStart << ", " << s.loopEnd << "] bypass " << s.rackBypassed
       << " playbackReset " << s.playbackReset << " recorderReset " << s.recorderReset << " master " << s.masterDb
       << " rollDiv " << s.rollDivision << " loopDiv " << s.loopDivision << "\n fx";
    for (size_t i = 0; i < 4; ++i)
        os << " [" << s.fxActive[i] << " p" << s.fxPreset[i] << " " << s.fxX[i] << "/" << s.fxY[i] << "/" << s.fxZ[i]
           << " bus " << s.busX[i] << "/" << s.busY[i] << "/" << s.busZ[i] << "]";
    return os;
}

Processor::LinkCommand parseLine (const juce::String& line) { return brimza::test::commandOfLine (line); }

// Queues the lines as the link's connection thread does and lets the
// asynchronous update perform them.
void perform (Processor& p, std::initializer_list<juce::String> lines)
{
    {
        const juce::ScopedLock sl (p.linkCommandLock);
        for (auto& line : lines)
            p.linkCommands.push (parseLine (line));
    }
    p.handleAsyncUpdate();
}

struct Row
{
    juce::String line;
    std::function<void (Processor&)> setUp;        // before the command (may be empty)
    std::function<void (Snapshot&)> expectChange;  // applied to the snapshot taken before
};
} // namespace

TEST (LinkCommands, EveryCommandLineHasItsEffectAndNothingElse)
{
    const std::vector<Row> rows {
        // Pads: hold mode 0 toggles on a press; a release does nothing.
        { "PAD\t0\t1", {}, [] (Snapshot& s) { s.fxActive[0] = true; } },
        { "PAD", {}, [] (Snapshot& s) { s.fxActive[0] = true; } },
        { "PAD\t3", {}, [] (Snapshot& s) { s.fxActive[3] = true; } },
        { "PAD\t1\t0", {}, {} },
        { "PAD\t3\t1\t0.25", {}, [] (Snapshot& s) { s.fxActive[3] = true; } },
        { "PAD\t16\t1", {}, {} },
        { "PAD\tabc\t1", {}, [] (Snapshot& s) { s.fxActive[0] = true; } },  // "abc" reads as 0
        { "PAD\t6", {}, [] (Snapshot& s) { s.activeGesture = 2; } },
        // Cues and samples need a song or a sample file: nothing here.
        { "CUE\t2", {}, {} },
        { "TRIGGER\t0\t1", {}, {} },
        // FX pad values, clamped, 0.5 where missing.
        { "FX_XYZ\t2\t1.5\t-3", {}, [] (Snapshot& s) { s.fxX[2] = s.busX[2] = 1.0f; s.fxY[2] = s.busY[2] = 0.0f; s.fxZ[2] = s.busZ[2] = 0.5f; } },
        { "FX_XYZ", {}, [] (Snapshot& s) { s.fxX[0] = s.busX[0] = s.fxY[0] = s.busY[0] = s.fxZ[0] = s.busZ[0] = 0.5f; } },
        { "FX_XYZ\t1\t0.25\t0.75\t0.125", {}, [] (Snapshot& s) { s.fxX[1] = s.busX[1] = 0.25f; s.fxY[1] = s.busY[1] = 0.75f; s.fxZ[1] = s.busZ[1] = 0.125f; } },
        { "FX_XYZ\t3\tnan\tinf\t-inf", {}, [] (Snapshot& s) { s.fxX[3] = s.busX[3] = s.fxY[3] = s.busY[3] = s.fxZ[3] = s.busZ[3] = 0.0f; } },
        { "FX_XYZ\t7\t0.1\t0.1\t0.1", {}, {} },
        { "FX_XYZ\t-1", {}, {} },
        // Presets advance, 5 wraps to 0, a stored value out of range is clamped first.
        { "FX_PRESET\t1", {}, [] (Snapshot& s) { s.fxPreset[1] = 1; } },
        { "FX_PRESET", [] (Processor& p) { p.performanceState.fxPreset[0].store (5); }, [] (Snapshot& s) { s.fxPreset[0] = 0; } },
        { "FX_PRESET\t2", [] (Processor& p) { p.performanceState.fxPreset[2].store (9); }, [] (Snapshot& s) { s.fxPreset[2] = 0; } },
        { "FX_PRESET\t4", {}, {} },
        // Functions.
        { "FUNCTION", {}, [] (Snapshot& s) { s.scene = 1; } },
        { "FUNCTION\t0\t1", [] (Processor& p) { p.performanceState.sceneIndex.store (3); }, [] (Snapshot& s) { s.scene = 0; } },
        { "FUNCTION\t0\t0", {}, {} },
        { "FUNCTION\t1", {}, [] (Snapshot& s) { s.holdMode = 1; } },
        { "FUNCTION\t1\t1", [] (Processor& p) { p.performanceState.holdMode.store (1); }, [] (Snapshot& s) { s.holdMode = 0; } },
        { "FUNCTION\t2", {}, [] (Snapshot& s) { s.cueBank = 1; } },
        { "FUNCTION\t2\t0", {}, {} },
        { "FUNCTION\t5", {}, [] (Snapshot& s) { s.shift = true; } },
        { "FUNCTION\t5\t0", [] (Processor& p) { p.engine.shiftHeld.store (true); }, [] (Snapshot& s) { s.shift = false; } },
        { "FUNCTION\t3", {}, {} },
        // Roll, stutter and loop.
        { "ROLL_SIZE", {}, [] (Snapshot& s) { s.rollDivision = brimza::PerformanceEngine::nextDivision ((int) s.rollDivision); } },
        { "LOOP_SIZE", {}, [] (Snapshot& s) { s.loopDivision = brimza::PerformanceEngine::nextDivision ((int) s.loopDivision); } },
        { "STUTTER_MODE\t1", {}, [] (Snapshot& s) { s.stutter = true; } },
        { "STUTTER_MODE", [] (Processor& p) { p.engine.stutterMode.store (true); }, [] (Snapshot& s) { s.stutter = false; } },
        { "STUTTER_MODE\t1",
          [] (Processor& p) { p.engine.deckAvailable.store (true); p.engine.setRollHeld (true, 1.0f); },
          [] (Snapshot& s) { s.stutter = true; s.rollHeld = false; } },
        { "LOOP_CLEAR",
          [] (Processor& p) { p.engine.autoLoopActive.store (true); p.engine.loopStartSeconds.store (1.0); p.engine.loopEndSeconds.store (3.0); },
          [] (Snapshot& s) { s.loopActive = false; s.loopStart = s.loopEnd = -1.0; } },
        // Rack and master.
        { "RACK_BYPASS\t1", {}, [] (Snapshot& s) { s.rackBypassed = true; } },
        { "RACK_BYPASS", [] (Processor& p) { p.fxRack.rackBypassed.store (true); }, [] (Snapshot& s) { s.rackBypassed = false; } },
        { "MASTER\t-6.5", {}, [] (Snapshot& s) { s.masterDb = -6.5f; } },
        { "MASTER\t-80", {}, [] (Snapshot& s) { s.masterDb = -60.0f; } },
        { "MASTER\tabc", [] (Processor& p) { perform (p, { "MASTER\t-20" }); }, [] (Snapshot& s) { s.masterDb = 0.0f; } },
        { "MASTER\tnan", [] (Processor& p) { perform (p, { "MASTER\t-20" }); }, [] (Snapshot& s) { s.masterDb = 0.0f; } },
        { "MASTER\t12", [] (Processor& p) { perform (p, { "MASTER\t-20" }); }, [] (Snapshot& s) { s.masterDb = 0.0f; } },
        // Transport: STOP always ends the performance playback; TOGGLE needs a song.
        { "TRANSPORT\tSTOP", {}, [] (Snapshot& s) { s.playbackReset = true; } },
        { "TRANSPORT\tTOGGLE", {}, {} },
        { "TRANSPORT\tstop", {}, {} },
        { "TRANSPORT", {}, {} },
        { "TRIGGER_BANK", {}, [] (Snapshot& s) { s.activeBank = 1; } },
        { "TRIGGER_BANK", [] (Processor& p) { p.deck.setSampleBank (3); }, [] (Snapshot& s) { s.activeBank = 0; } },
        // A new set returns the selections to their start.
        { "NEW_SET",
          [] (Processor& p) { perform (p, { "FUNCTION", "FUNCTION\t1", "FUNCTION\t2", "FX_PRESET\t3", "PAD\t1", "MASTER\t-30" }); },
          [] (Snapshot& s) { s.scene = s.holdMode = s.cueBank = 0; s.fxPreset = {}; s.fxActive = {}; s.masterDb = 0.0f; s.playbackReset = true; } },
        // Unknown words, wrong case, stray whitespace: nothing.
        { "UNKNOWN\t1\t2", {}, {} },
        { "pad\t0\t1", {}, {} },
        { " PAD\t0", {}, {} },
        { "", {}, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.line.replace ("\t", " | ").toStdString());
        auto p = brimza::test::makeStandaloneProcessor();
        if (row.setUp)
            row.setUp (*p);
        auto expected = Snapshot::of (*p);
        if (row.expectChange)
            row.expectChange (expected);

        perform (*p, { row.line });

        EXPECT_EQ (Snapshot::of (*p), expected);
        EXPECT_TRUE (p->linkCommands.empty());
    }
}

TEST (LinkCommands, DeckCommandsActOnALoadedSong)
{
    auto p = brimza::test::makeStandaloneProcessor();
    const auto song = brimza::test::testFolder ("link").getChildFile ("song.wav");
    ASSERT_TRUE (brimza::test::writeWav (song, brimza::test::synthesiseDrums ({ 120.0, 8.0 }), 44100.0));
    ASSERT_TRUE (p->deck.loadSong (song));
    p->songDidChange();

    perform (*p, { "CUE\t2" });
    EXPECT_GE (p->performanceState.cues[2].load(), 0.0);

    perform (*p, { "TRANSPORT\tTOGGLE" });
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    EXPECT_TRUE (p->engine.recorderReset.load());

    perform (*p, { "TRANSPORT\tSTOP" });
    EXPECT_FALSE (p->deck.song.transport.isPlaying());

    perform (*p, { "NEW_SET" });
    EXPECT_TRUE (p->engine.resetRequested.load()); // the next block forgets the recording too
    EXPECT_TRUE (p->deck.song.readerSource == nullptr);
    EXPECT_EQ (p->performanceState.cues[2].load(), -1.0);
}

TEST (LinkCommands, DeckCommandsDoNothingOutsideTheStandaloneApplication)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto p = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_FALSE (p->isStandaloneApplication());

    perform (*p, { "TRIGGER_BANK" });
    EXPECT_EQ (p->deck.activeBank.load(), 0);

    p->toggleLinkHost();
    EXPECT_EQ (p->link.getStatusText(), "LINK OFF");
    EXPECT_EQ (p->link.getMode(), 0);
}

TEST (LinkCommands, ABurstIsPerformedInOneUpdateInOrderThenTheMapIsSaved)
{
    double now = 10000.0; // the processor's clock (outlives it)
    auto p = brimza::test::makeStandaloneProcessor();
    p->millisecondClock = [&now] { return now; };
    const auto mapFile = p->getGlobalMidiSettingsFile();
    mapFile.deleteFile();

    // Ten presses of the scene function: the order shows in the result, and
    // the last FX_PRESET lines only make sense after the ones before.
    {
        const juce::ScopedLock sl (p->linkCommandLock);
        for (int i = 0; i < 10; ++i)
            p->linkCommands.push (parseLine ("PAD\t" + juce::String (i % 2 == 0 ? 0 : 1)));
        p->linkCommands.push (parseLine ("FX_PRESET\t2"));
        p->linkCommands.push (parseLine ("FX_PRESET\t2"));
    }
    p->handleAsyncUpdate();

    // Pads 0 and 1 toggled five times each: both on.
    EXPECT_TRUE (p->performanceState.fxActive[0].load());
    EXPECT_TRUE (p->performanceState.fxActive[1].load());
    EXPECT_EQ (p->performanceState.fxPreset[2].load(), 2);
    EXPECT_TRUE (p->linkCommands.empty());
    EXPECT_TRUE (mapFile.existsAsFile());

    // Updates that change nothing leave the file alone.
    const juce::Time longAgo (2001, 0, 1, 0, 0);
    ASSERT_TRUE (mapFile.setLastModificationTime (longAgo));
    for (int i = 0; i < 3; ++i)
    {
        now += Processor::globalSaveIntervalMs + 1; // each update may write
        p->handleAsyncUpdate();
        p->timerCallback();
    }
    EXPECT_EQ (mapFile.getLastModificationTime(), longAgo);
}

TEST (LinkCommands, GlobalFilesAreWrittenWhenTheyChangeAFewTimesASecondAtMostAndAtShutDown)
{
    juce::File mapFile;
    int lastColour = -1;
    {
        // The interval between writes is measured on a clock the test moves:
        // a loaded machine that runs the message loop late changes nothing.
        double now = 10000.0; // the processor's clock (outlives it)
        auto p = brimza::test::makeStandaloneProcessor();
        p->millisecondClock = [&now] { return now; };
        mapFile = p->getGlobalMidiSettingsFile();
        p->handleAsyncUpdate();
        ASSERT_TRUE (mapFile.existsAsFile());

        // Every write replaces the file by a new one, so each shows as a new
        // file identity (the modification time is too coarse for writes a
        // few milliseconds apart).
        int writes = 0;
        auto lastSeen = mapFile.getFileIdentifier();
        const auto countWrites = [&] {
            if (const auto seen = mapFile.getFileIdentifier(); seen != lastSeen)
            {
                ++writes;
                lastSeen = seen;
            }
        };

        // A two-second XY drag over the link, a point every 10 ms, changes
        // no global file.
        p->toggleLinkHost();
        brimza::test::LinkTestClient client;
        ASSERT_TRUE (client.connect (p->link.getHostPort()));
        constexpr int points = 200;
        for (int point = 1; point <= points; ++point)
        {
            const auto v = juce::String ((double) point / points * 0.995, 4);
            ASSERT_TRUE (client.sendCommand ({ "FX_XYZ", "0", v, v, v }));
            now += 10;
            brimza::test::pumpMessages (1);
            countWrites();
        }
        EXPECT_TRUE (brimza::test::pumpMessagesUntil ([&] {
            countWrites();
            return p->engine.fxX[0].load() == 0.995f;
        }, 30000)) << "the last point of the drag never arrived";
        EXPECT_EQ (writes, 0);

        // Pad colours stepped every 5 ms for a second, each step followed by
        // the update it asks for: one write per interval, the first one at
        // once (the last write is long ago).
        p->selectedMappingTarget.store (brimza::midi::pad11);
        now += 10 * Processor::globalSaveIntervalMs;
        constexpr juce::uint32 stepMs = 5, steps = 200;
        for (juce::uint32 step = 0; step < steps; ++step)
        {
            p->cycleMidiPadColour (1);
            p->handleAsyncUpdate();
            p->timerCallback();
            countWrites();
            now += stepMs;
        }
        EXPECT_EQ (writes, (int) ((steps * stepMs + Processor::globalSaveIntervalMs - 1) / Processor::globalSaveIntervalMs));

        // The last colour, held back by the interval, is written by the
        // timer once the interval has passed.
        const auto colour = p->padColours[brimza::midi::pad11].load();
        const auto colourKey = "colour" + juce::String (brimza::midi::pad11);
        const auto colourInFile = [&] { return (int) juce::JSON::parse (mapFile.loadFileAsString())[colourKey.toRawUTF8()]; };
        ASSERT_NE (colourInFile(), colour) << "the last step was written at once: nothing is held back";
        now += Processor::globalSaveIntervalMs;
        EXPECT_TRUE (brimza::test::pumpMessagesUntil ([&] { return colourInFile() == colour; }, 30000));

        // A change just before shut-down is written by it.
        p->cycleMidiPadColour (1);
        lastColour = p->padColours[brimza::midi::pad11].load();
    }
    auto again = brimza::test::makeStandaloneProcessor();
    EXPECT_EQ (again->padColours[brimza::midi::pad11].load(), lastColour);
}

TEST (LinkCommands, ABurstWhileTheMessageThreadIsBusyEndsOnTheLastValuesSentAndEveryPress)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->toggleLinkHost();
    brimza::test::LinkTestClient client;
    ASSERT_TRUE (client.connect (p->link.getHostPort()));

    // An XY drag and a master fader move much faster than the message thread
    // takes them (it is not pumped here), with scene steps among them.
    constexpr int points = 3000;
    for (int i = 1; i <= points; ++i)
    {
        const auto t = juce::String ((double) i / points * 0.987, 6);
        ASSERT_TRUE (client.sendCommand ({ "FX_XYZ", "1", t, t, "0.25" }));
        if (i % 10 == 0)
            ASSERT_TRUE (client.sendCommand ({ "MASTER", juce::String (-60.0 + 52.5 * i / points, 3) }));
        if (i % 500 == 0)
            ASSERT_TRUE (client.sendCommand ({ "FUNCTION", "0", "1" }));
    }

    // Wait until the connection thread has queued everything it will.
    size_t waiting = 0;
    for (int still = 0; still < 10;)
    {
        juce::Thread::sleep (20);
        const juce::ScopedLock sl (p->linkCommandLock);
        still = p->linkCommands.size() == waiting ? still + 1 : 0;
        waiting = p->linkCommands.size();
    }

    EXPECT_TRUE (brimza::test::pumpMessagesUntil ([&] {
        const juce::ScopedLock sl (p->linkCommandLock);
        return p->linkCommands.empty();
    }));
    brimza::test::pumpMessages (50);
    EXPECT_FLOAT_EQ (p->engine.fxX[1].load(), 0.987f);
    EXPECT_FLOAT_EQ (p->engine.fxY[1].load(), 0.987f);
    auto* master = p->parameters.getParameter ("masterOutput");
    EXPECT_NEAR (master->convertFrom0to1 (master->getValue()), -7.5f, 0.01f);
    EXPECT_EQ (p->performanceState.sceneIndex.load(), 6 % 4) << "every scene step counts";
}

TEST (LinkCommands, StatusLineCarriesTheProcessorState)
{
    auto p = brimza::test::makeStandaloneProcessor();
    EXPECT_EQ (p->buildLinkStatusLine(), "MAC\tBPM=120.00\tPLAY=0\tPOS=0.000\tLEN=0.000\tSCENE=1\tMASTER=0.00\tROLL=0\tLOOP=0");

    p->currentTempo.store (124.0);
    p->performanceState.sceneIndex.store (3);
    p->engine.rollHeld.store (true);
    p->engine.autoLoopActive.store (true);
    perform (*p, { "MASTER\t-12.2" });
    const auto song = brimza::test::testFolder ("link").getChildFile ("status.wav");
    ASSERT_TRUE (brimza::test::writeWav (song, brimza::test::synthesiseDrums ({ 120.0, 8.0 }), 44100.0));
    ASSERT_TRUE (p->deck.loadSong (song));

    const auto fields = juce::StringArray::fromTokens (p->buildLinkStatusLine(), "\t", {});
    ASSERT_EQ (fields.size(), 9);
    EXPECT_EQ (fields[1], "BPM=124.00");
    EXPECT_EQ (fields[2], "PLAY=0");
    EXPECT_EQ (fields[3], "POS=0.000");
    EXPECT_EQ (fields[4], "LEN=8.000");
    EXPECT_EQ (fields[5], "SCENE=4");
    EXPECT_EQ (fields[6], "MASTER=-12.20");
    EXPECT_EQ (fields[7], "ROLL=1");
    EXPECT_EQ (fields[8], "LOOP=1");
}

TEST (LinkCommands, AControllerDrivesTheProcessorAndFollowsItsStatus)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->toggleLinkHost();
    const auto port = p->link.getHostPort();
    ASSERT_GT (port, 0);
    EXPECT_EQ (p->link.getStatusText(), "LINK HOST " + juce::String (port));

    brimza::test::LinkTestClient client;
    ASSERT_TRUE (client.connect (port));
    ASSERT_TRUE (client.sendCommand ({ "FUNCTION", "2" }));
    ASSERT_TRUE (client.sendCommand ({ "MASTER", "-12" }));
    ASSERT_TRUE (client.sendCommand ({ "FUNCTION", "0", "1" }));

    EXPECT_TRUE (brimza::test::pumpMessagesUntil ([&] { return p->performanceState.sceneIndex.load() == 1; }));
    EXPECT_EQ (p->performanceState.cueBank.load(), 1);
    EXPECT_EQ (p->link.getStatusText(), "LINK CONTROLLER CONNECTED");

    // A status line goes out on every third tick of the timer. The ticks
    // are the test's own calls (the message loop is not run meanwhile); a
    // new master level tells their lines from any sent before, and each
    // line is read before the next ticks (the connection sends only the
    // latest line it holds).
    perform (*p, { "MASTER\t-6" });
    const juce::String expected ("STATE\tMAC\tBPM=120.00\tPLAY=0\tPOS=0.000\tLEN=0.000\tSCENE=2\tMASTER=-6.00\tROLL=0\tLOOP=0");
    const auto nextNewLine = [&] (int timeoutMs) -> std::unique_ptr<juce::String> {
        for (;;)
        {
            auto payload = client.readPayload (timeoutMs);
            if (payload == nullptr || ! payload->contains ("MASTER=-12.00"))
                return payload;
        }
    };
    p->linkStatusTick = 0;
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        p->timerCallback();
        p->timerCallback();
        EXPECT_EQ (nextNewLine (100), nullptr) << "a line before the third tick";
        p->timerCallback();
        auto line = nextNewLine (30000);
        ASSERT_NE (line, nullptr) << "no line on the third tick";
        EXPECT_EQ (*line, expected);
    }

    // Switching the host off cuts the controller; the destructor finds it off.
    p->toggleLinkHost();
    EXPECT_EQ (p->link.getStatusText(), "LINK OFF");
    EXPECT_TRUE (client.waitUntilClosedByPeer());
}

TEST (LinkCommands, TheProcessorShutsDownWhileAControllerIsConnected)
{
    brimza::test::LinkTestClient client;
    {
        auto p = brimza::test::makeStandaloneProcessor();
        p->toggleLinkHost();
        ASSERT_TRUE (client.connect (p->link.getHostPort()));
        ASSERT_TRUE (client.sendCommand ({ "PAD", "0" }));
        brimza::test::pumpMessages (100);
        // Commands keep arriving while the processor goes away.
        for (int i = 0; i < 50; ++i)
            client.sendCommand ({ "PAD", juce::String (i % 16) });
    }
    EXPECT_TRUE (client.waitUntilClosedByPeer());
}
