// Onset-envelope tempo and downbeat analysis.
#include "deck/MusicalTiming.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brimza
{
namespace
{
constexpr int hop = 128;
constexpr double minimumBpm = 40.0;
constexpr double maximumBpm = 240.0;

// Linear interpolation into a frame array, clamped to its ends.
struct Interpolated
{
    const std::vector<float>& values;

    double operator() (double t) const noexcept
    {
        const int last = (int) values.size() - 1;
        const double floorT = std::floor (t);
        const int i0 = (int) juce::jlimit (0.0, (double) last, floorT);
        const int i1 = std::min (i0 + 1, last);
        const double frac = juce::jlimit (0.0, 1.0, t - floorT);
        return (double) values[(size_t) i0] * (1.0 - frac) + (double) values[(size_t) i1] * frac;
    }
};

// Normalised correlation of the onset array with itself delayed by `lag`
// frames, reading the delayed copy by linear interpolation.
double autocorrelation (const std::vector<float>& onset, double lag) noexcept
{
    const int frames = (int) onset.size();
    const int start = std::max (1, (int) std::ceil (lag));
    if (start >= frames)
        return 0.0;

    double sxy = 0.0, sxx = 0.0, syy = 0.0;

    if (lag >= 1.0)
    {
        // For i >= ceil(lag), i - lag lies in 0 .. frames - 2 and every sample
        // shares the same fraction, so no clamping is needed.
        const double shifted = (double) start - lag;
        const int offset = (int) std::floor (shifted) - start;
        const double frac = juce::jlimit (0.0, 1.0, shifted - std::floor (shifted));
        const double keep = 1.0 - frac;
        const float* data = onset.data();
        for (int i = start; i < frames; ++i)
        {
            const double x = data[i];
            const int i0 = i + offset;
            const double y = (double) data[i0] * keep + (double) data[std::min (i0 + 1, frames - 1)] * frac;
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
    }
    else
    {
        const Interpolated at { onset };
        for (int i = start; i < frames; ++i)
        {
            const double x = onset[(size_t) i];
            const double y = at ((double) i - lag);
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
    }

    const double norm = std::sqrt (sxx * syy);
    return norm > 1e-12 ? sxy / norm : 0.0;
}

struct TempoScorer
{
    const std::vector<float>& onset;
    double fps;
    double ioiTempo;

    double operator() (double bpm) const noexcept
    {
        const double lag = fps * 60.0 / bpm;
        double score = autocorrelation (onset, lag) + 0.34 * autocorrelation (onset, 2.0 * lag)
                       + 0.14 * autocorrelation (onset, lag / 2.0) + 0.08 * autocorrelation (onset, 1.5 * lag);
        if (bpm >= 78.0 && bpm <= 155.0)
            score *= 1.025;
        if (ioiTempo > 0.0)
        {
            const double distance = std::abs (std::log2 (bpm / ioiTempo)) / 0.085;
            score *= 1.0 + 0.16 * std::exp (-0.5 * distance * distance);
        }
        return score;
    }
};
} // namespace

juce::int64 MusicalTiming::nearestAway (double x) noexcept
{
    return (juce::int64) std::llround (x);
}

MusicalTiming::Result MusicalTiming::analyse (juce::AudioFormatReader& reader, double maxSeconds)
{
    const Result invalid;
    const double sampleRate = reader.sampleRate;
    if (! (sampleRate > 0.0) || ! std::isfinite (maxSeconds))
        return invalid;

    // 1. Decode the first maxSeconds, at most two channels.
    const auto wanted = std::min (nearestAway (sampleRate * maxSeconds), reader.lengthInSamples);
    if (wanted < 8192 || wanted > std::numeric_limits<int>::max())
        return invalid;

    const int numSamples = (int) wanted;
    const int channels = reader.numChannels > 1 ? 2 : 1;
    juce::AudioBuffer<float> audio (channels, numSamples);
    if (! reader.read (audio.getArrayOfWritePointers(), channels, 0, numSamples))
        return invalid;

    // 2-4. Three one-pole bands and the level per frame of 128 samples, and
    // their positive flux against the previous frame.
    const int frames = numSamples / hop;
    const double fps = sampleRate / hop;
    const auto aLow = (float) (1.0 - std::exp (-1130.9733552923256 / sampleRate));
    const auto aMid = (float) (1.0 - std::exp (-15079.644737231007 / sampleRate));

    std::vector<float> novelty ((size_t) frames), lowFlux ((size_t) frames);
    {
        float lowState[2] {}, midState[2] {};
        float prevLow = 0.0f, prevMid = 0.0f, prevHigh = 0.0f, prevRms = 0.0f;
        const float* input[2] = { audio.getReadPointer (0), audio.getReadPointer (channels - 1) };
        const double divisor = (double) (hop * channels);

        for (int i = 0; i < frames; ++i)
        {
            double lowSum = 0.0, midSum = 0.0, highSum = 0.0, energy = 0.0;
            const int begin = i * hop;
            for (int s = begin; s < begin + hop; ++s)
            {
                for (int c = 0; c < channels; ++c)
                {
                    const float x = input[c][s];
                    float& l = lowState[c];
                    float& m = midState[c];
                    l += aLow * (x - l);
                    m += aMid * (x - m);
                    lowSum += std::abs (l);
                    midSum += std::abs (m - l);
                    highSum += std::abs (x - m);
                    energy += (double) x * (double) x;
                }
            }

            const auto low = (float) (lowSum / divisor);
            const auto mid = (float) (midSum / divisor);
            const auto high = (float) (highSum / divisor);
            const auto rms = (float) std::sqrt (energy / divisor);

            const float lowF = std::max (0.0f, low - 0.91f * prevLow);
            const float midF = std::max (0.0f, mid - 0.89f * prevMid);
            const float highF = std::max (0.0f, high - 0.87f * prevHigh);
            const float rmsF = std::max (0.0f, rms - 0.92f * prevRms);
            novelty[(size_t) i] = 1.4f * lowF + 1.1f * midF + 0.78f * highF + 0.62f * rmsF;
            lowFlux[(size_t) i] = lowF;

            prevLow = low;
            prevMid = mid;
            prevHigh = high;
            prevRms = rms;
        }
    }
    audio.setSize (0, 0);

    // 5. Silence.
    double noveltySum = 0.0;
    for (auto v : novelty)
        noveltySum += v;
    if (noveltySum < 1e-5)
        return invalid;

    // 6. Local-mean removal over about 50 frames.
    std::vector<double> prefix ((size_t) frames + 1, 0.0);
    for (int i = 0; i < frames; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + novelty[(size_t) i];

    std::vector<float> onset ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        const int lo = std::max (0, i - 24);
        const int hi = std::min (i + 25, frames);
        const double mean = (prefix[(size_t) hi] - prefix[(size_t) lo]) / (double) (hi - lo);
        onset[(size_t) i] = (float) std::max (0.0, (double) novelty[(size_t) i] - 0.72 * mean);
    }

    // 7. Unit energy.
    double energy = 0.0;
    for (auto v : onset)
        energy += (double) v * (double) v;
    if (energy < 1e-12)
        return invalid;
    const auto scale = (float) (1.0 / std::sqrt (energy));
    for (auto& v : onset)
        v *= scale;

    // 8-9. Peaks above a threshold, at least 0.2 s apart.
    float threshold = 0.0f;
    {
        std::vector<float> sorted (onset);
        const int k = juce::jlimit (0, frames - 1, nearest ((double) (frames - 1) * 0.76));
        std::nth_element (sorted.begin(), sorted.begin() + k, sorted.end());
        const float p76 = sorted[(size_t) k];
        const float maximum = *std::max_element (onset.begin(), onset.end());
        threshold = std::max (0.075f * maximum, 1.35f * p76);
    }

    std::vector<int> peaks;
    {
        const int minDist = std::max (1, nearest (0.2 * fps));
        int last = -minDist;
        for (int p = 1; p <= frames - 2; ++p)
        {
            const float v = onset[(size_t) p];
            if (v >= onset[(size_t) p - 1] && v > onset[(size_t) p + 1] && v >= threshold && p - last >= minDist)
            {
                peaks.push_back (p);
                last = p;
            }
        }
    }

    // 10. Median inter-onset interval as a tempo prior.
    double ioiTempo = 0.0;
    {
        std::vector<double> intervals;
        for (size_t j = 0; j + 1 < peaks.size(); ++j)
        {
            const double ioi = (double) (peaks[j + 1] - peaks[j]) / fps;
            if (ioi >= 0.2 && ioi <= 1.05)
                intervals.push_back (ioi);
        }

        if (intervals.size() >= 4)
        {
            std::sort (intervals.begin(), intervals.end());
            ioiTempo = 60.0 / intervals[intervals.size() / 2];
            while (ioiTempo > maximumBpm)
                ioiTempo *= 0.5;
            while (ioiTempo < minimumBpm)
                ioiTempo *= 2.0;
        }
    }

    const TempoScorer score { onset, fps, ioiTempo };

    // 11. Coarse search in quarter-BPM steps; ties keep the lower tempo.
    double best = 120.0, bestScore = -1.0;
    for (int step = 0;; ++step)
    {
        const double bpm = minimumBpm + 0.25 * step;
        if (bpm > maximumBpm)
            break;
        const double s = score (bpm);
        if (s > bestScore)
        {
            bestScore = s;
            best = bpm;
        }
    }

    // 12. Fine search around it.
    {
        const double centre = best;
        const double end = std::min (centre + 0.3, maximumBpm);
        for (double bpm = std::max (centre - 0.3, minimumBpm); bpm <= end; bpm += 0.02)
        {
            const double s = score (bpm);
            if (s > bestScore)
            {
                bestScore = s;
                best = bpm;
            }
        }
    }

    // 13. Slow tempos with a strong double-time pulse count double.
    if (best < 75.0 && 2.0 * best <= maximumBpm)
    {
        const double s2 = score (2.0 * best);
        if (s2 >= 0.55 * bestScore)
        {
            best *= 2.0;
            bestScore = s2;
        }
    }

    // 14. Fast tempos count half when the half tempo scores nearly as well and
    // agrees with the inter-onset prior.
    if (best > 150.0)
    {
        const double h = best / 2.0;
        const double sh = score (h);
        const bool priorAgrees = ioiTempo <= 0.0 || std::abs (std::log2 (h / ioiTempo)) <= 0.14;
        if (h >= minimumBpm && h <= maximumBpm && sh >= 0.9 * bestScore && priorAgrees)
        {
            best = h;
            bestScore = sh;
        }
    }

    // 15.
    double bpm = juce::jlimit (minimumBpm, maximumBpm, best);
    bool valid = bestScore > 0.0;

    // 16. Beat phase: the grid offset whose beats (and their neighbours) carry
    // the most onset energy.
    const Interpolated onsetAt { onset };
    double beatLen = fps * 60.0 / bpm;
    double phase = 0.0;
    {
        double bestAverage = -1.0;
        const int phases = std::max (1, (int) std::ceil (beatLen));
        for (int p = 0; p < phases && p < frames; ++p)
        {
            double sum = 0.0;
            int count = 0;
            for (int k = 0;; ++k)
            {
                const double t = p + k * beatLen;
                if (t >= frames)
                    break;
                sum += onsetAt (t) + 0.35 * (onsetAt (t - 1.0) + onsetAt (t + 1.0));
                ++count;
            }
            const double average = count > 0 ? sum / count : 0.0;
            if (average > bestAverage)
            {
                bestAverage = average;
                phase = p;
            }
        }
    }

    // 17. Beat tracking: the strongest onset near each grid beat, walked back
    // to where it starts.
    struct BeatRecord
    {
        int beat;
        int frame;
        double weight;
    };
    std::vector<BeatRecord> records;
    {
        const int window = std::max (1, nearest (0.16 * beatLen));
        const int back = std::max (1, nearest (0.045 * fps));
        for (int k = 0;; ++k)
        {
            const double t = phase + k * beatLen;
            if (t >= frames)
                break;

            const int centre = nearest (t);
            const int lo = std::max (0, centre - window);
            const int hi = std::min (centre + window, frames - 1);
            int pk = lo;
            for (int i = lo + 1; i <= hi; ++i)
                if (onset[(size_t) i] > onset[(size_t) pk])
                    pk = i;

            const float peak = onset[(size_t) pk];
            if (! (peak > 0.0f))
                continue;

            int j = pk;
            while (j > std::max (lo, pk - back) && onset[(size_t) j - 1] > 0.28f * peak)
                --j;
            records.push_back ({ k, j, (double) peak });
        }
    }

    // 18. Weighted least-squares line through the tracked beats. The refined
    // tempo and the grid's beat length always describe the same tempo,
    // within the range the rest of the system uses.
    if (records.size() >= 12)
    {
        double w = 0.0, wk = 0.0, wj = 0.0;
        for (const auto& r : records)
        {
            w += r.weight;
            wk += r.weight * r.beat;
            wj += r.weight * r.frame;
        }
        const double totalWeight = std::max (w, 1e-12);
        const double meanK = wk / totalWeight;
        const double meanJ = wj / totalWeight;

        double variance = 0.0, covariance = 0.0;
        for (const auto& r : records)
        {
            variance += r.weight * (r.beat - meanK) * (r.beat - meanK);
            covariance += r.weight * (r.beat - meanK) * (r.frame - meanJ);
        }

        if (variance > 1e-9)
        {
            const double slope = covariance / variance;
            if (slope > 1.0)
            {
                const double refined = fps * 60.0 / slope;
                if (std::abs (refined - bpm) / bpm < 0.018)
                {
                    bpm = juce::jlimit (minimumBpm, maximumBpm, refined);
                    beatLen = fps * 60.0 / bpm;
                    // With the slope fixed, the weighted least-squares intercept
                    // passes through the weighted means.
                    const double intercept = meanJ - beatLen * meanK;
                    phase = intercept - std::floor (intercept / beatLen) * beatLen;
                }
            }
        }
    }

    // 19.
    if (! std::isfinite (bpm) || bpm < minimumBpm || bpm > maximumBpm || ! std::isfinite (beatLen) || ! (beatLen > 0.0))
        return invalid;

    // 20. Downbeat: of the four beats of a bar, the one with the most low-band
    // flux (and some overall onset) across the bars.
    int downbeat = 0;
    {
        const Interpolated lowAt { lowFlux };
        double bestAverage = -1.0;
        for (int j = 0; j < 4; ++j)
        {
            const double t0 = phase + j * beatLen;
            if (t0 >= frames)
                break;

            double sum = 0.0;
            int count = 0;
            for (int m = 0;; ++m)
            {
                const double t = t0 + m * 4.0 * beatLen;
                if (t >= frames)
                    break;
                sum += lowAt (t) + 0.22 * onsetAt (t);
                ++count;
            }
            const double average = count > 0 ? sum / count : 0.0;
            if (average > bestAverage)
            {
                bestAverage = average;
                downbeat = j;
            }
        }
    }

    // 21-22.
    double offset = (phase + downbeat * beatLen) / fps;
    if (! std::isfinite (offset))
        offset = 0.0;
    const double bar = 4.0 * 60.0 / bpm - 1e-9;

    Result result;
    result.bpm = bpm;
    result.beatOffset = offset < 0.0 ? 0.0 : std::min (bar, offset);
    result.valid = valid;
    if (! valid)
        return invalid;
    return result;
}
} // namespace brimza
