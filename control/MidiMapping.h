#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace brimza::midi
{
// The 68 mappable targets, numbered in the order of `ids`.
enum Target : int
{
    masterOutput = 0,
    scene,
    deckTransport,
    deckPlay,
    deckStop,
    mainHold,
    shift,
    sceneNext,
    triggerBankNext,
    fx1Cycle, fx2Cycle, fx3Cycle, fx4Cycle,
    fx1Active, fx2Active, fx3Active, fx4Active,
    fx1X, fx2X, fx3X, fx4X,
    fx1Wet, fx2Wet, fx3Wet, fx4Wet,
    pad1, pad2, pad3, pad4, pad5, pad6, pad7, pad8,
    pad9, pad10, pad11, pad12, pad13, pad14, pad15, pad16,
    trigger1, trigger2, trigger3, trigger4, trigger5,
    rollToggle,
    rollSize,
    loopToggle,
    loopSize,
    loopClear,
    songLoad,
    load1, load2, load3, load4, load5,
    uiSkinChoose,
    uiSkinToggle,
    uiHotkeys,
    uiReadability,
    uiMidiLearn,
    uiMidiClear,
    uiKeyboardMap,
    uiMidiColourNext,
    uiMikroPreset,
    recordToggle,
    cueBankToggle,
    numTargets
};

extern const std::array<const char*, numTargets> ids;

juce::String targetLabel (Target target);

// Message type codes as stored in a mapping's source key.
enum MessageType : std::uint8_t
{
    typeOther = 0,
    typeNoteOn = 1,
    typeNoteOff = 2,
    typeController = 3,
    typePitchBend = 4,
    typeChannelPressure = 5,
    typePolyPressure = 6,
    typeProgramChange = 7,
    typeClock = 8,
    typeStart = 9,
    typeStop = 10,
    typeContinue = 11,
    typeSysex = 12
};

// Only these message types can drive a mapping (control changes up to 119).
bool isMappableSource (int type, int number);

std::uint32_t makeSourceKey (int type, int channel, int number);
std::uint32_t makeTargetWord (int target, int mode, int takeover);

// One incoming MIDI message as the map sees it: its type code, channel 0..15
// (0 for system messages), number (note or controller; 0 where the message
// has none) and value 0..1.
struct MidiEvent
{
    int type = typeOther;
    int channel = 0;
    int number = 0;
    float value = 0.0f;

    std::uint32_t sourceKey() const { return makeSourceKey (type, channel, number); }
};

// Describes raw message bytes; reads nothing beyond `size`.
MidiEvent describeMidiEvent (const juce::uint8* data, int size) noexcept;

// One slot of the map. Every field is atomic so the audio thread can read a
// slot while the message thread rewrites it.
struct MidiMapping
{
    std::atomic<std::uint32_t> sourceKey { 0 };
    std::atomic<std::int32_t> sourceHash { 0 };
    std::atomic<std::uint32_t> targetWord { 0 };
    std::atomic<float> minimum { 0.0f };
    std::atomic<float> maximum { 1.0f };
    std::atomic<bool> invert { false };
    std::atomic<bool> inUse { false };

    int type() const { return (int) (sourceKey.load() & 0xff); }
    int channel() const { return (int) ((sourceKey.load() >> 8) & 0xff); }
    int number() const { return (int) ((sourceKey.load() >> 16) & 0xffff); }
    int target() const { return (int) (targetWord.load() & 0xff); }
    int mode() const { return (int) ((targetWord.load() >> 8) & 0xff); }
    int takeover() const { return (int) ((targetWord.load() >> 16) & 0xff); }
};

class MidiMappingSet
{
public:
    static constexpr int numSlots = 128;

    MidiMappingSet() = default;

    // Marks every slot free; the other fields keep their values.
    void clear();

    // Adds a mapping under the set's invariants: one mapping per target, one
    // target per source key (subject to the source-hash rule). Takes the lowest
    // free slot; returns its index or -1 when none is free.
    int add (std::uint32_t sourceKey, std::int32_t sourceHash, int target, int mode, int takeover);

    // The value-tree form ("MIDI_MAPPINGS").
    juce::ValueTree toTree() const;
    void loadFromTree (const juce::ValueTree& tree);

    int numUsed() const;

    // The first used slot bound to `sourceKey` that responds to live input
    // (source hash 0); -1 when none does.
    int findLive (std::uint32_t sourceKey) const noexcept;

    std::array<MidiMapping, numSlots> slots;
};

// A MIDI map file (the global one or one chosen for import) larger than this
// is refused before it is read; a full map of every slot is far smaller.
constexpr juce::int64 maxMapFileBytes = 8 * 1024 * 1024;

juce::String mappingsToJson (const MidiMappingSet& set);
bool mappingsFromJson (const juce::String& text, MidiMappingSet& set);
} // namespace brimza::midi
