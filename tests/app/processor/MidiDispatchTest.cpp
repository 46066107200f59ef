// Mapped MIDI on the processor: what each target does, MIDI learn, the order
// of device and host MIDI, and that the dispatch allocates nothing.
#include "support/AllocationCounter.h"
#include "support/DeckFixture.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace brimza::midi;
using namespace brimza::test;
using Processor = BrimzaPlugKORVANEAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::MidiMessage note (int number, int velocity = 100, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, number, (juce::uint8) velocity);
}
juce::MidiMessage noteUp (int number, int channel = 1) { return juce::MidiMessage::noteOff (channel, number); }
juce::MidiMessage cc (int number, int value, int channel = 1) { return juce::MidiMessage::controllerEvent (channel, number, value); }

void send (Processor& p, const std::vector<juce::MidiMessage>& messages, bool fromDevice = false)
{
    juce::MidiBuffer buffer;
    for (const auto& m : messages)
        buffer.addEvent (m, 0);
    p.handleMidi (buffer, fromDevice);
}

std::unique_ptr<Processor> preparedProcessor()
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    // An earlier processor of this test saved its map for the next one.
    p->midiMappings.clear();
    return p;
}

// A drum loop loaded as the deck's song.
bool loadSixSecondSong (Processor& p)
{
    DrumPattern pattern;
    pattern.seconds = 6.0;
    pattern.sampleRate = rate;
    if (! p.deck.loadSong (writeDrumFile ("midi dispatch song", pattern)))
        return false;
    p.songDidChange();
    return true;
}

float parameterValue (Processor& p, const char* id) { return p.parameters.getParameter (id)->getValue(); }
int division (Processor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter (id);
    return juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
}

// A mapping from note 36 (type 1) or controller 20 (type 3) on channel 1.
struct Mapping
{
    Target target;
    int type = typeController;
    int mode = 0;
    std::uint32_t key() const { return makeSourceKey (type, 0, type == typeNoteOn ? 36 : 20); }
};

struct Case
{
    const char* name;
    std::vector<Mapping> mappings;
    std::function<void (Processor&)> before;
    std::vector<juce::MidiMessage> messages;
    std::function<void (Processor&)> check;
};
} // namespace

