#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza
{
// The catalogue of installed VST3 effects.
class Vst3Inventory
{
public:
    Vst3Inventory();
    ~Vst3Inventory();
};
} // namespace brimza
