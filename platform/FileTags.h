#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// What a song file says about itself beyond its audio. The framework's
// decoders on this platform expose almost none of it (no tags for MP3 and
// FLAC, a few fixed fields for Ogg), so the tags are read here from the file's
// own bytes: an ID3v2 tag at the start of the file, FLAC metadata blocks and
// the Vorbis comment header of Ogg Vorbis files.
namespace brimza::filetags
{
struct EmbeddedTags
{
    // Vorbis comments (FLAC and Ogg Vorbis), keys in upper case; the first
    // value of a repeated key is kept.
    juce::StringPairArray comments { true };

    // Encoded image bytes of the picture blocks with their picture type (3 is
    // the front cover); readEmbeddedTags puts front covers first and keeps
    // file order otherwise. Only filled when asked for.
    struct Picture
    {
        int type = 0;
        juce::MemoryBlock data;
    };
    std::vector<Picture> pictures;
};

// Reads the Vorbis comments (and, with `wantPictures`, the picture blocks) of
// a FLAC or Ogg Vorbis file, recognised by content. Other files, and every
// malformed part of a file, give nothing.
EmbeddedTags readEmbeddedTags (const juce::File& file, bool wantPictures);

// Parses a Vorbis comment block (vendor string, count, "KEY=value" entries,
// little-endian lengths) into `tags`. METADATA_BLOCK_PICTURE entries become
// pictures when `wantPictures` is set and are never stored as text.
void parseVorbisComments (const void* data, size_t size, EmbeddedTags& tags, bool wantPictures);

// The image bytes of a FLAC picture block; false when the block is malformed
// or only links to an image.
bool parsePictureBlock (const void* data, size_t size, juce::MemoryBlock& imageData, int& pictureType);

// Adds the tempo that the file carries to the reader's metadata, under the
// keys that the tempo detection looks up: the tempo tag the platform's tag
// reader finds (any format) as "BPM", then from the own readers an ID3v2 "TBPM" (or version 2
// "TBP") text frame as "TBPM" ("TBP"), a Vorbis comment "BPM" as "BPM" and
// "TEMPO" as "tempo", a WAV file's acid-chunk tempo as "tempo". Keys the
// reader already has are left alone.
void addTempoMetadata (juce::AudioFormatReader& reader, const juce::File& file);

// A reader for the file from `formats` with the file's tempo metadata added,
// or null when it cannot be opened; `whyNot` then says why in a sentence that
// names the file (see songformats::openSong).
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& whyNot);
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file);
} // namespace brimza::filetags