TEST (MidiDispatch, MappedMessagesActOnTheirTargets)
{
    const auto press = note (36);
    const auto release = noteUp (36);
    const auto on = cc (20, 127);
    const auto off = cc (20, 0);
    const auto nothing = [] (Processor&) {};

    const Case cases[] = {
        { "MASTER follows a controller without host notification", { { masterOutput } }, nothing, { cc (20, 0) },
          [] (Processor& p) {
              EXPECT_FLOAT_EQ (parameterValue (p, "masterOutput"), 0.0f);
              EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("masterOutput")->load(), -60.0f);
          } },
        { "NEXT SCENE from a controller button steps on press and on release", { { sceneNext } }, nothing, { on, off },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 2); } },
        { "NEXT SCENE from a note steps once per press", { { sceneNext, typeNoteOn, 3 } }, nothing,
          { press, release, press, release },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 2); } },
        { "FX 2 ON from a note toggles on the press only", { { fx2Active, typeNoteOn, 3 } }, nothing,
          { press, release },
          [] (Processor& p) { EXPECT_TRUE (p.performanceState.fxActive[1].load()); } },
        { "FX 2 ON momentary follows the key", { { fx2Active, typeNoteOn, 1 } }, nothing, { press, release },
          [] (Processor& p) { EXPECT_FALSE (p.performanceState.fxActive[1].load()); } },
        { "FX 2 ON momentary, held", { { fx2Active, typeNoteOn, 1 } }, nothing, { press },
          [] (Processor& p) { EXPECT_TRUE (p.performanceState.fxActive[1].load()); } },
        { "FX 3 CYCLE wraps from the last preset", { { fx3Cycle } },
          [] (Processor& p) { p.performanceState.fxPreset[2].store (5); }, { on },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.fxPreset[2].load(), 0); } },
        { "FX 4 CYCLE clamps a stray preset first", { { fx4Cycle } },
          [] (Processor& p) { p.performanceState.fxPreset[3].store (9); }, { on },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.fxPreset[3].load(), 0); } },
        { "FX 1 X and WET set the slot's pad values together",
          { { fx1X }, { fx1Wet, typeNoteOn } }, nothing, { cc (20, 64), note (36, 32) },
          [] (Processor& p) {
              EXPECT_FLOAT_EQ (p.engine.fxX[0].load(), 64.0f / 127.0f);
              EXPECT_FLOAT_EQ (p.engine.fxY[0].load(), 32.0f / 127.0f);
              EXPECT_FLOAT_EQ (p.engine.fxZ[0].load(), 0.5f);
          } },
        { "FX 1 X keeps the last MIDI wet", { { fx1X } }, nothing, { cc (20, 127) },
          [] (Processor& p) {
              EXPECT_FLOAT_EQ (p.engine.fxX[0].load(), 1.0f);
              EXPECT_FLOAT_EQ (p.engine.fxY[0].load(), 1.0f);
          } },
        { "PAD 1 from a note presses only: a toggling pad stays on", { { pad1, typeNoteOn, 3 } }, nothing,
          { press, release }, [] (Processor& p) { EXPECT_TRUE (p.performanceState.fxActive[0].load()); } },
        { "PAD 1 momentary releases too", { { pad1, typeNoteOn, 1 } },
          [] (Processor& p) { p.performanceState.holdMode.store (1); }, { press, release },
          [] (Processor& p) { EXPECT_FALSE (p.performanceState.fxActive[0].load()); } },
        { "PAD 11 holds the roll while the key is down", { { pad11, typeNoteOn, 3 } }, nothing, { press },
          [] (Processor& p) { EXPECT_TRUE (p.engine.rollHeld.load()); } },
        { "PAD 11 sends the release even from a note mapping", { { pad11, typeNoteOn, 3 } }, nothing,
          { press, release }, [] (Processor& p) { EXPECT_FALSE (p.engine.rollHeld.load()); } },
        { "PAD 12 starts the auto-loop", { { pad12, typeNoteOn, 3 } }, nothing, { press, release },
          [] (Processor& p) { EXPECT_TRUE (p.engine.autoLoopActive.load()); } },
        { "MAIN HOLD flips per press", { { mainHold, typeNoteOn } }, nothing, { press, release, press },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.holdMode.load(), 0); } },
        { "SHIFT follows the control", { { shift } }, nothing, { on },
          [] (Processor& p) { EXPECT_TRUE (p.engine.shiftHeld.load()); } },
        { "SHIFT released", { { shift } }, nothing, { on, off },
          [] (Processor& p) { EXPECT_FALSE (p.engine.shiftHeld.load()); } },
        { "CUE BANK A/B flips", { { cueBankToggle, typeNoteOn } }, nothing, { press },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.cueBank.load(), 1); } },
        { "ROLL ON/OFF holds the roll with the control", { { rollToggle } }, nothing, { on },
          [] (Processor& p) { EXPECT_TRUE (p.engine.rollHeld.load()); } },
        { "ROLL ON/OFF with Shift steps the roll size instead", { { rollToggle } },
          [] (Processor& p) { p.engine.shiftHeld.store (true); }, { on },
          [] (Processor& p) {
              EXPECT_FALSE (p.engine.rollHeld.load());
              EXPECT_EQ (division (p, "rollDivision"), 32);
          } },
        { "ROLL SIZE steps the roll division", { { rollSize, typeNoteOn } }, nothing, { press },
          [] (Processor& p) { EXPECT_EQ (division (p, "rollDivision"), 32); } },
        { "LOOP LENGTH steps the loop division", { { loopSize, typeNoteOn } }, nothing, { press },
          [] (Processor& p) { EXPECT_EQ (division (p, "stutterDivision"), 2); } },
        { "LOOP ON/OFF then CLEAR LOOP forgets the loop", { { loopToggle, typeNoteOn }, { loopClear } }, nothing,
          { press, on },
          [] (Processor& p) {
              EXPECT_FALSE (p.engine.autoLoopActive.load());
              EXPECT_EQ (p.engine.loopStartSeconds.load(), -1.0);
              EXPECT_EQ (p.engine.loopEndSeconds.load(), -1.0);
          } },
        { "LOAD SONG asks the editor for the song chooser", { { songLoad } }, nothing, { on },
          [] (Processor& p) { EXPECT_EQ (p.deckChooserRequest.load(), -2); } },
        { "LOAD 3 asks for sample slot 2's chooser", { { load3 } }, nothing, { on },
          [] (Processor& p) { EXPECT_EQ (p.deckChooserRequest.load(), 2); } },
        { "a mapping bound to another input never fires", { { sceneNext } },
          [] (Processor& p) { p.midiMappings.slots[0].sourceHash.store (7); }, { on },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 0); } },
        { "another channel is another source", { { sceneNext } }, nothing, { cc (20, 127, 2) },
          [] (Processor& p) { EXPECT_EQ (p.performanceState.sceneIndex.load(), 0); } },
        { "an inverted range turns the control around", { { shift } },
          [] (Processor& p) { p.midiMappings.slots[0].invert.store (true); }, { off },
          [] (Processor& p) { EXPECT_TRUE (p.engine.shiftHeld.load()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = preparedProcessor();
        for (const auto& m : c.mappings)
            ASSERT_GE (p->midiMappings.add (m.key(), 0, m.target, m.mode, 1), 0);
        c.before (*p);
        send (*p, c.messages);
        c.check (*p);
    }
}

TEST (MidiDispatch, SceneFromAControllerSplitsTheRangeInFour)
{
    auto p = preparedProcessor();
    p->midiMappings.add (makeSourceKey (typeController, 0, 1), 0, scene, 0, 1);
    const std::pair<int, int> values[] = { { 0, 0 }, { 21, 0 }, { 22, 1 }, { 63, 1 }, { 64, 2 }, { 105, 2 }, { 106, 3 }, { 127, 3 } };
    for (auto [value, expected] : values)
    {
        send (*p, { cc (1, value) });
        EXPECT_EQ (p->performanceState.sceneIndex.load(), expected) << value;
    }
}

TEST (MidiDispatch, InterfaceTargetsPostTheirNumberToTheEditorMailbox)
{
    auto p = preparedProcessor();
    for (int target = uiSkinChoose; target <= recordToggle; ++target)
    {
        p->midiMappings.add (makeSourceKey (typeNoteOn, 0, target), 0, target, 3, 1);
        send (*p, { note (target), noteUp (target) });
        EXPECT_EQ (p->uiActionRequest.exchange (-1), target);
    }
    // The cue bank toggle sits right after them and is no interface action.
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, cueBankToggle), 0, cueBankToggle, 3, 1);
    send (*p, { note (cueBankToggle) });
    EXPECT_EQ (p->uiActionRequest.load(), -1);
}

