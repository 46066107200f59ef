#include "support/ZamCatalogue.h"

#include "platform/DataFolders.h"

#include <gtest/gtest.h>

namespace brimza::test
{
void writeCatalogue (const juce::Array<juce::PluginDescription>& plugins)
{
    juce::KnownPluginList list;
    for (const auto& d : plugins)
        list.addType (d);
    const auto file = folders::performanceDataDirectory().getChildFile ("Vst3Inventory.xml");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (list.createXml()->toString()));
}

juce::Array<juce::PluginDescription> writeZamCatalogue()
{
    juce::Array<juce::PluginDescription> plugins;
    juce::VST3PluginFormat format;
    const juce::File folder ("/usr/lib/vst3");
    for (const auto& bundle : folder.findChildFiles (juce::File::findDirectories, false, "Za*.vst3"))
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        for (auto* d : found)
            plugins.add (*d);
    }
    EXPECT_GE (plugins.size(), 10) << "zam-plugins must be installed in /usr/lib/vst3";
    writeCatalogue (plugins);
    return plugins;
}

juce::PluginDescription zamPlugin (const juce::Array<juce::PluginDescription>& plugins, const juce::String& name)
{
    for (const auto& d : plugins)
        if (d.name == name)
            return d;
    ADD_FAILURE() << "no zam plug-in named " << name;
    return {};
}
} // namespace brimza::test
