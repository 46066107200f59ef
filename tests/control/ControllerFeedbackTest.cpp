// Controller detection by port name, the ports the timer opens, and the LED,
// motor-fader and button messages, captured from ports of the test's own.
#include "control/ControllerFeedback.h"
#include "support/DeckFixture.h"
#include "support/ProcessorFixture.h"
#include "support/StderrCapture.h"

#include <gtest/gtest.h>

using namespace brimza::midi;
using namespace brimza::test;
namespace controller = brimza::controller;
using Processor = BrimzaPlugKORVANEAudioProcessor;

namespace
{
std::vector<juce::uint8> bytes (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

using Bytes = std::vector<std::vector<juce::uint8>>;

// MIDI ports that exist only in the test: they record what is opened and
// everything sent.
struct FakePorts : brimza::MidiPorts
{
    struct Output : brimza::MidiOutputPort
    {
        Output (FakePorts& o, juce::String i) : owner (o), id (std::move (i)) {}
        juce::String getIdentifier() const override { return id; }
        void sendMessageNow (const juce::MidiMessage& m) override { owner.sent.push_back (bytes (m)); }
        FakePorts& owner;
        juce::String id;
    };

    struct Input : brimza::MidiInputPort
    {
        Input (FakePorts& o, juce::String i) : owner (o), id (std::move (i)) { owner.openInputs.add (id); }
        ~Input() override { owner.openInputs.removeString (id); }
        juce::String getIdentifier() const override { return id; }
        void stop() override {}
        FakePorts& owner;
        juce::String id;
    };

    bool sequencerAvailable() override
    {
        ++sequencerChecks;
        return sequencer;
    }
    juce::Array<juce::MidiDeviceInfo> getOutputs() override
    {
        ++listings;
        return outputs;
    }
    juce::Array<juce::MidiDeviceInfo> getInputs() override { return inputs; }

    std::unique_ptr<brimza::MidiOutputPort> openOutput (const juce::String& id) override
    {
        ++outputOpens;
        if (broken.contains (id))
            return {};
        return std::make_unique<Output> (*this, id);
    }

    std::unique_ptr<brimza::MidiInputPort> openInput (const juce::String& id, juce::MidiInputCallback* callback) override
    {
        if (broken.contains (id) || callback == nullptr)
            return {};
        return std::make_unique<Input> (*this, id);
    }

    // Takes what was sent since the last call.
    Bytes take() { return std::exchange (sent, {}); }

    juce::Array<juce::MidiDeviceInfo> outputs, inputs;
    juce::StringArray broken, openInputs;
    Bytes sent;
    int listings = 0, outputOpens = 0, sequencerChecks = 0;
    bool sequencer = true;
};

juce::MidiDeviceInfo port (const juce::String& name) { return { name, "id:" + name }; }

struct Controllers : ::testing::Test
{
    Controllers()
    {
        p->stopTimer();
        p->midiMappings.clear();
        auto owned = std::make_unique<FakePorts>();
        ports = owned.get();
        p->midiPorts = std::move (owned);
    }

    void tick() { p->timerCallback(); }
    void setMaster (float normalised) { p->parameters.getParameter ("masterOutput")->setValueNotifyingHost (normalised); }

    std::unique_ptr<Processor> p = makeStandaloneProcessor();
    FakePorts* ports = nullptr;
};

const std::vector<juce::uint8> hello { 0x91, 0x00, 0x64 };

int count (const Bytes& sent, const std::vector<juce::uint8>& message)
{
    return (int) std::count (sent.begin(), sent.end(), message);
}

Bytes motor (int position, int channel = 1)
{
    Bytes out;
    for (const auto& m : controller::motorMessages (position, channel))
        out.push_back (bytes (m));
    return out;
}

Bytes led (int note, int r, int g, int b)
{
    return { { 0x91, (juce::uint8) note, (juce::uint8) r },
             { 0x92, (juce::uint8) note, (juce::uint8) g },
             { 0x93, (juce::uint8) note, (juce::uint8) b },
             { 0x90, (juce::uint8) note, 127 } };
}

// An LED turned off: velocity 0 on every channel that lit it.
Bytes dark (int note)
{
    return { { 0x91, (juce::uint8) note, 0 }, { 0x92, (juce::uint8) note, 0 }, { 0x93, (juce::uint8) note, 0 }, { 0x90, (juce::uint8) note, 0 } };
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST (ControllerNames, PadControllerAndFaderRules)
{
    struct
    {
        const char* name;
        bool pad, fader;
    } names[] = {
        { "Maschine Mikro MK3", true, false },
        { "NI MASCHINE MIKRO MIDI", true, false },
        { "Maschine MK3", false, false },
        { "Mikro", false, false },
        { "FaderPort", false, true },
        { "PreSonus FaderPort 8", false, true },
        { "PreSonus FP2", false, true },
        { "presonus fp16", false, true },
        { "FP2", false, true },
        { "fp2 MIDI 1", false, true },
        { "FP20", false, false },
        { " fp2", false, false },
        { "myfp2 port", false, false },
        { "PreSonus Studio 24c", false, false },
    };
    for (auto n : names)
    {
        EXPECT_EQ (controller::isPadControllerName (n.name), n.pad) << n.name;
        EXPECT_EQ (controller::isFaderName (n.name), n.fader) << n.name;
    }
}

TEST (ControllerNames, TheOutputToOpen)
{
    struct
    {
        std::vector<const char*> outputs;
        int chosen;
    } cases[] = {
        { { "Maschine Mikro", "PreSonus FP2" }, 0 },
        { { "Midi Through", "FaderPort", "Maschine Mikro" }, 1 }, // the listing stops at the fader
        { { "Maschine Mikro A", "Maschine Mikro B" }, 0 },
        { { "Keyboard", "fp2" }, 1 },
        { { "Keyboard", "Midi Through" }, -1 },
        { {}, -1 },
    };
    for (const auto& c : cases)
    {
        juce::Array<juce::MidiDeviceInfo> outputs;
        for (auto* name : c.outputs)
            outputs.add (port (name));
        EXPECT_EQ (controller::chooseOutput (outputs), c.chosen) << (c.outputs.empty() ? "none" : c.outputs[0]);
    }
}

TEST (ControllerLeds, ColoursByTargetAndState)
{
    controller::LedInputs idle;
    controller::LedInputs busy;
    busy.fxActive = { false, true, false, false };
    busy.activeGesture = 2;
    busy.rollHeld = true;
    busy.loopActive = true;
    busy.cues[2] = 4.0;  // bank A, second cue pad
    busy.cues[8] = 12.0; // bank B, last cue pad
    busy.songModeSample = 3;
    auto busyB = busy;
    busyB.cueBank = 1;

    constexpr std::uint32_t lit = controller::litColour;
    struct
    {
        int target;
        const controller::LedInputs& state;
        std::optional<std::uint32_t> colour;
    } cases[] = {
        { fx2Active, idle, 0xffff4058 }, { fx2Active, busy, lit }, { fx1Active, busy, 0xffff4058 },
        { pad1, busy, 0xff21a9ff }, { pad4, busy, 0xff21a9ff },
        { pad7, busy, lit }, { pad6, busy, 0xff12d6cf }, { pad10, idle, 0xff12d6cf },
        { pad11, busy, lit }, { pad11, idle, 0xffffad18 }, { pad12, busy, lit }, { pad12, idle, 0xffffad18 },
        { pad13, busy, 0xffbf4cff }, { pad14, busy, lit }, { pad16, busy, 0xffbf4cff },
        { pad14, busyB, 0xffbf4cff }, { pad16, busyB, lit },
        { trigger4, busy, lit }, { trigger3, busy, 0xff38e8a0 },
        { rollToggle, busy, lit }, { rollToggle, idle, 0xff21a9ff }, { loopToggle, busy, lit },
        { rollSize, busy, 0xff21a9ff }, { loopSize, busy, 0xff21a9ff }, { loopClear, busy, 0xff21a9ff },
        { masterOutput, busy, std::nullopt }, { sceneNext, busy, std::nullopt }, { fx1Cycle, busy, std::nullopt },
        { songLoad, busy, std::nullopt }, { uiMidiLearn, busy, std::nullopt }, { cueBankToggle, busy, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (controller::ledColour (c.target, c.state), c.colour) << targetLabel ((Target) c.target);
}

TEST (ControllerLeds, ColourChannelsScaleToSevenBits)
{
    EXPECT_EQ (led (36, 127, 86, 12), (Bytes { bytes (controller::ledMessages (0xffffad18, 36)[0]),
                                               bytes (controller::ledMessages (0xffffad18, 36)[1]),
                                               bytes (controller::ledMessages (0xffffad18, 36)[2]),
                                               bytes (controller::ledMessages (0xffffad18, 36)[3]) }));
    EXPECT_EQ (controller::ledStateCode (controller::litColour, 36), (1 << 28) | 48 << 21 | 120 << 14 | 0 << 7 | 36);
    EXPECT_EQ (controller::ledStateCode (0xffffffff, 300) & 0x7f, 127);
}

//==============================================================================
TEST_F (Controllers, APadControllerWinsOverAFaderAndOpensNoInput)
{
    ports->outputs = { port ("Maschine Mikro MK3"), port ("PreSonus FP2") };
    ports->inputs = { port ("PreSonus FP2") };
    setMaster (1.0f);

    tick();
    EXPECT_EQ (p->controllerStatus, "MIKRO RGB READY");
    EXPECT_TRUE (p->outputIsPadController);
    ASSERT_NE (p->controllerOutput, nullptr);
    EXPECT_EQ (p->controllerOutput->getIdentifier(), "id:Maschine Mikro MK3");
    EXPECT_TRUE (ports->openInputs.isEmpty());

    // No greeting for the pad controller, but the motor position goes there too.
    const auto sent = ports->take();
    EXPECT_EQ (count (sent, hello), 0);
    EXPECT_EQ (Bytes (sent.begin(), sent.begin() + 3), motor (16383));
}

TEST_F (Controllers, AFaderOutputAndInputAreOpenedAndGreetedTwice)
{
    ports->outputs = { port ("Midi Through"), port ("FaderPort") };
    ports->inputs = { port ("Midi Through"), port ("FaderPort") };

    tick();
    EXPECT_EQ (p->controllerStatus, "FADER READY");
    EXPECT_EQ (ports->openInputs, juce::StringArray ("id:FaderPort"));
    EXPECT_EQ (p->openInputNames, juce::StringArray ("id:FaderPort"));
    EXPECT_EQ (count (ports->take(), hello), 2);

    // Nothing changed: the next rescan keeps everything as it is.
    for (int i = 0; i < 70; ++i)
        tick();
    EXPECT_EQ (count (ports->take(), hello), 0);
    EXPECT_EQ (ports->outputOpens, 1);
}

TEST_F (Controllers, AFaderWhoseInputHasAnotherNameGetsEveryInput)
{
    ports->outputs = { port ("PreSonus FP2") };
    ports->inputs = { port ("USB Keyboard"), port ("Controller 2") };

    tick();
    EXPECT_EQ (p->controllerStatus, "FADER READY");
    EXPECT_EQ (ports->openInputs.size(), 2);
}

TEST_F (Controllers, InputsThatCannotOpenAreReported)
{
    ports->outputs = { port ("FaderPort") };
    ports->inputs = { port ("FaderPort") };
    ports->broken = { "id:FaderPort" };

    // Output and input share the identifier here: both fail.
    tick();
    EXPECT_EQ (p->controllerStatus, "MIDI OUT ERROR");
    EXPECT_EQ (p->controllerOutput, nullptr);

    // The next tick tries again; now only the input is broken.
    ports->outputs = { port ("FaderPort Out") };
    tick();
    EXPECT_EQ (ports->outputOpens, 2);
    EXPECT_EQ (p->controllerStatus, "MOTOR READY / INPUT ERROR");
    EXPECT_EQ (count (ports->take(), hello), 1);
}

TEST_F (Controllers, RescansEverySixtyTicksOrEveryTickWithoutAnOutput)
{
    tick();
    tick();
    EXPECT_EQ (ports->listings, 2) << "nothing open: every tick";

    ports->outputs = { port ("FaderPort") };
    tick();
    const int opened = ports->listings;
    for (int i = 0; i < 59; ++i)
        tick();
    EXPECT_EQ (ports->listings, opened);
    tick();
    EXPECT_EQ (ports->listings, opened + 1);

    // The controller goes away: closed at that rescan, then searched every tick.
    ports->outputs.clear();
    ports->inputs.clear();
    for (int i = 0; i < 60; ++i)
        tick();
    EXPECT_EQ (p->controllerOutput, nullptr);
    EXPECT_EQ (p->controllerStatus, "MOTOR SEARCH");
    const int closed = ports->listings;
    tick();
    EXPECT_EQ (ports->listings, closed + 1);
}

TEST_F (Controllers, WithoutASequencerItSaysSoOnceAndLooksAgainEveryFewSeconds)
{
    ports->sequencer = false;
    ports->outputs = { port ("FaderPort") };
    ports->inputs = { port ("FaderPort") };

    StderrCapture err;
    for (int i = 0; i < 300; ++i) // about ten seconds of ticks
        tick();
    const auto said = err.text();

    EXPECT_EQ (ports->listings, 0);
    EXPECT_GE (ports->sequencerChecks, 2);
    EXPECT_LE (ports->sequencerChecks, 3);
    EXPECT_EQ (p->controllerOutput, nullptr);
    EXPECT_EQ (p->controllerStatus, "MOTOR SEARCH");
    const auto first = said.find ("no MIDI sequencer");
    ASSERT_NE (first, std::string::npos) << said;
    EXPECT_EQ (said.find ("no MIDI sequencer", first + 1), std::string::npos) << "said once: " << said;

    // A sequencer that appears later is used at the next look.
    ports->sequencer = true;
    for (int i = 0; i < 150; ++i)
        tick();
    ASSERT_NE (p->controllerOutput, nullptr);
    EXPECT_EQ (p->controllerStatus, "FADER READY");
}

TEST (ControllerPorts, TheSystemsMissingSequencerIsReportedOnceNotAtEveryTick)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has a MIDI sequencer";

    StderrCapture err;
    {
        auto p = makeStandaloneProcessor();
        p->stopTimer();
        for (int i = 0; i < 300; ++i) // about ten seconds of ticks
            p->timerCallback();
    }
    const auto said = juce::String (err.text());
    int mentions = 0;
    for (const auto& line : juce::StringArray::fromLines (said))
        mentions += line.contains ("/dev/snd/seq") ? 1 : 0;
    EXPECT_GE (mentions, 1) << said;
    EXPECT_LE (mentions, 2) << said;
}

TEST_F (Controllers, TheMotorFollowsTheMasterOutput)
{
    ports->outputs = { port ("FaderPort") };
    setMaster (0.0f);
    tick();
    ports->take();

    setMaster (1.0f);
    tick();
    EXPECT_EQ (ports->take(), motor (16383));
    EXPECT_EQ (motor (16383), (Bytes { { 0xe0, 0x7f, 0x7f }, { 0xb0, 0, 127 }, { 0xb0, 32, 127 } }));

    tick();
    EXPECT_TRUE (ports->take().empty()) << "unchanged: nothing sent";

    // Asked again (after learning, for example): sent even unchanged, on the
    // channel the master is mapped from by pitch bend.
    p->midiMappings.add (makeSourceKey (typePitchBend, 4, 0), 0, masterOutput, 0, 1);
    p->motorResendNeeded.store (true);
    tick();
    EXPECT_EQ (ports->take(), motor (16383, 5));

    setMaster (0.25f);
    tick();
    EXPECT_EQ (ports->take(), motor (4096, 5));
}

TEST_F (Controllers, PadLedsShowTheirTargetsState)
{
    ports->outputs = { port ("Maschine Mikro MK3") };
    tick();
    ports->take();

    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 36), 0, pad11, 3, 1);
    p->midiMappings.add (makeSourceKey (typeController, 0, 40), 0, pad12, 0, 1); // no LED for a controller
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 50), 0, sceneNext, 3, 1); // no LED for this target
    tick();
    EXPECT_EQ (ports->take(), led (36, 127, 86, 12));
    tick();
    EXPECT_TRUE (ports->take().empty()) << "unchanged: nothing sent";