TEST (MidiDispatch, DeckTargetsDriveTheTransportOnlyInTheStandaloneApplication)
{
    auto p = preparedProcessor();
    TransportPump pump (p->deck);
    ASSERT_TRUE (loadSixSecondSong (*p));
    const auto playing = [&p] { return p->deck.song.transport.isPlaying(); };

    p->midiMappings.add (makeSourceKey (typeController, 0, 20), 0, deckTransport, 0, 1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 40), 0, deckPlay, 3, 1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 41), 0, deckStop, 3, 1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 42), 0, triggerBankNext, 3, 1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 43), 0, pad13, 3, 1);

    // DECK PLAY/STOP latches: plays while the control is up, stops at 0.
    send (*p, { cc (20, 127) });
    EXPECT_TRUE (playing());
    send (*p, { cc (20, 100) });
    EXPECT_TRUE (playing());
    send (*p, { cc (20, 0) });
    EXPECT_FALSE (playing());

    // PLAY starts a stopped deck and leaves a playing one alone.
    send (*p, { note (40), noteUp (40) });
    EXPECT_TRUE (playing());
    send (*p, { note (40), noteUp (40) });
    EXPECT_TRUE (playing());

    // STOP also ends the roll.
    p->engine.setRollHeld (true, 1.0f);
    send (*p, { note (41) });
    EXPECT_FALSE (playing());
    EXPECT_FALSE (p->engine.rollHeld.load());

    send (*p, { note (42) });
    EXPECT_EQ (p->deck.activeBank.load(), 1);

    // PAD 13 stores cue 1 of bank A at the play position.
    send (*p, { note (43) });
    EXPECT_GE (p->performanceState.cues[1].load(), 0.0);

    // Outside the standalone application the deck is left alone.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto plugin = std::make_unique<Processor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    plugin->midiMappings.add (makeSourceKey (typeNoteOn, 0, 42), 0, triggerBankNext, 3, 1);
    plugin->midiMappings.add (makeSourceKey (typeNoteOn, 0, 44), 0, songLoad, 3, 1);
    send (*plugin, { note (42), note (44) });
    EXPECT_EQ (plugin->deck.activeBank.load(), 0);
    EXPECT_EQ (plugin->deckChooserRequest.load(), -1);
}

