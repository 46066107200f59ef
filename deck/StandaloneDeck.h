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

    // Tempo of the file behind `reader` in BPM, and through `beatOffset` the
    // seconds from its start to the first downbeat. Trusts the file's own
    // tempo tag when the audio agrees with it within 6 BPM (or when the audio
    // gives nothing), falls back to 120 BPM. Decodes up to 120 s on the
    // calling thread; never fails.
    static double detectBpm (juce::AudioFormatReader& reader, double* beatOffset);

    juce::CriticalSection lock;
};
} // namespace brimza
