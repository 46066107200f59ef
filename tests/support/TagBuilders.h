#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// Builders of the tag bytes that files carry, for tests that need exact,
// sometimes deliberately broken, tags.
namespace brimza::test
{
struct Id3Frame
{
    juce::String id; // four letters (three for version 2)
    juce::MemoryBlock payload;
};

// A whole ID3v2 tag of the given major version (2, 3 or 4): header with a
// synchsafe size, frames with plain (version 3), synchsafe (version 4) or
// 3-byte (version 2) sizes, then `padding` zero bytes.
juce::MemoryBlock id3Tag (int majorVersion, const std::vector<Id3Frame>& frames, int padding = 0);

// The payload of a text frame in the given ID3 encoding (0 Latin-1,
// 1 UTF-16 with byte order mark, 2 UTF-16 big-endian, 3 UTF-8).
juce::MemoryBlock id3Text (int encoding, const juce::String& text);

// Writes `prefix` followed by the whole of `source` into `target`.
bool writeWithPrefix (const juce::File& target, const juce::MemoryBlock& prefix, const juce::File& source);
} // namespace brimza::test