TEST (MidiDispatch, SampleTriggersPressOnceUnlessMomentary)
{
    DrumPattern pattern;
    pattern.seconds = 4.0;
    pattern.sampleRate = rate;
    const auto sample = writeDrumFile ("midi dispatch sample", pattern);

    // Slot 1 in GATE mode: only a release stops it.
    for (const int mode : { 3, 1 })
    {
        SCOPED_TRACE (mode);
        auto p = preparedProcessor();
        p->deck.loadSample (1, sample);
        p->deck.slotModes[1].store (1);
        p->midiMappings.add (makeSourceKey (typeController, 0, 20), 0, trigger2, mode, 1);

        send (*p, { cc (20, 127) });
        ASSERT_TRUE (waitForDeckLoads (*p)); // the press loads the sample's file as the song
        EXPECT_EQ (p->heldSampleSlot.load(), 1);
        send (*p, { cc (20, 0) });
        EXPECT_EQ (p->heldSampleSlot.load(), mode == 1 ? -1 : 1);
    }
}

TEST (MidiDispatch, ANoteOffReachesTheNoteOnMappingAsARelease)
{
    auto p = preparedProcessor();
    p->performanceState.holdMode.store (1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 4, 60), 0, pad2, 1, 1);

    send (*p, { note (60, 90, 5) });
    EXPECT_TRUE (p->performanceState.fxActive[1].load());
    // A note on with velocity 0 is a note off too.
    send (*p, { juce::MidiMessage (0x94, 60, 0) });
    EXPECT_FALSE (p->performanceState.fxActive[1].load());
}

