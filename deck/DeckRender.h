#pragma once

#include "deck/StandaloneDeck.h"

namespace brimza
{
// What one rendered deck block tells the effect engine: where the song is,
// the block's tempo, the quantise length in beats and where the beat grid
// starts.
struct DeckTiming
{
    double positionSeconds = 0.0;
    double bpm = 120.0;
    double quantizeBeats = 0.0;
    double gridOriginSeconds = 0.0;
};

// One audio block of the deck, on the audio thread. `buffer` holds the live
// input on entry and the deck's output on return: in deck mode the song (or
// its stems, or the vinyl scratch), in input mode the live input; bank samples
// and tags play on top in both. Records live input into the tag recording
// buffer first, takes the pending seek or trigger and the pitch, and returns
// the timing to publish. Allocates nothing and waits on no other thread.
DeckTiming renderDeckBlock (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, double blockTempo);

// Length in samples of the crossfade from the last scratch sample back into
// the song when the hand leaves the platter: about 3 ms, 48..384 samples.
int scratchDeclickLength (double sampleRate);

namespace deckrender
{
// The parts of renderDeckBlock that live in their own files.

// Writes every channel of the first n samples of `buffer` from the active
// scratch window, following the hand.
void renderScratch (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n);

// Crossfades the first samples of a freshly rendered block from the last
// scratch sample into the song.
void applyScratchDeclick (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n);
} // namespace deckrender
} // namespace brimza
