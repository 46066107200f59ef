#pragma once

#include <juce_core/juce_core.h>

// Names of the keys of the saved state that carry an index, and the list of
// the keys that hold audio file paths. Shared by the state writer and reader
// and by the performance sets, which package and check those files.
namespace brimza::statekeys
{
// prefix + index in decimal: "cue3", "deckTag1".
inline juce::String indexed (const char* prefix, int index) { return juce::String (prefix) + juce::String (index); }

// "deckBankSample2_4": bank 2, slot 4.
inline juce::String bankSample (int bank, int slot) { return "deckBankSample" + juce::String (bank) + "_" + juce::String (slot); }

inline juce::String bankSampleMode (int bank, int slot)
{
    return "deckBankSampleMode" + juce::String (bank) + "_" + juce::String (slot);
}

// Every key that holds the path of an audio file, in the order a set packages
// and checks them: the song, the two tags, the twenty bank samples (bank by
// bank) and the five legacy one-bank sample keys.
inline juce::StringArray audioFileKeys()
{
    juce::StringArray keys { "deckSong", "deckTag0", "deckTag1" };
    for (int bank = 0; bank < 4; ++bank)
        for (int slot = 0; slot < 5; ++slot)
            keys.add (bankSample (bank, slot));
    for (int slot = 0; slot < 5; ++slot)
        keys.add (indexed ("deckSample", slot));
    return keys;
}
} // namespace brimza::statekeys
