#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <cstdint>
#include <optional>

// The rules by which the processor recognises its two hardware controllers
// (an RGB pad controller and a motorised fader) and the messages it sends
// them. No state and no device access: the processor's timer keeps the state
// and owns the ports.
namespace brimza::controller
{
// Port names compared in lower case.
bool isPadControllerName (const juce::String& portName);
bool isFaderName (const juce::String& portName);

// Index into `outputs` of the output to open: the first pad controller, else
// the first fader; the listing stops at the first fader, so a pad controller
// listed after it is not seen. -1 when neither is there.
int chooseOutput (const juce::Array<juce::MidiDeviceInfo>& outputs);

// Identifiers of the inputs to open next to a fader output: those with a
// fader name, or every input when none has one and an output is open.
// Sorted, for comparison with the open ones.
juce::StringArray wantedInputs (const juce::Array<juce::MidiDeviceInfo>& inputs, bool outputOpen);

// The greeting sent to a fader output when it opens and when its inputs open.
juce::MidiMessage faderHello();

// The three motor messages for fader position 0..16383: pitch bend on
// `channel` (1..16), then controllers 0 (high 7 bits) and 32 (low 7 bits) on
// channel 1.
std::array<juce::MidiMessage, 3> motorMessages (int position, int channel);

// A 0..255 colour channel scaled to 0..127, to the nearest (halves to even).
int scaleTo7Bits (int channel8);

// What an LED shows, to tell whether it must be sent again:
// (1 << 28) | b7 << 21 | g7 << 14 | r7 << 7 | note.
int ledStateCode (std::uint32_t argb, int note);

// The RGB controller takes a colour as velocities on channels 2, 3 and 4 for
// the pad's note, then a full-velocity note on channel 1.
std::array<juce::MidiMessage, 4> ledMessages (std::uint32_t argb, int note);

// Turns the pad's LED off: velocity 0 on every channel `ledMessages` lights it
// on. A controller that takes the colour on channels 2-4 keeps a light that is
// cleared on channel 1 only.
std::array<juce::MidiMessage, 4> ledOffMessages (int note);

// The live state the LEDs show.
struct LedInputs
{
    std::array<bool, 4> fxActive {};
    int activeGesture = -1;
    bool rollHeld = false;
    bool loopActive = false;
    std::array<double, 9> cues { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    int cueBank = 0;
    int songModeSample = -1;
};

constexpr std::uint32_t litColour = 0xff00f060;

// The colour of the LED of a note mapped to target 0..67, or nothing when the
// target has no LED.
std::optional<std::uint32_t> ledColour (int target, const LedInputs& state);
} // namespace brimza::controller
