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

    // Run once at start, before any thread plans: makes FFTW's planner take
    // a lock of its own (the stem engine plans on its threads too), and
    // hands it the plans this class makes (512 and 4096 points), as FFTW's
    // estimating planner chooses them on x86-64 with AVX (exported from
    // it). Looking a plan up costs a quarter of the instructions of the
    // estimating search, which in a fresh process analysing a 30-second
    // clip was a twentieth of the work. FFTW of another version refuses the
    // list; where a listed transform cannot run on the processor, FFTW drops
    // the list and plans as before. The plans are the ones the search finds
    // here, so the spectra are unchanged.
    static void preparePlanner()
    {
        fftwf_make_planner_thread_safe();
        fftwf_import_wisdom_from_string (
            "(fftw-3.3.10 fftwf_wisdom #x9e7d4dee #xdb14fed1 #x34bf76a4 #xeb6e8fdf\n"
            "  (fftwf_codelet_hc2cfdftv_2_sse2 0 #x31bff #x31bff #x0 #x42ead677 #x86451fba #xaefc212f #xfe3ad2af)\n"
            "  (fftwf_codelet_r2cf_2 2 #x31bff #x31bff #x0 #xfe444ab2 #x3f245c61 #x5e91f2fc #xe780a02d)\n"
            "  (fftwf_codelet_n2fv_16_avx 0 #x31bff #x31bff #x0 #xe3387f4e #x05d3ba6b #xd7779b98 #xfb00413e)\n"
            "  (fftwf_codelet_r2cfII_2 2 #x31bff #x31bff #x0 #x762c26e8 #xabff79e3 #x3a063506 #x18c57a3c)\n"
            "  (fftwf_codelet_n2fv_64_avx 0 #x31bff #x31bff #x0 #xb8f48902 #x3e3cffd5 #x0902e318 #xff82254a)\n"
            "  (fftwf_codelet_r2cf_2 2 #x31bff #x31bff #x0 #xeb24eaab #x2ca3ab09 #x7a6d7f81 #xcc67c730)\n"
            "  (fftwf_codelet_t3fv_16_avx 0 #x31bff #x31bff #x0 #x2c50659a #x343a7df7 #xd727540d #xacfea1f9)\n"
            "  (fftwf_codelet_t3fv_32_avx 0 #x31bff #x31bff #x0 #xa5af12be #x8ea95383 #xcd10c847 #xe6812dfa)\n"
            "  (fftwf_codelet_hc2cfdftv_2_sse2 0 #x31bff #x31bff #x0 #x85773c49 #x9a968ccc #xbd37e819 #xac77e6a4)\n"
            "  (fftwf_codelet_r2cfII_2 2 #x31bff #x31bff #x0 #x924edee9 #x1c8ac4be #x6ab55cce #x0a294a09)\n"
            ")\n");
    }

private:
    const int size;
    float* const input;
    fftwf_complex* const output;
    const fftwf_plan plan;
};
} // namespace brimza