TEST (MidiDispatch, ANoteIsAPressAtEveryVelocity)
{
    // A velocity-sensitive pad controller: soft, medium and hard hits all
    // press; the note off (or a note on at velocity 0) releases. A control
    // change still presses only from the middle of its range up.
    for (const int velocity : { 1, 40, 127 })
    {
        SCOPED_TRACE (velocity);
        auto p = preparedProcessor();
        auto& engine = p->engine;
        p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 36), 0, pad11, 3, 1);  // ROLL, momentary
        p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 37), 0, pad6, 3, 1);   // gesture 1
        p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 38), 0, fx2Active, 3, 1);
        p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 39), 0, sceneNext, 3, 1);

        send (*p, { note (36, velocity) });
        EXPECT_TRUE (engine.rollHeld.load());
        // A second, soft hit while the first is held keeps the roll going.
        send (*p, { note (36, 30) });
        EXPECT_TRUE (engine.rollHeld.load());
        send (*p, { noteUp (36) });
        EXPECT_FALSE (engine.rollHeld.load());
        send (*p, { note (36, velocity), juce::MidiMessage (0x90, 36, 0) });
        EXPECT_FALSE (engine.rollHeld.load());

        send (*p, { note (37, velocity) });
        EXPECT_EQ (engine.activeGesture.load(), 1);
        send (*p, { note (38, velocity), noteUp (38) });
        EXPECT_TRUE (p->performanceState.fxActive[1].load());
        send (*p, { note (39, velocity), noteUp (39), note (39, velocity) });
        EXPECT_EQ (p->performanceState.sceneIndex.load(), 2);
    }

    auto p = preparedProcessor();
    p->midiMappings.add (makeSourceKey (typeController, 0, 20), 0, pad11, 0, 1);
    send (*p, { cc (20, 40) });
    EXPECT_FALSE (p->engine.rollHeld.load());
    send (*p, { cc (20, 64) });
    EXPECT_TRUE (p->engine.rollHeld.load());
}

TEST (MidiDispatch, DeckPlayStopActsOncePerPressWhileItsCommandsAreStillQueued)
{
    auto p = preparedProcessor();
    TransportPump pump (p->deck);
    ASSERT_TRUE (loadSixSecondSong (*p));
    p->midiMappings.add (makeSourceKey (typeController, 0, 20), 0, deckTransport, 0, 1);
    const auto playing = [&p] { return p->deck.song.transport.isPlaying(); };

    // From the audio thread the deck's commands are queued for its worker,
    // so the transport has not moved yet when the next message is read.
    const auto sendFromAudioThread = [&p] (std::vector<juce::MidiMessage> messages) {
        std::thread audio ([&] { send (*p, messages); });
        audio.join();
    };

    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> messages;
        bool playsAfter;
    };
    const Case cases[] { { "two values up in one block start the deck once", { cc (20, 100), cc (20, 127) }, true },
                         { "down and up again in one block: stopped, then started", { cc (20, 0), cc (20, 127) }, true },
                         { "down: stopped", { cc (20, 0) }, false },
                         { "up, down, up, up", { cc (20, 90), cc (20, 0), cc (20, 127), cc (20, 127) }, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sendFromAudioThread (c.messages);
        // A deck command from this thread runs after everything queued
        // before it: once it returns, the worker has nothing left to do.
        p->deck.setSampleBank (p->deck.activeBank.load());
        EXPECT_EQ (playing(), c.playsAfter);
    }
}

TEST (MidiDispatch, DevicePitchBendAlwaysMovesTheMasterHostPitchBendFollowsTheMap)
{
    auto p = preparedProcessor();
    p->midiMappings.add (makeSourceKey (typePitchBend, 0, 0), 0, fx1X, 0, 1);
    p->midiMappings.add (makeSourceKey (typeController, 0, 7), 0, fx2X, 0, 1);
    p->parameters.getParameter ("masterOutput")->setValueNotifyingHost (0.0f);

    send (*p, { juce::MidiMessage::pitchWheel (1, 16383), cc (7, 127) }, true);
    EXPECT_FLOAT_EQ (parameterValue (*p, "masterOutput"), 1.0f);
    EXPECT_FLOAT_EQ (p->engine.fxX[0].load(), 0.5f);
    EXPECT_FLOAT_EQ (p->engine.fxX[1].load(), 0.5f);

    send (*p, { juce::MidiMessage::pitchWheel (1, 0) }, false);
    EXPECT_FLOAT_EQ (parameterValue (*p, "masterOutput"), 1.0f);
    EXPECT_FLOAT_EQ (p->engine.fxX[0].load(), 0.0f);

    // Unmapped device messages reach the fader controller's buttons; the same
    // from the host are ignored.
    const auto shiftButton = juce::MidiMessage::aftertouchChange (1, 2, 127);
    send (*p, { shiftButton }, false);
    EXPECT_FALSE (p->engine.shiftHeld.load());
    send (*p, { shiftButton }, true);
    EXPECT_TRUE (p->engine.shiftHeld.load());
}