    p->engine.rollHeld.store (true);
    tick();
    EXPECT_EQ (ports->take(), led (36, 0, 120, 48));

    // Remapped to note 37: note 36 goes dark first.
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 37), 0, pad11, 3, 1);
    tick();
    EXPECT_EQ (ports->take(), dark (36) + led (37, 0, 120, 48));

    // A colour change has every LED sent again.
    p->selectedMappingTarget.store (pad11);
    p->cycleMidiPadColour();
    tick();
    EXPECT_EQ (ports->take(), led (37, 0, 120, 48));

    // Clearing turns every lit LED off on all four channels.
    p->clearControllerLedFeedback();
    EXPECT_EQ (ports->take(), dark (37));
    p->clearControllerLedFeedback();
    EXPECT_TRUE (ports->take().empty());

    // A mapping removed while lit goes dark at the next tick.
    tick();
    ports->take();
    p->midiMappings.clear();
    tick();
    EXPECT_EQ (ports->take(), dark (37));
}

TEST_F (Controllers, ALedGoesDarkWhenItsSlotIsLearnedForATargetWithoutOne)
{
    ports->outputs = { port ("Maschine Mikro MK3") };
    tick();
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 36), 0, pad11, 3, 1);
    tick();
    ports->take();

    // The same pad learned for NEXT SCENE, which has no LED: the note that
    // showed the roll goes dark at the next tick, and stays dark.
    for (const auto target : { sceneNext, mainHold })
    {
        SCOPED_TRACE ((int) target);
        p->learnTarget.store (target);
        p->learnStartTime.store ((juce::int64) juce::Time::getMillisecondCounterHiRes() - 1000);
        juce::MidiBuffer hit;
        hit.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        p->handleMidi (hit, false);
        ASSERT_EQ (p->midiMappings.findLive (makeSourceKey (typeNoteOn, 0, 36)), 0);
        ASSERT_EQ ((int) (p->midiMappings.slots[0].targetWord.load() & 0xff), (int) target);
        tick();
        // Learning also sends the motor fader its position again: only the
        // notes are the LEDs'.
        Bytes notes;
        for (const auto& m : ports->take())
            if ((m[0] & 0xf0) == 0x90)
                notes.push_back (m);
        EXPECT_EQ (notes, target == sceneNext ? dark (36) : Bytes {});
    }

    // Learned back for the roll, it lights again.
    p->midiMappings.clear();
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 36), 0, pad11, 3, 1);
    tick();
    EXPECT_EQ (ports->take(), led (36, 127, 86, 12));
}

