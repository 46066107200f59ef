#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace brimza::platform
{
// The encoded images a song file carries in its own picture metadata, in the
// order to try them (front covers first): the picture blocks of FLAC files and
// the METADATA_BLOCK_PICTURE comments of Ogg Vorbis files. Empty for other
// files and for anything malformed; nothing is decoded here.
std::vector<juce::MemoryBlock> embeddedArtwork (const juce::File& file);
} // namespace brimza::platform
