#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <ostream>
#include <vector>

namespace brimza::test
{
// One way of making a song file from a WAV source with the installed
// encoders (sox, flac, oggenc, opusenc, lame, ffmpeg).
struct SongEncoding
{
    const char* name;     // "mp3_vbr", ...: also a test-name suffix
    const char* fileName; // "song.mp3", ...: the extension picks the format
    // The command, with $in for the source WAV and $out for the new file;
    // empty for the source itself.
    std::vector<const char*> command;
};

// Every format a performer brings, each made the way common tools make it.
// AAC files are made without perceptual noise substitution: the decoder fills
// such bands from a random generator that runs on from wherever decoding
// started, so they never match sample for sample (only in energy) however
// exact the seek.
const std::vector<SongEncoding>& songEncodings();

// The encoding called `name`, or nullptr.
const SongEncoding* findSongEncoding (const juce::String& name);

// Makes `target` from `wav`; for an encoding without a command, copies it.
// Returns an empty string on success, else what went wrong (the command and
// its output).
juce::String makeSong (const SongEncoding& encoding, const juce::File& wav, const juce::File& target);

// Test names and failure messages show the encoding by its name.
void PrintTo (const SongEncoding& encoding, std::ostream* out);
} // namespace brimza::test
