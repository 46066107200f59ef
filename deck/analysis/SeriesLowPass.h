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
        State state = start();
        for (int i = 0; i < count; ++i)
            samples[i] = step (state, samples[i]);
        finish (state);
    }

    // Two filters over the same input at once, `first` into `firstOut` and
    // `second` into `secondOut` (either may be the input itself): the same
    // outputs to the bit as each over its own pass, where each waits on its
    // own feedback at every sample; in one pass their work overlaps (the low
    // end's two low passes).
    static void processPair (SeriesLowPass& first, SeriesLowPass& second, const float* input, float* firstOut,
                             float* secondOut, int count) noexcept
    {
        State one = first.start(), two = second.start();
        for (int i = 0; i < count; ++i)
        {
            const float in = input[i];
            firstOut[i] = first.step (one, in);
            secondOut[i] = second.step (two, in);
        }
        first.finish (one);
        second.finish (two);
    }

private:
    struct State
    {
        float c0, c1, c2, c3, c4, a1, a2, b1, b2;
    };

    State start() const noexcept { return { c[0], c[1], c[2], c[3], c[4], first1, first2, second1, second2 }; }

    static float step (State& s, float in) noexcept
    {
        const float mid = s.c0 * in + s.a1;
        s.a1 = s.c1 * in - s.c3 * mid + s.a2;
        s.a2 = s.c2 * in - s.c4 * mid;
        const float out = s.c0 * mid + s.b1;
        s.b1 = s.c1 * mid - s.c3 * out + s.b2;
        s.b2 = s.c2 * mid - s.c4 * out;
        return out;
    }

    void finish (State& s) noexcept
    {
        JUCE_SNAP_TO_ZERO (s.a1);
        JUCE_SNAP_TO_ZERO (s.a2);
        JUCE_SNAP_TO_ZERO (s.b1);
        JUCE_SNAP_TO_ZERO (s.b2);
        first1 = s.a1;
        first2 = s.a2;
        second1 = s.b1;
        second2 = s.b2;
    }

    float c[5] {};
    float first1 = 0.0f, first2 = 0.0f, second1 = 0.0f, second2 = 0.0f;
};
} // namespace brimza