// A pad learned again by pressing its note on the controller, at the
// velocities controllers send: wherever the note goes, the light it showed
// goes out on all four channels, so an RGB controller that took the colour on
// channels 2-4 keeps nothing lit.
TEST_F (Controllers, ARelearnedPadsLedGoesOffOnEveryChannel)
{
    ports->outputs = { port ("Maschine Mikro MK3") };
    tick();

    const auto learn = [this] (int target, int note, int velocity)
    {
        p->learnTarget.store (target);
        p->learnStartTime.store ((juce::int64) juce::Time::getMillisecondCounterHiRes() - 1000);
        juce::MidiBuffer hit;
        hit.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        p->handleMidi (hit, false);
        ASSERT_EQ ((int) (p->midiMappings.slots[(size_t) p->midiMappings.findLive (makeSourceKey (typeNoteOn, 0, note))].targetWord.load() & 0xff), target);
    };
    const auto notesSent = [this]
    {
        Bytes notes;
        for (const auto& m : ports->take())
            if ((m[0] & 0xf0) == 0x90)
                notes.push_back (m);
        return notes;
    };

    struct Case
    {
        const char* what;
        int newTarget;
        int newNote;
        Bytes expected;
    };
    const Case cases[] = {
        { "note learned for a control without a light", sceneNext, 36, dark (36) },
        { "pad learned from another note", pad11, 37, dark (36) + led (37, 127, 86, 12) },
    };
    for (const int velocity : { 1, 40, 127 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at velocity " + juce::String (velocity));
            p->midiMappings.clear();
            tick();
            ports->take();
            learn (pad11, 36, velocity);
            tick();
            ASSERT_EQ (notesSent(), led (36, 127, 86, 12));

            learn (c.newTarget, c.newNote, velocity);
            tick();
            EXPECT_EQ (notesSent(), c.expected);
        }
    }
}

