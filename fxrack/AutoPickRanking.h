#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza::autopick
{
// The lower-case keywords that a plug-in's name, descriptive name, category
// and maker are searched for when choosing effects for a bus (0..9, clamped).
const juce::StringArray& keywordsForBus (int bus);

// The plug-in's score for a bus: for every keyword found anywhere in its
// lower-case text, the keyword's length + 10 (each keyword counts once).
int scoreForBus (const juce::PluginDescription& description, int bus);

// True when the plug-in may never be chosen automatically: an instrument, a
// maker in `excludedMakers` (ignoring case), a WaveShell or a Waves plug-in.
bool isRuledOut (const juce::PluginDescription& description, const juce::StringArray& excludedMakers);

// The plug-ins that score above 0 for the bus and are not ruled out: best
// score first, equal scores by name ignoring case, then in list order.
juce::Array<juce::PluginDescription> rankForBus (const juce::Array<juce::PluginDescription>& plugins, int bus,
                                                 const juce::StringArray& excludedMakers);
} // namespace brimza::autopick
