// Finding the audio file a saved state or a performance set refers to, also
// after the file, or the set with its assets folder, was moved.
#include "app/processor/PluginProcessor.h"
#include "platform/FolderWalk.h"
#include "platform/StoredPaths.h"
#include "platform/Utf8Text.h"

namespace
{
// Only regular files: a stored path may name a device or a pipe, and reading
// one of those never ends or blocks.
bool isUsable (const juce::File& file) { return brimza::paths::isRegularFile (file); }

// A folder named by a stored path, or an empty file when the path is not an
// absolute one (a relative path would depend on the working folder).
juce::File folderAt (const juce::String& path)
{
    return brimza::paths::fileFromStoredPath (path);
}

// The first file anywhere under `folder` named `fileName`, preferring the
// exact name and else taking one that differs only in letter case (a set
// made on a system that ignores case). The name is compared as text, never
// as a pattern: "Take?.wav" finds only "Take?.wav". Each folder is entered
// once, however links lead back to it.
juce::File locateAssetByName (const juce::String& fileName, const juce::File& folder)
{
    if (fileName.isEmpty() || ! folder.isDirectory())
        return {};

    juce::File exactMatch;
    juce::File otherCase;
    brimza::folders::forEachFileUnder (folder, [&] (const juce::File& file) {
        const auto name = file.getFileName();
        if (name == fileName)
        {
            exactMatch = file;
            return false;
        }
        if (otherCase == juce::File() && name.equalsIgnoreCase (fileName))
            otherCase = file;
        return true;
    });
    return exactMatch != juce::File() ? exactMatch : otherCase;
}
} // namespace

juce::File BrimzaPlugKORVANEAudioProcessor::resolveSetAsset (const juce::String& storedPath,
                                                             const juce::String& assetsFolderPath) const
{
    // Malformed text never reaches the framework's path handling (see
    // fileFromStoredPath): it names no file we could have saved.
    if (storedPath.isEmpty() || ! brimza::text::isWellFormed (storedPath))
        return {};

    const bool absolute = juce::File::isAbsolutePath (storedPath);
    if (absolute && isUsable (juce::File (storedPath)))
        return juce::File (storedPath);

    // A URL's name is searched for as the file has it, without the URL's
    // escapes ("My%20Song.wav" is looked for as "My Song.wav").
    juce::File parsed;
    if (storedPath.startsWithIgnoreCase ("file://"))
    {
        parsed = juce::URL ("file://" + storedPath.substring (7)).getLocalFile();
        if (isUsable (parsed))
            return parsed;
    }
    else
    {
        parsed = absolute ? juce::File (storedPath) : juce::File ("/").getChildFile (storedPath);
    }

    const auto name = parsed.getFileName();
    if (name.isEmpty())
        return {};

    const auto assetsFolder = folderAt (assetsFolderPath);
    if (assetsFolder.isDirectory())
    {
        const auto direct = assetsFolder.getChildFile (name);
        if (isUsable (direct))
            return direct;
        if (const auto found = locateAssetByName (name, assetsFolder); isUsable (found))
            return found;
    }

    const auto data = getPerformanceDataDirectory();
    for (auto* folderName : { "Imported Audio", "Recorded Tags" })
    {
        const auto folder = data.getChildFile (folderName);
        const auto direct = folder.getChildFile (name);
        if (isUsable (direct))
            return direct;
        if (const auto found = locateAssetByName (name, folder); isUsable (found))
            return found;
    }

    if (const auto found = locateAssetByName (name, data.getChildFile ("Performance Sets")); isUsable (found))
        return found;

    // The folder that holds the set file.
    if (assetsFolder != juce::File() && assetsFolder.getParentDirectory().isDirectory())
        if (const auto found = locateAssetByName (name, assetsFolder.getParentDirectory()); isUsable (found))
            return found;

    if (const auto found = locateAssetByName (name, data); isUsable (found))
        return found;

    return {};
}