TEST_F (Controllers, CueLedsFollowTheCueBank)
{
    ports->outputs = { port ("Maschine Mikro MK3") };
    tick();
    p->midiMappings.add (makeSourceKey (typeNoteOn, 0, 40), 0, pad13, 3, 1);
    p->performanceState.cues[1].store (2.0);
    tick();
    ports->take();

    EXPECT_EQ (p->ledSentColour[0], controller::ledStateCode (controller::litColour, 40));
    p->performanceState.cueBank.store (1);
    tick();
    EXPECT_EQ (ports->take(), led (40, 95, 38, 127)); // 0xffbf4cff: cue 5 is empty
}

//==============================================================================
TEST_F (Controllers, FaderMessagesMoveTheMasterOutput)
{
    auto* master = p->parameters.getParameter ("masterOutput");
    struct Step
    {
        juce::MidiMessage message;
        bool used;
        float master;
    };
    const Step steps[] = {
        { juce::MidiMessage::controllerEvent (1, 0, 64), true, 64.0f / 127.0f },
        { juce::MidiMessage::controllerEvent (1, 32, 5), true, (5 + 128 * 64) / 16383.0f },
        { juce::MidiMessage::controllerEvent (1, 32, 90), true, (5 + 128 * 64) / 16383.0f }, // no high bits pending
        { juce::MidiMessage::controllerEvent (3, 7, 127), true, 1.0f },
        { juce::MidiMessage::controllerEvent (3, 11, 0), true, 0.0f },
        { juce::MidiMessage::controllerEvent (1, 1, 100), false, 0.0f },
        { juce::MidiMessage::pitchWheel (9, 16383), true, 1.0f },
        { juce::MidiMessage::pitchWheel (1, 8192), true, 8192.0f / 16383.0f },
        { juce::MidiMessage::noteOn (1, 90, (juce::uint8) 127), false, 8192.0f / 16383.0f },
        { juce::MidiMessage::noteOn (1, 95, (juce::uint8) 127), true, 8192.0f / 16383.0f }, // a button without action
        { juce::MidiMessage::aftertouchChange (1, 8, 127), false, 8192.0f / 16383.0f },
        { juce::MidiMessage::programChange (1, 3), false, 8192.0f / 16383.0f },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.message.getDescription().toStdString());
        EXPECT_EQ (p->handleDetectedFaderPortMessage (s.message), s.used);
        EXPECT_NEAR (master->getValue(), s.master, 2.0e-3f); // the parameter snaps to its step
    }
}

