#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace brimza
{
// The song deck of the standalone application.
class StandaloneDeck
{
public:
    StandaloneDeck();
    ~StandaloneDeck();

    juce::CriticalSection lock;
};
} // namespace brimza
