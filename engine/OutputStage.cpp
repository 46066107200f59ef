#include "engine/OutputStage.h"

#include <cmath>

namespace brimza::output
{
void normalisePeak (juce::AudioBuffer<float>& buffer, float ceiling)
{
    const int channels = buffer.getNumChannels(), n = buffer.getNumSamples();
    if (channels < 1 || n < 1 || buffer.hasBeenCleared())
        return;

    float peak = 0.0f;
    bool sawNaN = false;
    for (int ch = 0; ch < channels && ! sawNaN; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float a = std::abs (x[i]);
            if (std::isnan (a))
            {
                sawNaN = true;
                break;
            }
            peak = juce::jmax (peak, a);
        }
    }

    // A NaN peak skips the normalisation: the knee zeroes the bad samples and
    // keeps the rest of the block.
    if (! sawNaN && peak > ceiling)
        buffer.applyGain (ceiling / peak);
}

void softClip (juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels(), n = buffer.getNumSamples();
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            if (! std::isfinite (v))
            {
                x[i] = 0.0f;
                continue;
            }
            const float a = std::abs (v);
            if (a > 0.98f)
                x[i] = std::copysign (0.98f + 0.02f * std::tanh ((a - 0.98f) / 0.02f), v);
        }
    }
}
} // namespace brimza::output
