#pragma once

#include "support/ProcessorFixture.h"

namespace brimza::test
{
// The tree inside a state blob (invalid when it holds none) and back.
juce::ValueTree treeOfBlob (const juce::MemoryBlock& blob);
juce::MemoryBlock blobOfTree (const juce::ValueTree& tree);

// The processor's whole state as a blob.
juce::MemoryBlock stateOf (BrimzaPlugKORVANEAudioProcessor& processor);

// Audio for a deck in the test folder `folderName`: a synthesised drum-loop
// song and tag, and real drum one-shots copied from the installed drum kits.
struct DeckMaterial
{
    explicit DeckMaterial (const juce::String& folderName);

    juce::File folder;
    juce::File song;  // 8 s drum loop at 120 BPM
    juce::File tag;   // 4 s loop
    juce::File kick;  // one-shot WAV
    juce::File snare; // one-shot WAV
    juce::File clap;  // one-shot FLAC
};

// Loads `m` into the processor's deck the way a performer would, with every
// kind of state the deck saves: song, both tags with trims, samples in banks
// 0 and 2 with modes, bank 2 selected, quantise and input mode.
void fillDeck (BrimzaPlugKORVANEAudioProcessor& processor, const DeckMaterial& m);

// Sets a mode of slot `slot` in the active bank as the deck panel's button does.
void setActiveSlotMode (StandaloneDeck& deck, int slot, int mode);
} // namespace brimza::test
