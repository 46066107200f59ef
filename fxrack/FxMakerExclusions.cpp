#include "fxrack/FxMakerExclusions.h"

#include "platform/DataFolders.h"
#include "platform/SafeFile.h"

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
    juce::StringArray excluded;
    if (! file.existsAsFile())
        return excluded;

    const auto text = file.loadFileAsString();

    // A line ends at "\r\n", "\n" or a lone "\r".
    auto p = text.getCharPointer();
    juce::String line;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '\r' || c == '\n')
        {
            excluded.add (line);
            line.clear();
            if (c == '\r' && *p == '\n')
                ++p;
        }
        else
        {
            line += c;
        }
    }
    excluded.add (line);

    excluded.trim();
    for (int i = excluded.size(); --i >= 0;)
        if (excluded[i].isEmpty())
            excluded.remove (i);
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
