#include "platform/StoredPaths.h"
#include "platform/Utf8Text.h"

#include <sys/stat.h>

namespace brimza::paths
{
juce::File fileFromStoredPath (const juce::String& path)
{
    if (path.isEmpty() || ! text::isWellFormed (path) || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace brimza::paths
