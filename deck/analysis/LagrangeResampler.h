#pragma once

namespace brimza
{
// Resampling by fourth-order Lagrange interpolation, the same to the bit as
// juce::LagrangeInterpolator::process (the same history of five samples,
// read position, products and sums in the same order), written out so that
// the compiler keeps the history in registers and the constant factors in
// place: the framework's version, a call per output through a ring buffer,
// was a tenth of the analysis of a 16 kHz clip.
class LagrangeResampler
{
public:
    // Produces `count` outputs from `input`, `ratio` inputs per output, and
    // returns how many inputs it took; the rest of the stream follows in
    // the next call.
    int process (double ratio, const float* input, float* output, int count) noexcept
    {
        double pos = position;
        float x0 = history[0], x1 = history[1], x2 = history[2], x3 = history[3], x4 = history[4];
        int used = 0;
        for (int i = 0; i < count; ++i)
        {
            for (; pos >= 1.0; pos -= 1.0)
            {
                x0 = x1;
                x1 = x2;
                x2 = x3;
                x3 = x4;
                x4 = input[used++];
            }
            output[i] = valueAt (x0, x1, x2, x3, x4, (float) pos);
            pos += ratio;
        }
        position = pos;
        history[0] = x0;
        history[1] = x1;
        history[2] = x2;
        history[3] = x3;
        history[4] = x4;
        return used;
    }

private:
    // x0 the oldest of the five samples, x4 the newest.
    static float valueAt (float x0, float x1, float x2, float x3, float x4, float offset) noexcept
    {
        const float m2 = -2.0f - offset, m1 = -1.0f - offset, z = 0.0f - offset, p1 = 1.0f - offset, p2 = 2.0f - offset;
        x0 *= m1 * (1.0f / 1);
        x0 *= z * (1.0f / 2);
        x0 *= p1 * (1.0f / 3);
        x0 *= p2 * (1.0f / 4);

        x1 *= m2 * (1.0f / -1);
        x1 *= z * (1.0f / 1);
        x1 *= p1 * (1.0f / 2);
        x1 *= p2 * (1.0f / 3);

        x2 *= m2 * (1.0f / -2);
        x2 *= m1 * (1.0f / -1);
        x2 *= p1 * (1.0f / 1);
        x2 *= p2 * (1.0f / 2);

        x3 *= m2 * (1.0f / -3);
        x3 *= m1 * (1.0f / -2);
        x3 *= z * (1.0f / -1);
        x3 *= p2 * (1.0f / 1);

        x4 *= m2 * (1.0f / -4);
        x4 *= m1 * (1.0f / -3);
        x4 *= z * (1.0f / -2);
        x4 *= p1 * (1.0f / -1);

        float result = 0.0f;
        result += x0;
        result += x1;
        result += x2;
        result += x3;
        result += x4;
        return result;
    }

    float history[5] {};
    double position = 1.0;
};
} // namespace brimza
