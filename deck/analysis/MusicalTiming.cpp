// Onset-envelope tempo and downbeat analysis.
#include "deck/analysis/MusicalTiming.h"

#include "deck/analysis/HarmonicChange.h"
#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/TempoLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brimza
{
namespace
{
constexpr int hop = OnsetEnvelope::hop;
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

    // 2-7. The onset envelope.
    const auto envelope = onsetEnvelope (audio, sampleRate);
    if (! envelope.valid)
        return invalid;
    const auto& onset = envelope.onset;
    const auto& lowFlux = envelope.low;
    const auto& snareFlux = envelope.snare;
    const auto& loudness = envelope.loudness;
    const double fps = envelope.fps;
    const int frames = (int) onset.size();

    // Tempo and its metrical level from the periodicity of the whole
    // envelope: a comb over beat multiples finds the pulse, the exact period
    // comes from many bars of it, and the level a listener taps is chosen
    // from where the onsets fall between the beats.
    const auto level = chooseTempo ({ onset, lowFlux, snareFlux }, fps);
    double best = level.bpm;
    const double bestScore = level.score;

    // 15.
    double bpm = juce::jlimit (minimumBpm, maximumBpm, best);
    bool valid = bestScore > 0.0;

    // 16. Beat phase: the grid offset whose beats (and their neighbours) carry
    // the most onset energy, to a quarter of a frame.
    const Interpolated onsetAt { onset };
    double beatLen = fps * 60.0 / bpm;
    const auto gridAverage = [&onsetAt, frames] (double p, double length) {
        double sum = 0.0;
        int count = 0;
        for (double t = p; t < frames; t += length, ++count)
            sum += onsetAt (t) + 0.35 * (onsetAt (t - 1.0) + onsetAt (t + 1.0));
        return count > 0 ? sum / count : 0.0;
    };
    struct Grid
    {
        double phase = 0.0, average = -1.0;
    };
    const auto searchPhase = [&] (double length) {
        Grid best;
        const int phases = std::max (1, (int) std::ceil (length));
        for (int p = 0; p < phases && p < frames; ++p)
        {
            // A backbeat puts the beat on the snare: syncopated kicks and
            // off-beat hats can outweigh it on the grid's off-beats.
            if (level.snarePhase >= 0.0)
            {
                const double d = std::fmod (std::abs (p - level.snarePhase), length);
                if (std::min (d, length - d) > 0.12 * length)
                    continue;
            }
            if (const double average = gridAverage (p, length); average > best.average)
                best = { (double) p, average };
        }
        const double whole = best.phase;
        for (double p = whole - 0.75; p <= whole + 0.76; p += 0.25)
            if (const double average = gridAverage (p, length); p >= 0.0 && average > best.average)
                best = { p, average };
        return best;
    };
    // Where the beats start against the grid's phase: where the level,
    // averaged over every beat of the grid, has made about a third of its
    // rise. The flux peaks later, by up to 20 ms for a kick whose body
    // swells, and the phase search follows the flux.
    const Interpolated levelAt { loudness };
    const auto attackStart = [&levelAt, frames] (double p, double length) {
        constexpr double step = 0.25, reach = 16.0, rise = 0.35;
        const auto profile = [&] (double d) {
            double sum = 0.0;
            int count = 0;
            for (double t = p + d; t < frames; t += length, ++count)
                if (t >= 0.0)
                    sum += levelAt (t);
            return count > 0 ? sum / count : 0.0;
        };
        double peak = -1.0, peakAt = 0.0;
        for (double d = -6.0; d <= 6.0; d += step)
            if (const double v = profile (d); v > peak)
            {
                peak = v;
                peakAt = d;
            }
        double floor = peak;
        for (double d = peakAt - reach; d <= peakAt; d += step)
            floor = std::min (floor, profile (d));
        const double threshold = floor + rise * (peak - floor);
        double d = peakAt;
        while (d > peakAt - reach && profile (d - step) > threshold)
            d -= step;
        return d;
    };
    const auto grid = searchPhase (beatLen);
    double phase = grid.phase;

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

    // 18. Weighted least-squares line through the tracked beats: a second
    // tempo hypothesis beside the envelope's periodicity. Its grid, its
    // phase searched again, is kept where it carries more onset energy than
    // the first: where the beat drifts, the line follows the tracked beats;
    // on a steady grid the periodicity of the whole envelope is the more
    // exact, as beats tracked onto a neighbouring onset (a flam, a fill, a
    // syncopated kick) tilt the line. Both describe a tempo within the
    // range the rest of the system uses.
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
                    const double refinedBpm = juce::jlimit (minimumBpm, maximumBpm, refined);
                    const double refinedLength = fps * 60.0 / refinedBpm;
                    if (const auto refinedGrid = searchPhase (refinedLength); refinedGrid.average > grid.average)
                    {
                        bpm = refinedBpm;
                        beatLen = refinedLength;
                        phase = refinedGrid.phase;
                    }
                }
            }
        }
    }

    // 19.
    if (! std::isfinite (bpm) || bpm < minimumBpm || bpm > maximumBpm || ! std::isfinite (beatLen) || ! (beatLen > 0.0))
        return invalid;

    // 20. Downbeat: of the four beats of a bar, the one where the harmony
    // changes most across the bars, then the one with the most low-band flux
    // (and some overall onset).
    int downbeat = 0;
    {
        const auto harmony = harmonicChangePerBeat (audio, sampleRate, phase * hop, beatLen * hop);
        audio.setSize (0, 0);

        const Interpolated lowAt { lowFlux };
        double low[4] {}, harmonic[4] {};
        bool candidate[4] {};
        for (int j = 0; j < 4; ++j)
        {
            const double t0 = phase + j * beatLen;
            if (t0 >= frames)
                break;
            // With a backbeat the bar starts on a kick beat, not a snare beat.
            if (level.snarePhase >= 0.0)
            {
                const double cycle = level.beatsPerSnare * beatLen;
                const double d = std::fmod (std::abs (t0 - level.snarePhase), cycle);
                if (std::min (d, cycle - d) < 0.5 * beatLen)
                    continue;
            }
            candidate[j] = true;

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
            low[j] = count > 0 ? sum / count : 0.0;

            int changes = 0;
            for (size_t k = (size_t) j; k < harmony.size(); k += 4, ++changes)
                harmonic[j] += harmony[k];
            harmonic[j] = changes > 0 ? harmonic[j] / changes : 0.0;
        }

        // The harmony decides where it changes clearly more on one beat of
        // the bar than on another; the low band (the kick that marks most
        // first beats) decides where it does not, as in music without
        // pitched parts.
        double most = 0.0, least = 1e9;
        for (int j = 0; j < 4; ++j)
            if (candidate[j])
            {
                most = std::max (most, harmonic[j]);
                least = std::min (least, harmonic[j]);
            }
        // Clearly: by more than chance would give, from how much the change
        // varies from beat to beat (as it does with unpitched drums alone).
        double mean = 0.0, squares = 0.0;
        for (auto c : harmony)
            mean += c;
        mean /= (double) std::max<size_t> (1, harmony.size());
        for (auto c : harmony)
            squares += (c - mean) * (c - mean);
        const double spread = std::sqrt (squares / (double) std::max<size_t> (1, harmony.size()));
        const double barsSeen = std::max (1.0, (double) harmony.size() / 4.0);
        const double harmonyWeight = most - least > 3.0 * spread / std::sqrt (barsSeen) ? 10.0 : 0.0;

        double bestAverage = -1.0;
        for (int j = 0; j < 4; ++j)
            if (candidate[j] && low[j] + harmonyWeight * harmonic[j] > bestAverage)
            {
                bestAverage = low[j] + harmonyWeight * harmonic[j];
                downbeat = j;
            }

        // Music in three (no backbeat, the harmony changing every third
        // beat far more clearly than every fourth): the first of the three.
        if (level.snarePhase < 0.0 && harmony.size() >= 12)
        {
            auto meanChange = [&harmony] (int beats, int j) {
                double sum = 0.0;
                int count = 0;
                for (size_t k = (size_t) j; k < harmony.size(); k += (size_t) beats, ++count)
                    sum += harmony[k];
                return count > 0 ? sum / count : 0.0;
            };
            auto contrast = [&meanChange] (int beats, int& top) {
                double sum = 0.0, most = -1.0;
                for (int j = 0; j < beats; ++j)
                {
                    const double c = meanChange (beats, j);
                    sum += c;
                    if (c > most)
                    {
                        most = c;
                        top = j;
                    }
                }
                return most - sum / beats;
            };
            int inThree = 0, inFour = 0;
            const double three = contrast (3, inThree), four = contrast (4, inFour);
            const double chance = 3.0 * spread / std::sqrt (std::max (1.0, (double) harmony.size() / 3.0));
            if (three > chance && three > 1.5 * four)
                downbeat = inThree;
        }
    }

    // 21-22.
    double offset = (phase + attackStart (phase, beatLen) + downbeat * beatLen) / fps;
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
