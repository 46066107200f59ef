#include "deck/CoverArt.h"

#include "platform/EmbeddedArtwork.h"
#include "platform/Id3Tag.h"
#include "platform/ImageDecoding.h"
#include "platform/TagLibReader.h"

namespace brimza
{
juce::Image findCoverArt (const juce::File& file)
{
    // The platform's tag reader first: front covers before other pictures,
    // the first that decodes wins.
    for (const auto& picture : platform::taglib::pictures (file))
    {
        auto image = platform::decodeImage (picture.data.getData(), picture.data.getSize());
        if (image.isValid())
            return image;
    }

    // The own readers, for what the library does not find.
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