TEST_F (Controllers, FaderButtonsDriveTheDeck)
{
    DrumPattern pattern;
    pattern.seconds = 14.0;
    pattern.sampleRate = 44100.0;
    const auto song = writeDrumFile ("fader buttons", pattern);
    p->prepareToPlay (44100.0, 512);
    TransportPump pump (p->deck);
    ASSERT_TRUE (p->deck.loadSong (song));

    // Button 4 (note 92): one bar forward at the block's tempo.
    p->deck.song.transport.setPosition (10.0);
    p->currentTempo.store (120.0);
    EXPECT_TRUE (p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOn (1, 92, (juce::uint8) 100)));
    EXPECT_NEAR (p->deck.pendingSeek.load(), 12.0, 1.0e-9);

    // Near the end it stops at the song's length.
    p->deck.song.transport.setPosition (13.5);
    p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOn (1, 92, (juce::uint8) 100));
    EXPECT_NEAR (p->deck.pendingSeek.load(), p->deck.getLength(), 1.0e-9);

    // Button 6 plays, its release does nothing, button 3 stops and rewinds.
    p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOn (1, 94, (juce::uint8) 100));
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOff (1, 94));
    EXPECT_TRUE (p->deck.song.transport.isPlaying());
    p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOn (1, 91, (juce::uint8) 100));
    EXPECT_FALSE (p->deck.song.transport.isPlaying());

    // Shift (key 2) and the auto-loop (key 15) come as key pressure.
    p->handleDetectedFaderPortMessage (juce::MidiMessage::aftertouchChange (1, 2, 1));
    EXPECT_TRUE (p->engine.shiftHeld.load());
    p->handleDetectedFaderPortMessage (juce::MidiMessage::aftertouchChange (1, 2, 0));
    EXPECT_FALSE (p->engine.shiftHeld.load());
    p->handleDetectedFaderPortMessage (juce::MidiMessage::aftertouchChange (1, 15, 100));
    EXPECT_TRUE (p->engine.autoLoopActive.load());

    // Button 5 (note 93) stops everything, the loop included.
    p->handleDetectedFaderPortMessage (juce::MidiMessage::noteOn (1, 93, (juce::uint8) 100));
    EXPECT_FALSE (p->engine.autoLoopActive.load());
}

//==============================================================================
// The same detection against the system's MIDI (ALSA sequencer on Linux):
// a virtual port named like the fader controller stands in for it.
TEST (ControllerPorts, AVirtualFaderPortIsFoundAndGreeted)
{
    struct Collector : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            const juce::ScopedLock sl (lock);
            received.push_back (bytes (m));
        }
        juce::CriticalSection lock;
        Bytes received;
    } collector;

    // What the processor sees as an output is a port others write to.
    auto fader = juce::MidiInput::createNewDevice ("FaderPort Virtual", &collector);
    if (fader == nullptr)
        GTEST_SKIP() << "no MIDI sequencer on this machine (ALSA /dev/snd/seq)";
    fader->start();

    auto p = makeStandaloneProcessor();
    p->stopTimer();
    p->timerCallback();
    EXPECT_TRUE (p->controllerStatus.startsWith ("MOTOR READY") || p->controllerStatus == "FADER READY")
        << p->controllerStatus;
    ASSERT_TRUE (waitUntil ([&] {
        const juce::ScopedLock sl (collector.lock);
        return count (collector.received, hello) >= 1;
    }));
}