TEST (MidiDispatch, TheAudioBlockHandlesDeviceMidiBeforeHostMidi)
{
    auto p = preparedProcessor();
    p->midiMappings.add (makeSourceKey (typeController, 0, 1), 0, scene, 0, 1);

    p->handleIncomingMidiMessage (nullptr, cc (1, 127));
    juce::MidiBuffer host;
    host.addEvent (cc (1, 0), 100);
    juce::AudioBuffer<float> audio (2, block);
    audio.clear();
    p->processBlock (audio, host);

    EXPECT_EQ (p->performanceState.sceneIndex.load(), 0);
    EXPECT_EQ (p->pendingDeviceMidi.getNumEvents(), 0);
}

TEST (MidiDispatch, MasterMovedOnTheAudioThreadReachesTheParameterTreeOnTheNextTick)
{
    auto p = preparedProcessor();
    p->midiMappings.add (makeSourceKey (typeController, 0, 20), 0, masterOutput, 0, 1);

    struct Watcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { last = v; }
        void parameterGestureChanged (int, bool) override {}
        float last = -1.0f;
    } watcher;
    p->parameters.getParameter ("masterOutput")->addListener (&watcher);

    allocationsOnOwnThread ([&p] { send (*p, { cc (20, 0) }); });
    EXPECT_FLOAT_EQ (watcher.last, -1.0f);
    EXPECT_FLOAT_EQ (p->parameters.getRawParameterValue ("masterOutput")->load(), -60.0f);

    p->timerCallback();
    EXPECT_FLOAT_EQ (watcher.last, 0.0f);
    const auto saved = p->parameters.copyState().getChildWithProperty ("id", "masterOutput");
    EXPECT_FLOAT_EQ ((float) saved.getProperty ("value"), -60.0f);
    p->parameters.getParameter ("masterOutput")->removeListener (&watcher);
}

TEST (MidiDispatch, DispatchAllocatesNothingOnTheAudioThread)
{
    auto p = preparedProcessor();
    p->performanceState.cues[1].store (1.0);

    // Every target: the even ones from a controller, the odd ones from a
    // momentary note.
    for (int target = 0; target < numTargets; ++target)
    {
        if (target % 2 == 0)
            p->midiMappings.add (makeSourceKey (typeController, 1, target), 0, target, 0, 1);
        else
            p->midiMappings.add (makeSourceKey (typeNoteOn, 2, target), 0, target, 1, 1);
    }
    ASSERT_EQ (p->midiMappings.numUsed(), numTargets);

    juce::MidiBuffer messages;
    int position = 0;
    for (int round = 0; round < 4; ++round)
    {
        for (int target = 0; target < numTargets; ++target)
        {
            messages.addEvent (cc (target, round % 2 == 0 ? 127 : 0, 2), position++);
            messages.addEvent (note (target, 100, 3), position++);
            messages.addEvent (noteUp (target, 3), position++);
        }
    }
    // Long system-exclusive data and unmapped messages are skipped on the way.
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    messages.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), position++);
    messages.addEvent (juce::MidiMessage::pitchWheel (16, 8000), position++);

    // One run to settle what runs once, then the one that counts.
    allocationsOnOwnThread ([&] { p->handleMidi (messages, false); });
    const auto host = allocationsOnOwnThread ([&] { p->handleMidi (messages, false); });
    const auto device = allocationsOnOwnThread ([&] { p->handleMidi (messages, true); });
    EXPECT_EQ (host, 0u);
    EXPECT_EQ (device, 0u);

    // The work they handed over is still there for the message thread.
    EXPECT_GT (p->messageThreadCalls.numPending(), 0);
    ASSERT_TRUE (pumpMessagesUntil ([&p] { return p->messageThreadCalls.numPending() == 0; }));
}

