#include "platform/FileIdentity.h"

#include <filesystem>
#include <system_error>

namespace brimza::files
{
bool sameFile (const juce::File& a, const juce::File& b)
{
    const auto pathA = a.getFullPathName();
    const auto pathB = b.getFullPathName();
    if (pathA.isEmpty() || pathB.isEmpty())
        return false;
    if (pathA == pathB)
        return true;

    // The file system decides: same device and inode on Linux, also on a
    // case-insensitive volume or through a symbolic link.
    std::error_code error;
    const bool equivalent = std::filesystem::equivalent (std::filesystem::path (pathA.toStdString()),
                                                         std::filesystem::path (pathB.toStdString()), error);
    return ! error && equivalent;
}
} // namespace brimza::files

