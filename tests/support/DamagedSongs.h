#pragma once

#include <juce_core/juce_core.h>

// Song files whose headers lie, made by hand (a few kilobytes each), and
// damage done to files the encoders made: for the tests of damaged songs and
// the benchmark of their loading.
namespace brimza::test
{
// Stereo 16-bit frames really in each hand-made file.
constexpr int heldFrames = 1000;

// A RIFF WAV whose data chunk declares `declaredDataBytes` and whose format
// chunk gives `rate`.
juce::MemoryBlock wav (juce::uint32 declaredDataBytes, juce::uint32 rate = 44100);

// An RF64 file whose ds64 chunk declares `declaredDataBytes` (64-bit).
juce::MemoryBlock rf64 (juce::int64 declaredDataBytes);

// An AIFF holding heldFrames frames whose COMM chunk declares `declaredFrames`.
juce::MemoryBlock aiff (juce::uint32 declaredFrames);

// A 172-byte AIFF whose comment chunk announces 65535 notes and holds none.
juce::MemoryBlock aiffWithManyNotes();

// Sets the granule position of the file's last Ogg page, keeping its CRC
// right; false when the bytes hold no whole page.
bool declareOnLastOggPage (juce::MemoryBlock& bytes, juce::int64 granule);

// Sets the total sample count of a FLAC file's stream information to its
// largest value (2^36 - 1); false when the bytes are no FLAC file.
bool declareMostFlacSamples (juce::MemoryBlock& bytes);
} // namespace brimza::test
