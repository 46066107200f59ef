#include "platform/FolderWalk.h"
#include "platform/Utf8Text.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>

namespace brimza::folders
{
namespace
{
using FolderIdentity = std::pair<dev_t, ino_t>;

// False once `visit` asked to stop.
bool walk (const juce::String& path, int depth, std::set<FolderIdentity>& entered,
           const std::function<bool (const juce::File&)>& visit)
{
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return true;
    if (! entered.insert ({ info.st_dev, info.st_ino }).second)
        return true;

    auto* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
        return true;

    bool keepGoing = true;
    while (keepGoing)
    {
        const auto* entry = ::readdir (dir);
        if (entry == nullptr)
            break;
        if (std::strcmp (entry->d_name, ".") == 0 || std::strcmp (entry->d_name, "..") == 0)
            continue;

        // A name that is not well-formed UTF-8 cannot be held by a
        // juce::File safely (see fileFromStoredPath).
        if (! text::isWellFormedUtf8 (entry->d_name, std::strlen (entry->d_name)))
            continue;
        const auto name = juce::String::fromUTF8 (entry->d_name);
        const auto child = path.endsWithChar ('/') ? path + name : path + "/" + name;
        struct stat childInfo {};
        if (::stat (child.toRawUTF8(), &childInfo) != 0)
            continue;
        if (S_ISREG (childInfo.st_mode))
            keepGoing = visit (juce::File (child));
        else if (S_ISDIR (childInfo.st_mode) && depth < maxWalkDepth)
            keepGoing = walk (child, depth + 1, entered, visit);
    }
    ::closedir (dir);
    return keepGoing;
}
} // namespace

void forEachFileUnder (const juce::File& folder, const std::function<bool (const juce::File&)>& visit)
{
    const auto root = folder.getFullPathName();
    if (root.isEmpty())
        return;
    std::set<FolderIdentity> entered;
    walk (root, 0, entered, visit);
}
} // namespace brimza::folders
