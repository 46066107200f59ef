#include "fxrack/FxMakerExclusions.h"

#include "platform/DataFolders.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"

namespace brimza::makers
{
juce::String makerOf (const juce::PluginDescription& description)
{
    const auto maker = description.manufacturerName.trim();
    return maker.isEmpty() ? juce::String ("Unknown Manufacturer") : maker;
}

juce::StringArray distinctMakers (const juce::Array<juce::PluginDescription>& plugins)
{
    juce::StringArray makers;
    for (const auto& d : plugins)
    {
        const auto maker = makerOf (d);
        if (! makers.contains (maker, true))
            makers.add (maker);
    }
    makers.sort (true);
    return makers;
}

juce::File exclusionsFile()
{
    return folders::korvaneLibraryDirectory().getChildFile ("fx-manufacturer-exclusions.txt");
}

juce::StringArray loadExclusions (const juce::File& file)
{
    juce::StringArray lines;
    const auto reading = textfile::read (file, maxExclusionsFileBytes);
    if (reading.outcome == textfile::Outcome::missing)
        return {};
    if (! reading.wasRead() || ! textfile::splitLines (reading.text, maxMakerNameLength, lines))
    {
        // The next change of the list would replace the file: keep what is
        // there for a look instead.
        files::setAsideUnreadable (file, "is not a readable list of excluded effect makers ("
                                             + (reading.wasRead() ? "a line is too long" : reading.problem) + ")");
        return {};
    }

    juce::StringArray excluded;
    excluded.ensureStorageAllocated (lines.size());
    for (const auto& line : lines)
        if (const auto maker = line.trim(); maker.isNotEmpty())
            excluded.add (maker);
    return excluded;
}

bool saveExclusions (const juce::File& file, const juce::StringArray& excluded)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    return files::replaceWithText (file, excluded.joinIntoString ("\n"));
}

void toggleExclusion (juce::StringArray& excluded, const juce::String& maker)
{
    const auto index = excluded.indexOf (maker, true);
    if (index >= 0)
        excluded.remove (index);
    else
        excluded.add (maker);
}
} // namespace brimza::makers