//==============================================================================
namespace
{
struct Learn : ::testing::Test
{
    // The settling time is measured on the test's clock: a message "80 ms
    // after arming" stays 80 ms after however late it is sent. Declared
    // first: it outlives the processor.
    double now = 1.0e6;
    std::unique_ptr<Processor> p = preparedProcessor();
    void SetUp() override { p->millisecondClock = [this] { return now; }; }

    void startLearn()
    {
        p->learnMode.store (true);
        p->learnAwaitingTarget.store (true);
    }

    // Arms learn for `target` as a click would, then lets `msAgo` pass.
    void arm (Target target, int msAgo)
    {
        startLearn();
        p->selectMappingTarget (target);
        now += msAgo;
    }
};
} // namespace

TEST_F (Learn, TheNextSuitableMessageAfter120MsIsBound)
{
    p->midiMappings.add (makeSourceKey (typeController, 0, 7), 0, sceneNext, 0, 1);

    arm (fx1Active, 80);
    EXPECT_EQ (p->getMidiLearnStatus(), "MOVE MIDI: FX 1 ON");
    send (*p, { cc (7, 127) });
    EXPECT_EQ (p->learnTarget.load(), (int) fx1Active) << "too early: still waiting";
    EXPECT_EQ (p->performanceState.sceneIndex.load(), 1) << "too early: dispatched as mapped";

    now += 130 - 80;
    p->motorResendNeeded.store (false);
    send (*p, { cc (7, 0) });
    EXPECT_EQ (p->learnTarget.load(), -1);
    EXPECT_EQ (p->performanceState.sceneIndex.load(), 1) << "the captured message is not dispatched";
    EXPECT_TRUE (p->learnAwaitingTarget.load()) << "the next control can be clicked at once";
    EXPECT_TRUE (p->motorResendNeeded.load());

    // The controller moved from NEXT SCENE to FX 1 ON.
    ASSERT_EQ (p->midiMappings.numUsed(), 1);
    const int slot = p->midiMappings.findLive (makeSourceKey (typeController, 0, 7));
    ASSERT_GE (slot, 0);
    const auto& m = p->midiMappings.slots[(size_t) slot];
    EXPECT_EQ (m.target(), (int) fx1Active);
    EXPECT_EQ (m.mode(), 0);
    EXPECT_EQ (m.takeover(), 1);

    p->learnAwaitingTarget.store (false);
    EXPECT_EQ (p->getMidiLearnStatus(), "CC 7 CH 1  1 MAP");
}

TEST_F (Learn, ContinuousTargetsCannotBeLearnedFromANote)
{
    for (const auto target : { masterOutput, fx2X, fx4Wet })
    {
        arm (target, 500);
        send (*p, { note (50, 127) });
        EXPECT_EQ (p->learnTarget.load(), (int) target) << "a note keeps learn waiting";
        send (*p, { juce::MidiMessage::pitchWheel (3, 100) });
        EXPECT_EQ (p->learnTarget.load(), -1);
        const int slot = p->midiMappings.findLive (makeSourceKey (typePitchBend, 2, 0));
        ASSERT_GE (slot, 0);
        EXPECT_EQ (p->midiMappings.slots[(size_t) slot].target(), (int) target);
    }
    EXPECT_EQ (p->midiMappings.numUsed(), 1) << "one source drives one target";

    // A pad learned from a note is a note mapping with the note mode.
    arm (pad3, 500);
    send (*p, { note (50, 127, 2) });
    const int slot = p->midiMappings.findLive (makeSourceKey (typeNoteOn, 1, 50));
    ASSERT_GE (slot, 0);
    EXPECT_EQ (p->midiMappings.slots[(size_t) slot].mode(), 3);
    EXPECT_EQ (p->getMidiLearnStatus(), "CLICK A CONTROL");
    p->learnAwaitingTarget.store (false);
    EXPECT_EQ (p->getMidiLearnStatus(), "NOTE 50 CH 2  2 MAP");
}

