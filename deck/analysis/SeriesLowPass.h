#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace brimza
{
// One biquad twice in series (a steeper low pass), run over a block in one
// pass. The arithmetic is, sample for sample, that of two juce::IIRFilter
// objects with these coefficients run one after the other on each block,
// their tiny states snapped to zero after each block as theirs are, so the
// output is the same to the bit. Each filter on its own pass waits on its
// own feedback at every sample; in one pass the second filter's work
// overlaps the first's, which halves what the resampling to the analysis
// rate and the low end's level cost (together a tenth of the analysis).
class SeriesLowPass
{
public:
    explicit SeriesLowPass (const juce::IIRCoefficients& coefficients) noexcept
    {
        for (int i = 0; i < 5; ++i)
            c[i] = coefficients.coefficients[i];
    }

    void processSamples (float* samples, int count) noexcept
    {
        const float c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
        float a1 = first1, a2 = first2, b1 = second1, b2 = second2;
        for (int i = 0; i < count; ++i)
        {
            const float in = samples[i];
            const float mid = c0 * in + a1;
            a1 = c1 * in - c3 * mid + a2;
            a2 = c2 * in - c4 * mid;
            const float out = c0 * mid + b1;
            b1 = c1 * mid - c3 * out + b2;
            b2 = c2 * mid - c4 * out;
            samples[i] = out;
        }
        JUCE_SNAP_TO_ZERO (a1);
        JUCE_SNAP_TO_ZERO (a2);
        JUCE_SNAP_TO_ZERO (b1);
        JUCE_SNAP_TO_ZERO (b2);
        first1 = a1;
        first2 = a2;
        second1 = b1;
        second2 = b2;
    }

private:
    float c[5] {};
    float first1 = 0.0f, first2 = 0.0f, second1 = 0.0f, second2 = 0.0f;
};
} // namespace brimza
