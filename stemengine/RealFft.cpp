#include "RealFft.h"

#include <algorithm>
#include <mutex>

namespace brimza::stems
{
namespace
{
std::mutex& plannerLock()
{
    static std::mutex m;
    return m;
}
} // namespace

RealFft::RealFft (int sizeIn) : size (sizeIn)
{
    time = fftwf_alloc_real ((size_t) size);
    freq = fftwf_alloc_complex ((size_t) (size / 2 + 1));
    const std::lock_guard<std::mutex> lock (plannerLock());
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time, freq, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (size, freq, time, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    {
        const std::lock_guard<std::mutex> lock (plannerLock());
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
    }
    fftwf_free (time);
    fftwf_free (freq);
}

void RealFft::forward (Complex* out)
{
    fftwf_execute (forwardPlan);
    std::copy_n (reinterpret_cast<const Complex*> (freq), size / 2 + 1, out);
}

void RealFft::inverse (const Complex* in)
{
    std::copy_n (in, size / 2 + 1, reinterpret_cast<Complex*> (freq));
    fftwf_execute (inversePlan);
}
} // namespace brimza::stems
