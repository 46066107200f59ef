#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza
{
// Ten effect buses of two insert slots each.
class FxBusRack
{
public:
    static constexpr int numBuses = 10;
    static constexpr int slotsPerBus = 2;

    FxBusRack();
    ~FxBusRack();
};
} // namespace brimza
