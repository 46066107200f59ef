#include "control/ControllerFeedback.h"

#include "control/MidiMapping.h"

#include <cmath>

namespace brimza::controller
{
bool isPadControllerName (const juce::String& portName)
{
    const auto name = portName.toLowerCase();
    return name.contains ("maschine") && name.contains ("mikro");
}

bool isFaderName (const juce::String& portName)
{
    const auto name = portName.toLowerCase();
    return name.contains ("faderport") || name.contains ("presonus fp") || name == "fp2" || name.startsWith ("fp2 ");
}

int chooseOutput (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    int pad = -1;
    for (int i = 0; i < outputs.size(); ++i)
    {
        const auto& name = outputs.getReference (i).name;
        if (pad < 0 && isPadControllerName (name))
            pad = i;
        if (isFaderName (name))
            return pad >= 0 ? pad : i;
    }
    return pad;
}

juce::StringArray wantedInputs (const juce::Array<juce::MidiDeviceInfo>& inputs, bool outputOpen)
{
    juce::StringArray wanted;
    for (const auto& input : inputs)
        if (isFaderName (input.name))
            wanted.add (input.identifier);

    if (wanted.isEmpty() && outputOpen)
        for (const auto& input : inputs)
            wanted.add (input.identifier);

    wanted.sort (false);
    return wanted;
}

juce::MidiMessage faderHello() { return juce::MidiMessage (0x91, 0x00, 0x64); }

std::array<juce::MidiMessage, 3> motorMessages (int position, int channel)
{
    const auto pos = juce::jlimit (0, 16383, position);
    return { juce::MidiMessage::pitchWheel (juce::jlimit (1, 16, channel), pos),
             juce::MidiMessage::controllerEvent (1, 0, pos >> 7),
             juce::MidiMessage::controllerEvent (1, 32, pos & 0x7f) };
}

int scaleTo7Bits (int channel8)
{
    // Default rounding mode: to the nearest, halves to even.
    return (int) std::nearbyint ((float) channel8 * 127.0f / 255.0f);
}

namespace
{
struct Rgb7
{
    int r, g, b;
};

Rgb7 toRgb7 (std::uint32_t argb)
{
    return { scaleTo7Bits ((int) ((argb >> 16) & 0xff)), scaleTo7Bits ((int) ((argb >> 8) & 0xff)),
             scaleTo7Bits ((int) (argb & 0xff)) };
}

juce::uint8 velocity (int v) { return (juce::uint8) juce::jlimit (0, 127, v); }
} // namespace

int ledStateCode (std::uint32_t argb, int note)
{
    const auto c = toRgb7 (argb);
    return (1 << 28) | c.b << 21 | c.g << 14 | c.r << 7 | juce::jlimit (0, 127, note);
}

std::array<juce::MidiMessage, 4> ledMessages (std::uint32_t argb, int note)
{
    const auto c = toRgb7 (argb);
    const auto n = juce::jlimit (0, 127, note);
    return { juce::MidiMessage::noteOn (2, n, velocity (c.r)), juce::MidiMessage::noteOn (3, n, velocity (c.g)),
             juce::MidiMessage::noteOn (4, n, velocity (c.b)), juce::MidiMessage::noteOn (1, n, velocity (127)) };
}

std::array<juce::MidiMessage, 4> ledOffMessages (int note)
{
    const auto n = juce::jlimit (0, 127, note);
    const auto off = (juce::uint8) 0;
    return { juce::MidiMessage::noteOn (2, n, off), juce::MidiMessage::noteOn (3, n, off),
             juce::MidiMessage::noteOn (4, n, off), juce::MidiMessage::noteOn (1, n, off) };
}

std::optional<std::uint32_t> ledColour (int target, const LedInputs& state)
{
    using namespace brimza::midi;
    const auto shown = [] (bool lit, std::uint32_t unlit) { return lit ? litColour : unlit; };

    if (target >= fx1Active && target <= fx4Active)
        return shown (state.fxActive[(size_t) (target - fx1Active)], 0xffff4058);
    if (target >= pad1 && target <= pad4)
        return 0xff21a9ff;
    if (target >= pad5 && target <= pad10)
        return shown (state.activeGesture == target - pad5, 0xff12d6cf);
    if (target == pad11)
        return shown (state.rollHeld, 0xffffad18);
    if (target == pad12)
        return shown (state.loopActive, 0xffffad18);
    if (target >= pad13 && target <= pad16)
    {
        // The cue the pad plays: cues 1..4 in bank A, 5..8 in bank B.
        const auto cue = (target - pad13) + 1 + 4 * state.cueBank;
        return shown (cue >= 0 && cue <= 8 && state.cues[(size_t) cue] >= 0.0, 0xffbf4cff);
    }
    if (target >= trigger1 && target <= trigger5)
        return shown (state.songModeSample == target - trigger1, 0xff38e8a0);
    if (target == rollToggle)
        return shown (state.rollHeld, 0xff21a9ff);
    if (target == loopToggle)
        return shown (state.loopActive, 0xff21a9ff);
    if (target == rollSize || target == loopSize || target == loopClear)
        return 0xff21a9ff;
    return std::nullopt;
}
} // namespace brimza::controller
