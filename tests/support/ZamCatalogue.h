#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza::test
{
// Describes every effect of Debian's zam-plugins in /usr/lib/vst3 as the
// inventory's scan would, and saves them as the committed catalogue, so that
// an inventory (or processor) built afterwards offers them. Returns them.
juce::Array<juce::PluginDescription> writeZamCatalogue();

// Saves the descriptions as the committed catalogue.
void writeCatalogue (const juce::Array<juce::PluginDescription>& plugins);

// The description of the zam plug-in with this name; fails the test if none.
juce::PluginDescription zamPlugin (const juce::Array<juce::PluginDescription>& plugins, const juce::String& name);
} // namespace brimza::test
