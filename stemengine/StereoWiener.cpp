#include "StereoWiener.h"

#include <algorithm>
#include <cmath>

namespace brimza::stems
{
namespace
{
using Cd = std::complex<double>;

double power (Cd a) { return a.real() * a.real() + a.imag() * a.imag(); }
} // namespace

StereoWiener::StereoWiener (int binsIn, int iterationsIn, double regularisationIn, double maskExponentIn)
    : bins (std::max (1, binsIn)), regularisation (std::max (0.0, regularisationIn)), maskExponent (maskExponentIn),
      models ((size_t) std::max (0, iterationsIn), Model ((size_t) (4 * std::max (1, binsIn))))
{
}

double StereoWiener::maskPower (double mask) const
{
    // pow is slow: by it the shipped 0.75 made a song's separation a
    // quarter to a half slower than exponent 1; by two square roots it is
    // about level.
    if (maskExponent == 1.0)
        return mask;
    if (maskExponent == 2.0)
        return mask * mask;
    if (maskExponent == 0.75)
        return std::sqrt (mask * std::sqrt (mask));
    return std::pow (mask, maskExponent);
}

void StereoWiener::estimateBin (const Frame& frame, int k, int count, Cd (&y)[4][2]) const
{
    const Cd x[2] = { Cd (frame.left[k]), Cd (frame.right[k]) };
    for (int j = 0; j < 4; ++j)
    {
        const double m = frame.masks[(size_t) j * (size_t) bins + (size_t) k];
        y[j][0] = m * x[0];
        y[j][1] = m * x[1];
    }
    const double mixPower = 0.5 * (power (x[0]) + power (x[1]));
    // Silence, or a bin beyond the range doubles hold: the masks stand.
    if (! (mixPower > 0.0) || ! std::isfinite (mixPower))
        return;
    // Keeps a bin of the mixture's covariance invertible when the stems
    // there all come from one direction (a mono song), and bounds the gain;
    // the smallest term only guards against a zero determinant.
    const double load = regularisation * mixPower + 1.0e-12 * mixPower;

    for (int it = 0; it < count; ++it)
    {
        const auto& model = models[(size_t) it];
        double v[4];
        double cll = load, crr = load;
        Cd clr (0.0, 0.0);
        for (int j = 0; j < 4; ++j)
        {
            v[j] = it == 0 ? maskPower (frame.masks[(size_t) j * (size_t) bins + (size_t) k]) * mixPower
                           : 0.5 * (power (y[j][0]) + power (y[j][1]));
            const auto& r = model[(size_t) j * (size_t) bins + (size_t) k];
            cll += v[j] * r.ll;
            crr += v[j] * r.rr;
            clr += v[j] * r.lr;
        }
        const double det = cll * crr - power (clr);
        if (! (det > 0.0) || ! std::isfinite (det))
            return;
        // z = C^-1 x, then each stem's y_j = v_j R_j z.
        const Cd zl = (crr * x[0] - clr * x[1]) / det;
        const Cd zr = (cll * x[1] - std::conj (clr) * x[0]) / det;
        for (int j = 0; j < 4; ++j)
        {
            const auto& r = model[(size_t) j * (size_t) bins + (size_t) k];
            y[j][0] = v[j] * (r.ll * zl + r.lr * zr);
            y[j][1] = v[j] * (std::conj (r.lr) * zl + r.rr * zr);
        }
    }
}

void StereoWiener::estimate (int frames, const FrameFunction& frameOf)
{
    const size_t n = (size_t) (4 * bins);
    Accumulator a;
    a.ll.resize (n);
    a.rr.resize (n);
    a.power.resize (n);
    a.lr.resize (n);
    Cd y[4][2];
    for (size_t it = 0; it < models.size(); ++it)
    {
        std::fill (a.ll.begin(), a.ll.end(), 0.0);
        std::fill (a.rr.begin(), a.rr.end(), 0.0);
        std::fill (a.power.begin(), a.power.end(), 0.0);
        std::fill (a.lr.begin(), a.lr.end(), Cd());
        for (int t = 0; t < frames; ++t)
        {
            const Frame frame = frameOf (t);
            for (int k = 0; k < bins; ++k)
            {
                estimateBin (frame, k, (int) it, y);
                for (int j = 0; j < 4; ++j)
                {
                    const size_t i = (size_t) j * (size_t) bins + (size_t) k;
                    const double l = power (y[j][0]), r = power (y[j][1]);
                    a.ll[i] += l;
                    a.rr[i] += r;
                    a.lr[i] += y[j][0] * std::conj (y[j][1]);
                    a.power[i] += 0.5 * (l + r);
                }
            }
        }
        auto& model = models[it];
        for (size_t i = 0; i < n; ++i)
        {
            // A stem silent in this bin all through the block: its
            // covariance does not matter (its power is zero), so any.
            const double p = a.power[i];
            if (p > 0.0 && std::isfinite (p) && std::isfinite (a.ll[i] + a.rr[i] + std::abs (a.lr[i])))
                model[i] = { a.ll[i] / p, a.rr[i] / p, a.lr[i] / p };
            else
                model[i] = {};
        }
    }
}

void StereoWiener::filter (const Frame& frame, Complex* const (&out)[4][2]) const
{
    Cd y[4][2];
    for (int k = 0; k < bins; ++k)
    {
        estimateBin (frame, k, (int) models.size(), y);
        // What the regularisation kept back goes to the stems by their masks.
        Cd rest[2] = { Cd (frame.left[k]), Cd (frame.right[k]) };
        for (int j = 0; j < 4; ++j)
        {
            rest[0] -= y[j][0];
            rest[1] -= y[j][1];
        }
        for (int j = 0; j < 4; ++j)
        {
            const double m = frame.masks[(size_t) j * (size_t) bins + (size_t) k];
            for (int ch = 0; ch < 2; ++ch)
                out[j][ch][k] = Complex (y[j][ch] + m * rest[ch]);
        }
    }
}
} // namespace brimza::stems
