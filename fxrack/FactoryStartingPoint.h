#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza
{
// The lower-case words that mark a factory program as fitting a rack bus,
// indexed by bus 0..9 (no range check).
const juce::StringArray& presetKeywordsForBus (int bus);

// Switches a framework-hosted insert to the factory program whose name best
// matches the bus's keywords and returns the slot's starting-point text.
// Message thread; bus 0..9 (no range check).
juce::String chooseFactoryStartingPoint (juce::AudioPluginInstance& plugin, int bus);
} // namespace brimza