TEST_F (Learn, MessagesThatNeverMapAreNotLearned)
{
    arm (sceneNext, 500);
    send (*p, { cc (120, 127), juce::MidiMessage::programChange (1, 3), juce::MidiMessage::midiClock(), noteUp (40) });
    EXPECT_EQ (p->learnTarget.load(), (int) sceneNext);
    EXPECT_EQ (p->midiMappings.numUsed(), 0);
}

TEST_F (Learn, LearningMovesAControlThatAlreadyDroveAnotherTarget)
{
    p->midiMappings.add (makeSourceKey (typeController, 1, 64), 5, pad3, 0, 1);
    p->midiMappings.add (makeSourceKey (typeController, 1, 64), 7, pad4, 0, 1);
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 10), 0, sceneNext, 3, 1);

    arm (sceneNext, 500);
    send (*p, { cc (64, 127, 2) });
    ASSERT_EQ (p->midiMappings.numUsed(), 1) << "the old control of the target and every mapping of the source go";
    const int slot = p->midiMappings.findLive (makeSourceKey (typeController, 1, 64));
    ASSERT_GE (slot, 0);
    EXPECT_EQ (p->midiMappings.slots[(size_t) slot].target(), (int) sceneNext);
}

TEST_F (Learn, AFullMapStoresNothingAndKeepsWaiting)
{
    // The map's own rules never fill it (one mapping per target), so fill the
    // slots directly.
    for (int i = 0; i < MidiMappingSet::numSlots; ++i)
    {
        auto& s = p->midiMappings.slots[(size_t) i];
        s.sourceKey = makeSourceKey (typeNoteOn, 0, i);
        s.targetWord = makeTargetWord (i % 2 == 0 ? pad1 : pad2, 0, 0);
        s.inUse = true;
    }
    arm (shift, 500);
    send (*p, { cc (30, 127) });
    EXPECT_EQ (p->learnTarget.load(), (int) shift);
    EXPECT_FALSE (p->engine.shiftHeld.load());
}

TEST_F (Learn, SelectionRulesAndStatusLines)
{
    EXPECT_EQ (p->getMidiLearnStatus(), "NO MAPPING  0 MAP");

    p->selectMappingTarget (pad5);
    EXPECT_EQ (p->learnTarget.load(), -1) << "learn is off";

    startLearn();
    EXPECT_EQ (p->getMidiLearnStatus(), "CLICK A CONTROL");
    p->selectMappingTarget (pad5);
    p->selectMappingTarget (pad6);
    EXPECT_EQ (p->learnTarget.load(), (int) pad5) << "only the first click counts";
    EXPECT_EQ (p->selectedMappingTarget.load(), (int) pad5);

    p->learnNotMappable.store (true);
    EXPECT_EQ (p->getMidiLearnStatus(), "NOT MAPPABLE");

    p->learnNotMappable.store (false);
    p->lastLearnedSource.store (makeSourceKey (typePitchBend, 3, 0));
    p->learnTarget.store (-1);
    EXPECT_EQ (p->getMidiLearnStatus(), "FADER PB CH 4  0 MAP");
}

TEST_F (Learn, ClearingTheMapEndsLearn)
{
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 10), 0, sceneNext, 3, 1);
    arm (pad1, 0);
    p->clearMidiMappings();
    EXPECT_EQ (p->midiMappings.numUsed(), 0);
    EXPECT_FALSE (p->learnMode.load());
    EXPECT_FALSE (p->learnAwaitingTarget.load());
    EXPECT_EQ (p->learnTarget.load(), -1);
}
