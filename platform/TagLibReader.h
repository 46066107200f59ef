#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The system's tag library (TagLib) as the platform's metadata reader: cover
// pictures and the tempo tag of every format it knows (ID3v2.2-2.4 with
// unsynchronisation and extended headers, ID3 chunks in WAV and AIFF, MP4
// covers, FLAC and Ogg pictures). The project's own readers in FileTags and
// Id3Tag stay as the fallback for what it does not find.
namespace brimza::platform::taglib
{
struct Picture
{
    int type = 0; // ID3/FLAC picture type: 3 is the front cover
    juce::MemoryBlock data;
};

// The file's embedded pictures that hold image bytes, front covers first and
// file order otherwise; linked and empty pictures are left out. MP4 covers
// carry no type and count as front covers. Empty when the library does not
// read the file.
std::vector<Picture> pictures (const juce::File& file);

// The tempo tag ("TBPM", MP4 "tmpo", Vorbis "BPM") as text, or empty.
juce::String tempo (const juce::File& file);
} // namespace brimza::platform::taglib
