// MIDI dispatch: what each incoming message does, on the audio thread at the
// start of every block. Nothing here allocates, locks or waits: the map is
// read through its atomics, the actions only store atomics or queue work, and
// work for the message thread goes through the mailboxes and the deferred
// call queue.
#include "app/processor/PluginProcessor.h"

#include <cmath>

using namespace brimza::midi;

namespace
{
// Learning waits this long after a control was clicked, so that a control
// still moving from an earlier gesture is not learned at once.
constexpr juce::int64 learnSettleMs = 120;

bool canLearn (int target, const MidiEvent& event)
{
    switch (event.type)
    {
        case typePitchBend:
        case typeChannelPressure:
        case typePolyPressure:
            return true;
        case typeNoteOn:
            // Continuous targets need a continuous control.
            return target != masterOutput && ! (target >= fx1X && target <= fx4Wet);
        case typeController:
            return event.number < 120;
        default:
            return false;
    }
}

// Messages from the processor's own inputs that belong to the fader
// controller before any mapping.
bool isFaderMessage (const MidiEvent& event)
{
    return event.type == typePitchBend
           || (event.type == typeController
               && (event.number == 0 || event.number == 7 || event.number == 11 || event.number == 32));
}

} // namespace

void BrimzaPlugKORVANEAudioProcessor::handleMidi (const juce::MidiBuffer& messages, bool fromDevice)
{
    midiDeckTransportAsked = -1;
    for (const auto metadata : messages)
    {
        const auto event = describeMidiEvent (metadata.data, metadata.numBytes);
        const int offset = juce::jmax (metadata.samplePosition, 0);

        if (learnTarget.load() >= 0 && captureLearnedMessage (event))
            continue;

        int slot = midiMappings.findLive (event.sourceKey());
        if (slot < 0 && event.type == typeNoteOff)
            slot = midiMappings.findLive (makeSourceKey (typeNoteOn, event.channel, event.number));

        if (fromDevice)
        {
            // Channel messages fit the message's own storage: no allocation.
            const bool channelMessage = metadata.numBytes <= 3;
            if (isFaderMessage (event))
            {
                if (channelMessage && handleDetectedFaderPortMessage (metadata.getMessage()))
                    continue;
            }
            else if (slot < 0)
            {
                if (channelMessage)
                    handleDetectedFaderPortMessage (metadata.getMessage());
                continue;
            }
        }

        if (slot >= 0)
            performMapping (slot, event, offset);
    }
}

bool BrimzaPlugKORVANEAudioProcessor::captureLearnedMessage (const MidiEvent& event)
{
    const int target = learnTarget.load();
    if (target < 0 || target >= numTargets || ! canLearn (target, event))
        return false;
    if ((juce::int64) millisecondClock() - learnStartTime.load() < learnSettleMs)
        return false;

    const auto key = event.sourceKey();
    if (midiMappings.add (key, 0, target, event.type == typeNoteOn ? 3 : 0, 1) < 0)
        return false; // the map is full: keep waiting

    lastLearnedSource.store (key);
    learnTarget.store (-1);
    learnAwaitingTarget.store (learnMode.load());
    motorResendNeeded.store (true);
    requestAsyncUpdate();
    return true;
}

