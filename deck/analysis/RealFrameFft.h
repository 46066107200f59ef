#pragma once

#include <fftw3.h>

#include <complex>

namespace brimza
{
// The spectrum of real frames of one power-of-two size, on FFTW (which the
// stem engine uses as well). One plan, for the forward real transform alone:
// the framework's FFT on FFTW plans four transforms of every size it is made
// for (complex both ways, real both ways), and planning, not transforming,
// was then most of the cost of analysing a short song in a fresh process.
class RealFrameFft
{
public:
    explicit RealFrameFft (int sizeToUse)
        : size (sizeToUse), input (fftwf_alloc_real ((size_t) size)), output (fftwf_alloc_complex ((size_t) size / 2 + 1)),
          plan (fftwf_plan_dft_r2c_1d (size, input, output, FFTW_ESTIMATE))
    {
    }

    ~RealFrameFft()
    {
        fftwf_destroy_plan (plan);
        fftwf_free (output);
        fftwf_free (input);
    }

    RealFrameFft (const RealFrameFft&) = delete;
    RealFrameFft& operator= (const RealFrameFft&) = delete;

    // The frame to fill: `size` samples.
    float* frame() noexcept { return input; }

    // The spectrum of the frame, bins 0 to size / 2.
    const std::complex<float>* transform() noexcept
    {
        fftwf_execute (plan);
        return reinterpret_cast<const std::complex<float>*> (output);
    }

private:
    const int size;
    float* const input;
    fftwf_complex* const output;
    const fftwf_plan plan;
};
} // namespace brimza
