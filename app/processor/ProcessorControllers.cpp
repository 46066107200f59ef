// The two hardware controllers the processor looks after by itself: an RGB
// pad controller whose LEDs show the mapped targets' state, and a motorised
// fader that follows and drives the master output. The timer (message thread)
// finds them, opens their ports and sends feedback; their messages come back
// through the dispatch (audio thread).
#include "app/processor/PluginProcessor.h"
#include "control/ControllerFeedback.h"

#include <cmath>
#include <cstdio>

namespace controller = brimza::controller;
using namespace brimza::midi;

void BrimzaPlugKORVANEAudioProcessor::updateControllers()
{
    publishMasterOutputFromControl();

    // Every 60th tick (about 2 s), or every tick while nothing is open;
    // without a MIDI sequencer only every sequencerRetryTicks.
    const int ticks = rescanCountdown++;
    const bool due = sequencerMissing ? ticks >= sequencerRetryTicks - 1 : (ticks > 58 || controllerOutput == nullptr);
    if (due)
    {
        rescanCountdown = 0;
        rescanControllers();
    }

    if (controllerOutput != nullptr)
    {
        sendMotorFeedback();
        sendLedFeedback();
    }
}

void BrimzaPlugKORVANEAudioProcessor::sendToController (const juce::MidiMessage& message)
{
    if (controllerOutput != nullptr)
        controllerOutput->sendMessageNow (message);
}

void BrimzaPlugKORVANEAudioProcessor::rescanControllers()
{
    if (midiPorts == nullptr)
        return;

    // No sequencer: nothing to list (said once, until one appears).
    const bool sequencer = midiPorts->sequencerAvailable();
    if (! sequencer && ! sequencerMissing)
    {
        std::fprintf (stderr, "BrimzaPlugKORVANE: no MIDI sequencer (/dev/snd/seq); controllers are looked for "
                              "again every %d s\n", (sequencerRetryTicks * 33 + 500) / 1000);
        std::fflush (stderr);
    }
    sequencerMissing = ! sequencer;

    const auto outputs = sequencer ? midiPorts->getOutputs() : juce::Array<juce::MidiDeviceInfo>();
    const int chosen = controller::chooseOutput (outputs);

    if (chosen >= 0)
    {
        const auto& info = outputs.getReference (chosen);
        if (controllerOutput == nullptr || controllerOutput->getIdentifier() != info.identifier)
        {
            controllerOutput.reset();
            controllerOutput = midiPorts->openOutput (info.identifier);
            outputIsPadController = info.name.toLowerCase().contains ("maschine");
            controllerOutputName = controllerOutput != nullptr ? info.name : juce::String();
            controllerStatus = controllerOutput == nullptr ? "MIDI OUT ERROR"
                               : outputIsPadController     ? "MIKRO RGB READY"
                                                           : "MOTOR READY";
            lastMotorPosition = -1;
            lastFaderInput.store (-1);
            ledSentColour.fill (-1);
            ledLitNote.fill (-1);
            if (controllerOutput != nullptr && ! outputIsPadController)
                sendToController (controller::faderHello());
            motorResendNeeded.store (true);
        }
    }
    else
    {
        if (controllerOutput != nullptr)
        {
            ledSentColour.fill (-1);
            ledLitNote.fill (-1);
        }
        controllerOutput.reset();
        outputIsPadController = false;
        controllerOutputName = {};
        controllerStatus = "MOTOR SEARCH";
    }

    if (isStandaloneApplication())
        rescanControllerInputs();
}

void BrimzaPlugKORVANEAudioProcessor::rescanControllerInputs()
{
    const auto closeInputs = [this] {
        for (auto& input : midiInputs)
            input->stop();
        midiInputs.clear();
        openInputNames.clear();
    };

    // The pad controller's pads reach the processor through the host's MIDI.
    if (controllerOutput != nullptr && outputIsPadController)
    {
        closeInputs();
        return;
    }

    const auto ports = sequencerMissing ? juce::Array<juce::MidiDeviceInfo>() : midiPorts->getInputs();
    const auto wanted = controller::wantedInputs (ports, controllerOutput != nullptr);
    if (wanted == openInputNames && ! midiInputs.empty())
        return;

    closeInputs();
    for (const auto& identifier : wanted)
    {
        if (auto input = midiPorts->openInput (identifier, this))
        {
            midiInputs.push_back (std::move (input));
            openInputNames.add (identifier);
        }
    }
    openInputNames.sort (false);

    if (controllerOutput != nullptr)
    {
        controllerStatus = midiInputs.empty() ? "MOTOR READY / INPUT ERROR" : "FADER READY";
        if (! midiInputs.empty())
            sendToController (controller::faderHello());
    }
}

void BrimzaPlugKORVANEAudioProcessor::sendMotorFeedback()
{
    if (masterOutputParameter == nullptr)
        return;

    const auto normalised = juce::jlimit (0.0f, 1.0f, masterOutputParameter->getValue());
    const int position = juce::jlimit (0, 16383, (int) std::nearbyint (normalised * 16383.0f));

    const bool refresh = motorResendNeeded.exchange (false);
    if (! refresh && position == lastMotorPosition)
        return;

    // The pitch bend goes out on the channel the master fader is mapped from.
    int channel = 0;
    for (const auto& slot : midiMappings.slots)
    {
        if (slot.inUse.load() && slot.type() == typePitchBend && slot.target() == masterOutput)
        {
            channel = juce::jlimit (0, 15, slot.channel());
            break;
        }
    }

    for (const auto& message : controller::motorMessages (position, channel + 1))
        sendToController (message);
    lastMotorPosition = position;
}

