#pragma once

#include <juce_core/juce_core.h>

// The length of a compressed song as its bytes hold it. The framework's FLAC
// and Ogg Vorbis readers take their length from the header (FLAC's stream
// information, the last Ogg page's granule position, both cut to 32 bits);
// a damaged file can declare hours there. These read the stream from
// `origin` (the file's first byte) and put it back where it was.
namespace brimza::platform
{
// No codec the program reads codes more than this many samples per channel in
// one byte of a file (a FLAC frame of a constant signal holds up to 65535 in
// about ten bytes; a Vorbis or Opus silence packet a few thousand in one or
// two): a header that declares more than the file's bytes times this lies.
constexpr juce::int64 mostSamplesPerByte = 8192;

// The FLAC length `declared` by the framework's reader when the stream's bytes
// can hold it, else the samples per channel its frames decode to (libFLAC);
// -1 when the stream does not decode.
juce::int64 flacLength (juce::InputStream& in, juce::int64 origin, juce::int64 declared);

// The Ogg Vorbis stream's length from its granule positions (libvorbisfile,
// in 64 bits), or -1 when the bytes cannot hold it or the stream does not
// open: the caller then leaves the file to a decoder that counts its packets.
juce::int64 vorbisLength (juce::InputStream& in, juce::int64 origin, juce::int64 declared);
} // namespace brimza::platform
