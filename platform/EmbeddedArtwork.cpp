#include "platform/EmbeddedArtwork.h"

#include "platform/FileTags.h"

namespace brimza::platform
{
std::vector<juce::MemoryBlock> embeddedArtwork (const juce::File& file)
{
    auto tags = filetags::readEmbeddedTags (file, true);

    std::vector<juce::MemoryBlock> images;
    images.reserve (tags.pictures.size());
    for (auto& picture : tags.pictures)
        images.push_back (std::move (picture.data));
    return images;
}
} // namespace brimza::platform
