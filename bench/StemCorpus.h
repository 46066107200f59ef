#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza::bench
{
// Songs made of four known stems that add up exactly to the mix: drums from
// the hydrogen-data kits, a synthesised bass line and chords, and a voice
// spoken by espeak-ng. Each song's folder holds "mix.wav" and the true
// "vocals.wav", "drums.wav", "bass.wav" and "other.wav" (32-bit float).
//
// Three sets draw from disjoint seeds: "tuning" for working on the engine,
// "heldout" for the figures it never saw and "fresh" for a second check on
// new songs; the last two speak with voices the tuning set never uses. All
// use both kits, since Debian ships only two.
struct CorpusPlan
{
    juce::String set = "tuning"; // or "heldout", "fresh"
    int songs = 8;
    double seconds = 30.0;
    double sampleRate = 44100.0;
};

// Writes the songs into song folders "song01", "song02", ... of `folder`.
// False, with a message on the standard error stream, when a kit or espeak-ng
// is missing.
bool makeCorpus (const CorpusPlan& plan, const juce::File& folder);

// One song of the given seed and length into `folder`.
bool makeSong (const juce::String& set, int seed, double seconds, double sampleRate, const juce::File& folder);
} // namespace brimza::bench
