// Tags inside audio files: ID3v2 (text and picture frames), FLAC and Ogg
// Vorbis comments and picture blocks, read from the file as a song load does
// and from memory.
#include "fuzz/FuzzSupport.h"
#include "deck/CoverArt.h"
#include "platform/FileTags.h"
#include "platform/Id3Tag.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using namespace brimza;
    const auto file = fuzz::writeInput (fuzz::home().getChildFile ("song.bin"), data, size);
    filetags::readEmbeddedTags (file, true);
    findCoverArt (file);

    id3::Tag tag;
    juce::MemoryInputStream in (data, size, false);
    if (id3::readTag (in, tag))
    {
        id3::forEachFrame (tag, [] (const id3::Frame& frame) {
            id3::decodeTextFrame (frame);
            return true;
        });
        juce::MemoryBlock picture;
        id3::findPictureFrame (tag, picture);
    }

    filetags::EmbeddedTags tags;
    filetags::parseVorbisComments (data, size, tags, true);
    juce::MemoryBlock image;
    int type = 0;
    filetags::parsePictureBlock (data, size, image, type);
    return 0;
}