void BrimzaPlugKORVANEAudioProcessor::sendLedFeedback()
{
    controller::LedInputs state;
    for (size_t i = 0; i < state.fxActive.size(); ++i)
        state.fxActive[i] = performanceState.fxActive[i].load();
    state.activeGesture = engine.activeGesture.load();
    state.rollHeld = engine.rollHeld.load();
    state.loopActive = engine.autoLoopActive.load();
    for (size_t i = 0; i < state.cues.size(); ++i)
        state.cues[i] = performanceState.cues[i].load();
    state.cueBank = performanceState.cueBank.load();
    state.songModeSample = heldSampleSlot.load();

    const auto turnOff = [this] (int note)
    {
        for (const auto& message : controller::ledOffMessages (note))
            sendToController (message);
    };

    for (size_t i = 0; i < midiMappings.slots.size(); ++i)
    {
        // The audio thread may rewrite a slot while learning: read each packed
        // field once.
        const auto& slot = midiMappings.slots[i];
        const auto key = slot.sourceKey.load();
        const auto target = (int) (slot.targetWord.load() & 0xff);
        if (! slot.inUse.load() || (key & 0xff) != typeNoteOn)
        {
            if (ledLitNote[i] >= 0)
                turnOff (ledLitNote[i]);
            ledLitNote[i] = -1;
            ledSentColour[i] = -1;
            continue;
        }

        const auto colour = controller::ledColour (target, state);
        if (! colour.has_value())
        {
            // Learned again for a target without a light: the light of the
            // old target must not stay on.
            if (ledLitNote[i] >= 0)
                turnOff (ledLitNote[i]);
            ledLitNote[i] = -1;
            ledSentColour[i] = -1;
            continue;
        }

        const int note = juce::jmin ((int) (key >> 16), 127);
        if (ledLitNote[i] >= 0 && ledLitNote[i] != note)
            turnOff (ledLitNote[i]);

        const int code = controller::ledStateCode (*colour, note);
        if (code == ledSentColour[i])
            continue;

        for (const auto& message : controller::ledMessages (*colour, note))
            sendToController (message);
        ledSentColour[i] = code;
        ledLitNote[i] = note;
    }
}

void BrimzaPlugKORVANEAudioProcessor::clearControllerLedFeedback()
{
    if (controllerOutput != nullptr)
    {
        for (auto note : ledLitNote)
        {
            if (note < 0)
                continue;
            for (const auto& message : controller::ledOffMessages (note))
                sendToController (message);
        }
    }
    ledSentColour.fill (-1);
    ledLitNote.fill (-1);
}

bool BrimzaPlugKORVANEAudioProcessor::handleDetectedFaderPortMessage (const juce::MidiMessage& message)
{
    if (message.isController())
    {
        const int value = message.getControllerValue();
        switch (message.getControllerNumber())
        {
            case 0:
                lastFaderInput.store (value);
                setMasterOutputFromControl (juce::jmin (value / 127.0f, 1.0f));
                return true;
            case 7:
            case 11:
                setMasterOutputFromControl (juce::jmin (value / 127.0f, 1.0f));
                return true;
            case 32:
                // The low 7 bits of a 14-bit position whose high bits came first.
                if (const int msb = lastFaderInput.exchange (-1); msb >= 0)
                    setMasterOutputFromControl (juce::jlimit (0.0f, 1.0f, (float) (value + 128 * msb) / 16383.0f));
                return true;
            default:
                return false;
        }
    }

    if (message.isPitchWheel())
    {
        setMasterOutputFromControl (juce::jmin ((float) message.getPitchWheelValue() / 16383.0f, 1.0f));
        return true;
    }

    if (message.isAftertouch())
    {
        const int button = message.getNoteNumber();
        if ((button < 2 || button > 7) && button != 15)
            return false;
        fireFaderButton (button, message.getAfterTouchValue() != 0);
        return true;
    }

    if ((message.isNoteOn (true) || message.isNoteOff (true)) && message.getNoteNumber() >= 91 && message.getNoteNumber() <= 95)
    {
        fireFaderButton (message.getNoteNumber() - 88, message.isNoteOn (false));
        return true;
    }

    return false;
}

void BrimzaPlugKORVANEAudioProcessor::fireFaderButton (int button, bool pressed)
{
    const bool standalone = isStandaloneApplication();
    const bool songLoaded = standalone && deck.song.readerSource != nullptr;

    switch (button)
    {
        case 2:
            engine.shiftHeld.store (pressed);
            break;
        case 3:
            if (pressed && songLoaded)
                deck.stopSongAndRewind();
            break;
        case 4:
            if (pressed && songLoaded)
            {
                // One bar forward at the block's tempo.
                const auto bar = 4.0 * 60.0 / juce::jmax (currentTempo.load(), 1.0);
                deck.seekTo (juce::jmin (deck.getPosition() + bar, deck.getLength()));
            }
            break;
        case 5:
            if (pressed)
            {
                if (standalone)
                    deck.stop();
                engine.stopPerformancePlayback();
            }
            break;
        case 6:
            if (pressed && songLoaded)
                deck.togglePlay();
            break;
        default: // 7 has no action; 15 starts or ends the auto-loop
            if (button == 15 && pressed)
                engine.triggerAutoLoop (0);
            break;
    }
}
