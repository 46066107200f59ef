#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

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

    // Three filters in one pass: `first` over `samples` in place (the
    // resampling's low pass), `second` and `third` over `input` into
    // `secondOut` and `thirdOut` (the low end's). `second` and `third` end
    // the pass as their own processSamples would; `first` snaps its state
    // only where `endsFirstsBlock` (it runs over its longer block in several
    // such passes). With SSE each filter is a lane of the same vector
    // operations, in the order one filter's take, and each lane rounds as
    // the single float operation does, so each output is the same to the
    // bit; the three feedbacks, each waiting on its own sums at every
    // sample, then overlap (three filters' states and coefficients side by
    // side in plain registers would spill out of them).
    static void processTrio (SeriesLowPass& first, float* samples, SeriesLowPass& second, SeriesLowPass& third,
                             const float* input, float* secondOut, float* thirdOut, int count, bool endsFirstsBlock) noexcept
    {
#if defined(__SSE2__)
        const auto lanes = [&] (const float SeriesLowPass::*member) {
            return _mm_setr_ps (first.*member, second.*member, third.*member, 0.0f);
        };
        const auto coefficient = [&] (int k) { return _mm_setr_ps (first.c[k], second.c[k], third.c[k], 0.0f); };
        const __m128 c0 = coefficient (0), c1 = coefficient (1), c2 = coefficient (2), c3 = coefficient (3), c4 = coefficient (4);
        __m128 a1 = lanes (&SeriesLowPass::first1), a2 = lanes (&SeriesLowPass::first2), b1 = lanes (&SeriesLowPass::second1),
               b2 = lanes (&SeriesLowPass::second2);
        for (int i = 0; i < count; ++i)
        {
            const __m128 in = _mm_setr_ps (samples[i], input[i], input[i], 0.0f);
            const __m128 mid = _mm_add_ps (_mm_mul_ps (c0, in), a1);
            a1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, in), _mm_mul_ps (c3, mid)), a2);
            a2 = _mm_sub_ps (_mm_mul_ps (c2, in), _mm_mul_ps (c4, mid));
            const __m128 out = _mm_add_ps (_mm_mul_ps (c0, mid), b1);
            b1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, mid), _mm_mul_ps (c3, out)), b2);
            b2 = _mm_sub_ps (_mm_mul_ps (c2, mid), _mm_mul_ps (c4, out));
            alignas (16) float outs[4];
            _mm_store_ps (outs, out);
            samples[i] = outs[0];
            secondOut[i] = outs[1];
            thirdOut[i] = outs[2];
        }
        alignas (16) float states[4][4];
        _mm_store_ps (states[0], a1);
        _mm_store_ps (states[1], a2);
        _mm_store_ps (states[2], b1);
        _mm_store_ps (states[3], b2);
        State one { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, states[0][0], states[1][0], states[2][0], states[3][0] };
        State two { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, states[0][1], states[1][1], states[2][1], states[3][1] };
        State three { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, states[0][2], states[1][2], states[2][2], states[3][2] };
#else
        State one = first.start(), two = second.start(), three = third.start();
        for (int i = 0; i < count; ++i)
        {
            const float in = input[i];
            samples[i] = first.step (one, samples[i]);
            secondOut[i] = second.step (two, in);
            thirdOut[i] = third.step (three, in);
        }
#endif
        if (endsFirstsBlock)
            first.finish (one);
        else
            first.keep (one);
        second.finish (two);
        third.finish (three);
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

    void keep (const State& s) noexcept
    {
        first1 = s.a1;
        first2 = s.a2;
        second1 = s.b1;
        second2 = s.b2;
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
