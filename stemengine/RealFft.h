#pragma once

#include <juce_core/juce_core.h>

#include <complex>
#include <fftw3.h>

namespace brimza::stems
{
// One real FFT size with its forward and inverse plans (FFTW) on arrays of
// its own. Plans are made under a lock: FFTW's planner is not thread-safe;
// executing them is.
class RealFft
{
public:
    using Complex = std::complex<float>;

    explicit RealFft (int size);
    ~RealFft();

    // `time` in, `size / 2 + 1` bins out.
    void forward (Complex* out);
    // Bins in, `size` samples into `time` (not normalised).
    void inverse (const Complex* in);

    float* time = nullptr;

private:
    int size;
    fftwf_complex* freq = nullptr;
    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;

    JUCE_DECLARE_NON_COPYABLE (RealFft)
};
} // namespace brimza::stems
