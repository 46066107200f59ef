#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

namespace brimza
{
// An output port opened by the processor for controller feedback.
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual juce::String getIdentifier() const = 0;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

// An input port opened by the processor; it is started when opened and calls
// its callback on the system's MIDI thread until stopped.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual juce::String getIdentifier() const = 0;
    virtual void stop() = 0;
};

// The system's MIDI ports as the controller detection sees them. The
// processor uses the framework's devices; tests put ports of their own in.
class MidiPorts
{
public:
    virtual ~MidiPorts() = default;

    // False when the system has no MIDI sequencer to list ports from (no
    // /dev/snd/seq on Linux): listing would find nothing, and the system's
    // MIDI library prints an error for every try.
    virtual bool sequencerAvailable() { return true; }

    virtual juce::Array<juce::MidiDeviceInfo> getOutputs() = 0;
    virtual juce::Array<juce::MidiDeviceInfo> getInputs() = 0;

    // Null when the port cannot be opened.
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier, juce::MidiInputCallback* callback) = 0;

    // The framework's MIDI devices (ALSA on Linux, CoreMIDI on macOS).
    static std::unique_ptr<MidiPorts> createSystemPorts();
};
} // namespace brimza