void BrimzaPlugKORVANEAudioProcessor::performMapping (int slot, const MidiEvent& event, int sampleOffset)
{
    auto& mapping = midiMappings.slots[(size_t) slot];
    const auto word = mapping.targetWord.load();
    const int target = (int) (word & 0xff);
    const int mode = (int) ((word >> 8) & 0xff);

    const float v = juce::jmin (event.value, 1.0f);
    const float u = mapping.invert.load() ? 1.0f - v : v;
    const float low = mapping.minimum.load();
    const float f = low + (mapping.maximum.load() - low) * u;

    // A note is pressed at any velocity (a pad controller's soft hits are
    // presses too); other messages press above the middle of their range.
    const bool pressed = event.type == typeNoteOn || (event.type != typeNoteOff && f >= 0.5f);
    const bool wasPressed = std::exchange (midiControlState[(size_t) slot], (juce::uint8) (pressed ? 1 : 0)) != 0;
    // A control change acts on every crossing of the middle, so a switch that
    // alternates 127 and 0 acts on each change; other messages on the press.
    const bool trigger = event.type == typeController ? pressed != wasPressed : pressed && ! wasPressed;

    const bool standalone = isStandaloneApplication();
    const bool songLoaded = standalone && deck.song.readerSource != nullptr;
    auto& state = performanceState;

    if (target >= fx1Cycle && target <= fx4Cycle)
    {
        if (trigger)
        {
            auto& preset = state.fxPreset[(size_t) (target - fx1Cycle)];
            const int p = juce::jlimit (0, 5, preset.load());
            preset.store (p == 5 ? 0 : p + 1);
        }
        return;
    }

    if (target >= fx1Active && target <= fx4Active)
    {
        auto& active = state.fxActive[(size_t) (target - fx1Active)];
        if (mode == 1)
            active.store (pressed);
        else if (trigger)
            active.store (! active.load());
        return;
    }

    if (target >= fx1X && target <= fx4Wet)
    {
        const bool isX = target <= fx4X;
        const auto fx = (size_t) (target - (isX ? fx1X : fx1Wet));
        (isX ? midiXValues : midiWetValues)[fx] = f;
        engine.fxX[fx].store (juce::jlimit (0.0f, 1.0f, midiXValues[fx]));
        engine.fxY[fx].store (juce::jlimit (0.0f, 1.0f, midiWetValues[fx]));
        engine.fxZ[fx].store (0.5f);
        return;
    }

    if (target >= pad1 && target <= pad16)
    {
        const int pad = target - pad1;
        if (pad == 10 || mode == 1)
            triggerPad (pad, pressed, f, sampleOffset);
        else if (trigger)
            triggerPad (pad, true, f, sampleOffset);
        return;
    }

    if (target >= trigger1 && target <= trigger5)
    {
        const int sampleSlot = target - trigger1;
        if (mode == 1)
            triggerStandaloneSample (sampleSlot, pressed);
        else if (pressed && ! wasPressed)
            triggerStandaloneSample (sampleSlot, true);
        return;
    }

    if (target >= load1 && target <= load5)
    {
        if (trigger && standalone)
        {
            deckChooserRequest.store (target - load1);
            requestAsyncUpdate();
        }
        return;
    }

    if (target >= uiSkinChoose && target <= recordToggle)
    {
        if (trigger)
        {
            uiActionRequest.store (target);
            requestAsyncUpdate();
        }
        return;
    }

    switch (target)
    {
        case masterOutput:
            setMasterOutputFromControl (f);
            break;
        case scene:
            state.setScene ((int) std::nearbyint (f * 3.0f));
            break;
        case deckTransport:
            // The deck follows a latching control, and plays while a
            // momentary one is held. It starts only on the press itself: a
            // start asked for moments ago may still be queued, so the
            // transport would read stopped and a second start stop it again.
            // What this block already asked for counts before the transport,
            // which may not have carried it out yet.
            if (songLoaded)
            {
                const bool playing = midiDeckTransportAsked >= 0 ? midiDeckTransportAsked == 1
                                                                 : deck.song.transport.isPlaying();
                if (playing)
                {
                    if (! pressed)
                    {
                        deck.stop();
                        midiDeckTransportAsked = 0;
                    }
                }
                else if (pressed && ! wasPressed)
                {
                    deck.togglePlay();
                    midiDeckTransportAsked = 1;
                }
            }
            break;
        case deckPlay:
            if (trigger && songLoaded && ! deck.song.transport.isPlaying())
                deck.togglePlay();
            break;
        case deckStop:
            if (trigger && standalone)
            {
                deck.stop();
                engine.stopPerformancePlayback();
            }
            break;
        case mainHold:
            if (trigger)
                state.holdMode.store (state.holdMode.load() != 0 ? 0 : 1);
            break;
        case shift:
            engine.shiftHeld.store (pressed);
            break;
        case sceneNext:
            if (trigger)
                state.stepScene (1);
            break;
        case triggerBankNext:
            if (trigger && standalone)
                deck.setSampleBank ((juce::jlimit (0, 3, deck.activeBank.load()) + 1) % 4);
            break;
        case rollToggle:
            if (engine.shiftHeld.load())
            {
                if (trigger)
                    engine.cycleRollDivision();
            }
            else
            {
                engine.setRollHeld (pressed, f);
            }
            break;
        case rollSize:
            if (trigger)
                engine.cycleRollDivision();
            break;
        case loopToggle:
            if (trigger)
                engine.triggerAutoLoop (sampleOffset);
            break;
        case loopSize:
            if (trigger)
                engine.cycleLoopDivision();
            break;
        case loopClear:
            if (trigger)
                engine.clearAutoLoop();
            break;
        case songLoad:
            if (trigger && standalone)
            {
                deckChooserRequest.store (-2);
                requestAsyncUpdate();
            }
            break;
        case cueBankToggle:
            if (trigger)
                state.cueBank.store (1 - state.cueBank.load());
            break;
        default:
            break;
    }
}

void BrimzaPlugKORVANEAudioProcessor::setMasterOutputFromControl (float normalised)
{
    if (masterOutputParameter == nullptr)
        return;

    // A plain set: the parameter's listeners may allocate and lock, so the
    // timer tells them later. The engine reads the raw value, which changes
    // here so that this very block is heard at the new level.
    masterOutputParameter->setValue (juce::jlimit (0.0f, 1.0f, normalised));
    if (masterOutputValue != nullptr)
        masterOutputValue->store (masterOutputParameter->convertFrom0to1 (masterOutputParameter->getValue()));
    masterOutputMovedByControl.store (true);
}

void BrimzaPlugKORVANEAudioProcessor::publishMasterOutputFromControl()
{
    if (! masterOutputMovedByControl.exchange (false) || masterOutputParameter == nullptr)
        return;

    const auto value = masterOutputParameter->getValue();
    // The tree is what the saved state holds; its adapter already has the value.
    auto stored = parameters.state.getChildWithProperty ("id", masterOutputParameter->getParameterID());
    if (stored.isValid())
        stored.setProperty ("value", masterOutputParameter->convertFrom0to1 (value), nullptr);
    masterOutputParameter->sendValueChangedMessageToListeners (value);
}

void BrimzaPlugKORVANEAudioProcessor::requestAsyncUpdate()
{
    // Posting a message locks and may allocate: from the audio thread the
    // request waits in the deferred call queue for the timer, once.
    if (asyncUpdateQueued.exchange (true))
        return;
    const bool queued = callOnMessageThread ([] (BrimzaPlugKORVANEAudioProcessor& p, int, int) {
        p.asyncUpdateQueued.store (false);
        p.triggerAsyncUpdate();
    });
    if (! queued)
        asyncUpdateQueued.store (false);
}
