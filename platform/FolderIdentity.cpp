#include "platform/FolderIdentity.h"

#include <sys/stat.h>

namespace brimza::platform
{
std::optional<FolderIdentity> folderIdentity (const juce::File& folder)
{
    struct stat info {};
    if (folder.getFullPathName().isEmpty() || ::stat (folder.getFullPathName().toRawUTF8(), &info) != 0
        || ! S_ISDIR (info.st_mode))
        return std::nullopt;
    return FolderIdentity { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino };
}
} // namespace brimza::platform
