// The onset envelope behind the tempo and beat analysis.
#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/LagrangeResampler.h"
#include "deck/analysis/LargeBuffer.h"
#include "deck/analysis/LowEndSums.h"
#include "deck/analysis/RealFrameFft.h"
#include "deck/analysis/SeriesLowPass.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace brimza
{
namespace
{
constexpr int bandCount = 24;
constexpr double lowestHz = 30.0, highestHz = 5400.0, lowBandTopHz = 200.0;
// Above this the bands hold the hats, cymbals and the crack of snares and
// claps; between the low band and this, a snare's body.
constexpr double highBandFloorHz = 2000.0;
// The analysis and the stem engine both plan FFTW transforms, on threads of
// their own: FFTW's planner takes a lock of its own once this has run, at
// start, before either can plan.
[[maybe_unused]] const bool plannerLocked = [] {
    RealFrameFft::preparePlanner();
    return true;
}();

// Flux against the spectrum two frames back (11.6 ms): one frame is too
// short for a soft attack to show.
constexpr int fluxDistance = 2;

// Mono at the internal rate: the mean of the first two channels, low-passed
// below the internal Nyquist frequency when the file rate is higher (so
// cymbals do not fold down into the bands), then interpolated. A block at a
// time through the stateful filters and interpolator: a whole copy of the
// file-rate audio (20 MB for two minutes at 44.1 kHz) costs more to touch
// for the first time than the filtering does.
LargeBuffer monoAtAnalysisRate (const juce::AudioBuffer<float>& audio, double sampleRate, LowEndSums* lowEnd)
{
    const int channels = std::min (2, audio.getNumChannels());
    const int n = audio.getNumSamples();
    const bool resample = std::abs (sampleRate - OnsetEnvelope::analysisRate) >= 0.5;
    const double ratio = sampleRate / OnsetEnvelope::analysisRate;
    const int outCount = resample ? (int) std::floor ((n - 4) / ratio) : n;
    if (outCount < 1)
        return {};

    const bool lowPass = resample && sampleRate > OnsetEnvelope::analysisRate;
    SeriesLowPass filter (juce::IIRCoefficients::makeLowPass (sampleRate, 0.45 * OnsetEnvelope::analysisRate));
    LagrangeResampler interpolator;
    // The interpolator's own read position (the same sums it makes), so that
    // each block yields exactly the outputs its samples complete.
    double position = 1.0;

    LargeBuffer out ((size_t) outCount);
    int produced = 0;
    constexpr int blockSize = 1 << 16;
    // The samples the interpolator has not taken yet (a few from the block
    // before), then the block's own.
    std::vector<float> pending;
    pending.reserve ((size_t) std::min (n, blockSize) + 16);
    for (int start = 0; start < n && produced < outCount; start += blockSize)
    {
        const int count = std::min (blockSize, n - start);
        const size_t kept = pending.size();
        pending.resize (kept + (size_t) count, 0.0f);
        float* fresh = pending.data() + kept;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = audio.getReadPointer (c, start);
            for (int i = 0; i < count; ++i)
                fresh[i] += x[i] / (float) channels;
        }
        if (! resample)
        {
            std::copy (fresh, fresh + count, out.data() + start);
            produced += count;
            pending.clear();
            continue;
        }
        if (lowPass && lowEnd != nullptr && lowEnd->done() == start && lowEnd->samples() == n)
        {
            // The low end's two low passes in the same pass (see
            // LowEndSums), over its own blocks within this one.
            const float* x = audio.getReadPointer (0, start);
            float low[LowEndSums::blockSize], wide[LowEndSums::blockSize];
            for (int part = 0; part < count; part += LowEndSums::blockSize)
            {
                const int partCount = std::min (LowEndSums::blockSize, count - part);
                SeriesLowPass::processTrio (filter, fresh + part, lowEnd->low(), lowEnd->wide(), x + part, low, wide, partCount,
                                            part + partCount == count);
                lowEnd->add (low, wide, partCount);
            }
        }
        else if (lowPass)
            filter.processSamples (fresh, count);

        int taken = 0, ready = 0;
        while (produced + ready < outCount)
        {
            const double before = position;
            int needed = 0;
            for (; position >= 1.0; position -= 1.0)
                ++needed;
            if (taken + needed > (int) pending.size())
            {
                position = before;
                break;
            }
            taken += needed;
            position += ratio;
            ++ready;
        }
        [[maybe_unused]] const int used = interpolator.process (ratio, pending.data(), out.data() + produced, ready);
        jassert (used == taken);
        produced += ready;
        pending.erase (pending.begin(), pending.begin() + taken);
    }
    jassert (produced == outCount);
    std::fill (out.data() + produced, out.end(), 0.0f);
    return out;
}

// Removes the mean of the second around each frame, clips at zero and scales
// to unit standard deviation. False when nothing is left.
bool normalise (std::vector<float>& v)
{
    const int frames = (int) v.size();
    const int reach = (int) (OnsetEnvelope::fps * 0.5);
    std::vector<double> prefix ((size_t) frames + 1, 0.0);
    for (int i = 0; i < frames; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + v[(size_t) i];
    std::vector<float> out ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const int lo = std::max (0, i - reach), hi = std::min (frames, i + reach + 1);
        // Divided by the whole window width at the ends as well, as if the
        // music were framed by silence.
        const double mean = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (2 * reach + 1);
        out[(size_t) i] = (float) std::max (0.0, v[(size_t) i] - mean);
    }
    double sum = 0.0, squares = 0.0;
    for (auto x : out)
    {
        sum += x;
        squares += (double) x * x;
    }
    const double mean = sum / std::max (1, frames);
    const double spread = std::sqrt (std::max (0.0, squares / std::max (1, frames) - mean * mean));
    if (! (spread > 1e-9))
        return false;
    for (auto& x : out)
        x = (float) (x / spread);
    v = std::move (out);
    return true;
}
// Each bin's magnitude. Not std::abs: its overflow-safe hypot costs more
// than the transform, and these values are far from overflowing. Four bins
// at a time where the processor has SSE: the compiler keeps std::sqrt one
// bin at a time (it may have to set errno), and the square root of each
// lane, like the products and the sum, is the same correctly rounded float
// as one bin at a time gives, so the magnitudes are the same to the bit.
void binMagnitudes (const std::complex<float>* frequencies, float* magnitude, int bins) noexcept
{
    int k = 0;
#if defined(__SSE2__)
    const auto* values = reinterpret_cast<const float*> (frequencies);
    for (; k + 4 <= bins; k += 4)
    {
        const __m128 first = _mm_loadu_ps (values + 2 * k), second = _mm_loadu_ps (values + 2 * k + 4);
        const __m128 firstSquares = _mm_mul_ps (first, first), secondSquares = _mm_mul_ps (second, second);
        const __m128 reals = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 imags = _mm_shuffle_ps (firstSquares, secondSquares, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (magnitude + k, _mm_sqrt_ps (_mm_add_ps (reals, imags)));
    }
#endif
    for (; k < bins; ++k)
    {
        const auto bin = frequencies[k];
        magnitude[k] = std::sqrt (bin.real() * bin.real() + bin.imag() * bin.imag());
    }
}
} // namespace

OnsetEnvelope onsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate, LowEndSums* lowEnd)
{
    OnsetEnvelope envelope;
    if (audio.getNumChannels() < 1 || ! (sampleRate > 0.0))
        return envelope;

    const auto mono = monoAtAnalysisRate (audio, sampleRate, lowEnd);
    constexpr int n = OnsetEnvelope::frameSize, hop = OnsetEnvelope::hop;
    if ((int) mono.size() < n + hop * 8)
        return envelope;
    const int frames = 1 + ((int) mono.size() - n) / hop;

    // Band edges spaced evenly in log frequency; a band narrower than a bin
    // takes the bin nearest its lower edge.
    constexpr int bins = n / 2 + 1;
    std::array<int, bandCount> firstBin {}, endBin {};
    int lowBands = 0, firstHighBand = 0;
    for (int b = 0; b < bandCount; ++b)
    {
        const double lo = lowestHz * std::pow (highestHz / lowestHz, (double) b / bandCount);
        const double hi = lowestHz * std::pow (highestHz / lowestHz, (double) (b + 1) / bandCount);
        const double binHz = OnsetEnvelope::analysisRate / n;
        firstBin[(size_t) b] = (int) std::ceil (lo / binHz);
        endBin[(size_t) b] = std::min (bins, (int) std::ceil (hi / binHz));
        if (endBin[(size_t) b] <= firstBin[(size_t) b])
        {
            firstBin[(size_t) b] = std::min (bins - 1, juce::roundToInt (lo / binHz));
            endBin[(size_t) b] = firstBin[(size_t) b] + 1;
        }
        if (hi <= lowBandTopHz)
            lowBands = b + 1;
        if (lo < highBandFloorHz)
            firstHighBand = b + 1;
    }

    RealFrameFft fft (n);
    std::vector<float> window ((size_t) n);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
    std::vector<float> magnitude ((size_t) bins);

    envelope.onset.assign ((size_t) frames, 0.0f);
    envelope.low.assign ((size_t) frames, 0.0f);
    envelope.high.assign ((size_t) frames, 0.0f);
    envelope.snare.assign ((size_t) frames, 0.0f);
    envelope.loudSnare.assign ((size_t) frames, 0.0f);
    envelope.crack.assign ((size_t) frames, 0.0f);
    envelope.broadCrack.assign ((size_t) frames, 0.0f);
    envelope.topCrack.assign ((size_t) frames, 0.0f);
    // Per band, so that the eleven middle bands and the five high ones
    // weigh alike.
    const double midCount = std::max (1, firstHighBand - lowBands), highCount = std::max (1, bandCount - firstHighBand),
                 lowCount = std::max (1, lowBands);

    // The log bands are needed only as far back as the flux reaches, so
    // they are kept in a ring and their rises taken as each frame comes;
    // the plain band sums are kept whole, since they are compressed against
    // the level of the whole song.
    std::array<std::array<float, bandCount>, fluxDistance + 1> logRing {};
    LargeBuffer loudBands ((size_t) frames * bandCount);
    for (int f = 0; f < frames; ++f)
    {
        juce::FloatVectorOperations::multiply (fft.frame(), mono.data() + (size_t) f * hop, window.data(), n);
        binMagnitudes (fft.transform(), magnitude.data(), bins);
        for (int b = 0; b < bandCount; ++b)
        {
            double sum = 0.0;
            for (int k = firstBin[(size_t) b]; k < endBin[(size_t) b]; ++k)
                sum += magnitude[(size_t) k];
            logRing[(size_t) (f % (fluxDistance + 1))][(size_t) b] = (float) std::log1p (100.0 * sum);
            loudBands[(size_t) f * bandCount + (size_t) b] = (float) sum;
        }
        if (f < fluxDistance)
            continue;

        const auto& now = logRing[(size_t) (f % (fluxDistance + 1))];
        const auto& before = logRing[(size_t) ((f - fluxDistance) % (fluxDistance + 1))];
        double all = 0.0, low = 0.0, mid = 0.0, high = 0.0;
        for (int b = 0; b < bandCount; ++b)
        {
            const double rise = std::max (0.0f, now[(size_t) b] - before[(size_t) b]);
            all += rise;
            if (b < lowBands)
                low += rise;
            else if (b < firstHighBand)
                mid += rise;
            else
                high += rise;
        }
        // Hats: the high rise a kick's click or a snare's crack, rising in
        // the bands below as well, does not explain.
        envelope.high[(size_t) f] = (float) std::max (0.0, high - 0.5 * mid - 0.5 * low);
        // Snares and claps rise in both the middle and the high bands; less
        // some of what the low band explains (the click of a kick), not all
        // of it, since a snare's body reaches down there too.
        envelope.snare[(size_t) f] = (float) std::max (0.0, mid - 0.5 * low - 0.5 * high);
        envelope.onset[(size_t) f] = (float) all;
        envelope.low[(size_t) f] = (float) low;
    }

    // The snare's bands are compressed less, and against the song's own
    // level: a log of every band makes a kick's faint click out of silence
    // rise as far as a snare's loud crack over a held bass note, so the
    // snare would be heard on the kick.
    double bandLevel = 0.0;
    for (const float v : loudBands)
        bandLevel += v;
    bandLevel /= (double) frames * bandCount;
    const double snareScale = bandLevel > 0.0 ? 1.0 / bandLevel : 0.0;
    for (float& v : loudBands)
        v = (float) std::log1p (snareScale * v);

    for (int f = fluxDistance; f < frames; ++f)
    {
        const float* now = loudBands.data() + (size_t) f * bandCount;
        const float* before = now - (size_t) fluxDistance * bandCount;
        double loudLow = 0.0, loudMid = 0.0, loudHigh = 0.0;
        std::array<float, bandCount> upperRises {};
        for (int b = 0; b < bandCount; ++b)
        {
            const double loudRise = std::max (0.0f, now[b] - before[b]);
            (b < lowBands ? loudLow : b < firstHighBand ? loudMid : loudHigh) += loudRise;
            if (b >= lowBands)
                upperRises[(size_t) (b - lowBands)] = (float) loudRise;
        }
        const int upper = bandCount - lowBands;
        envelope.topCrack[(size_t) f] = (upperRises[(size_t) upper - 1] + upperRises[(size_t) upper - 2] + upperRises[(size_t) upper - 3]) / 3.0f;
        // The median of the middle and high bands' rises (of an even count,
        // the mean of the two middle ones).
        const auto middle = upperRises.begin() + upper / 2;
        std::nth_element (upperRises.begin(), middle, upperRises.begin() + upper);
        double median = *middle;
        if (upper % 2 == 0)
            median = 0.5 * (median + *std::max_element (upperRises.begin(), middle));
        envelope.broadCrack[(size_t) f] = (float) std::max (0.0, median - 0.5 * loudLow / lowCount);
        envelope.loudSnare[(size_t) f] = (float) std::max (0.0, loudMid - 0.5 * loudLow - 0.5 * loudHigh);
        envelope.crack[(size_t) f] =
            (float) std::max (0.0, std::min (loudMid / midCount, loudHigh / highCount) - 0.5 * loudLow / lowCount);
    }

    envelope.valid = normalise (envelope.onset);
    // Music without a low end (a solo flute) still has onsets; its low band
    // stays silent rather than invalid.
    if (! normalise (envelope.low))
        std::fill (envelope.low.begin(), envelope.low.end(), 0.0f);
    if (! normalise (envelope.high))
        std::fill (envelope.high.begin(), envelope.high.end(), 0.0f);
    if (! normalise (envelope.snare))
        std::fill (envelope.snare.begin(), envelope.snare.end(), 0.0f);
    if (! normalise (envelope.loudSnare))
        std::fill (envelope.loudSnare.begin(), envelope.loudSnare.end(), 0.0f);
    if (! normalise (envelope.crack))
        std::fill (envelope.crack.begin(), envelope.crack.end(), 0.0f);
    if (! normalise (envelope.broadCrack))
        std::fill (envelope.broadCrack.begin(), envelope.broadCrack.end(), 0.0f);
    if (! normalise (envelope.topCrack))
        std::fill (envelope.topCrack.begin(), envelope.topCrack.end(), 0.0f);
    return envelope;
}
} // namespace brimza
