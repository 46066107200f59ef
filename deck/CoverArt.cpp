#include "deck/CoverArt.h"

#include "platform/EmbeddedArtwork.h"
#include "platform/Id3Tag.h"
#include "platform/ImageDecoding.h"

namespace brimza
{
juce::Image findCoverArt (const juce::File& file)
{
    for (const auto& bytes : platform::embeddedArtwork (file))
    {
        if (bytes.isEmpty())
            continue;

        auto image = platform::decodeImage (bytes.getData(), bytes.getSize());
        if (image.isValid())
            return image;
    }

    id3::Tag tag;
    juce::MemoryBlock picture;
    if (id3::readTag (file, tag) && id3::findPictureFrame (tag, picture) && ! picture.isEmpty())
        return platform::decodeImage (picture.getData(), picture.getSize());

    return {};
}
} // namespace brimza
