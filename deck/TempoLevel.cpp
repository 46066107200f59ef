// Tempo and metrical level of an onset envelope: the envelope's
// autocorrelation at a beat's multiples finds the pulse, many bars of it pin
// the exact period, and the backbeat (or else a preferred tempo) chooses
// between the pulse and its double: the beat a listener taps.
#include "deck/TempoLevel.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace brimza
{
namespace
{
constexpr double lowestBpm = 40.0;
constexpr double highestBpm = 240.0;

// The range in which the tapped beat is sought (listeners tap the fastest
// grooves, drum and bass and punk, at up to about 180), and the centre of the
// broad preference for the tempos people dance and listen to.
constexpr double tactusLowestBpm = 50.0;
constexpr double tactusHighestBpm = 185.0;
constexpr double preferredBpm = 110.0;

// Without a backbeat, the level of the pulse nearest this tempo is taken.
constexpr double levelPreferredBpm = 120.0;

// Below this tempo a beat with strong eighth notes of its double is read at
// the double; the half-beats carry this share of the beats at the least.
constexpr double slowestPlainBpm = 90.0;
constexpr double strongSubdivision = 0.6;
// Above this tempo a level's half-beats carry at least this share of its
// beats, or the level is read at half.
constexpr double fastLevelBpm = 150.0;
constexpr double bareSubdivision = 0.25;
// Alternate beats carrying less than this share of the others are weak.
constexpr double unevenBeats = 0.7;
// Half-beats and alternate beats both carry less than this share of the
// beats: the level is a subdivision of the slower beat.
constexpr double weakSubdivision = 0.4;

// Folded at twice its cycle, the snare's strongest hit recurs a cycle on
// with at least this share of its height.
constexpr double snareRecurs = 0.5;

// The autocorrelation of the onset envelope (its mean removed) at every lag
// up to `maxLag` frames, normalised to 1 at lag 0, from one FFT of the whole
// envelope: thousands of lags over two minutes of frames would cost far more
// as direct sums.
class Periodicity
{
public:
    Periodicity (const std::vector<float>& onset, double maxLag)
    {
        const int frames = (int) onset.size();
        const int lags = std::max (1, std::min (frames - 1, (int) std::ceil (maxLag) + 2));
        int order = 1;
        while ((1 << order) < 2 * frames)
            ++order;
        const int size = 1 << order;

        double mean = 0.0;
        for (auto v : onset)
            mean += v;
        mean /= std::max (1, frames);

        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < frames; ++i)
            data[(size_t) i] = (float) ((double) onset[(size_t) i] - mean);

        const juce::dsp::FFT fft (order);
        fft.performRealOnlyForwardTransform (data.data(), true);
        for (int k = 0; k <= size / 2; ++k)
        {
            const float re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
            data[(size_t) (2 * k)] = re * re + im * im;
            data[(size_t) (2 * k + 1)] = 0.0f;
        }
        fft.performRealOnlyInverseTransform (data.data());

        values.assign ((size_t) lags, 0.0f);
        const float zero = data[0];
        if (zero > 0.0f)
            for (int l = 0; l < lags; ++l)
                // Unbiased: a long lag overlaps fewer frames.
                values[(size_t) l] = data[(size_t) l] / zero * (float) frames / (float) (frames - l);
    }

    // Linear interpolation between lags; 0 beyond the longest.
    double at (double lag) const noexcept
    {
        if (lag < 0.0 || lag >= (double) values.size() - 1.0)
            return 0.0;
        const auto i = (size_t) lag;
        const double frac = lag - (double) i;
        return values[i] * (1.0 - frac) + values[i + 1] * frac;
    }

    // How strongly a beat of `period` frames recurs over its first `beats`
    // multiples; many of them pin the period to a fraction of a percent.
    double comb (double period, int beats) const noexcept
    {
        double sum = 0.0;
        int count = 0;
        for (int k = 1; k <= beats && k * period < (double) values.size() - 1.0; ++k, ++count)
            sum += at (k * period);
        return count > 0 ? sum / count : 0.0;
    }

private:
    std::vector<float> values;
};

// The onset envelope folded at `period` frames: the mean onset at each whole
// frame of phase over every beat of the file.
std::vector<double> foldAt (const std::vector<float>& onset, double period)
{
    const int frames = (int) onset.size();
    const int bins = std::max (1, (int) std::ceil (period));
    std::vector<double> folded ((size_t) bins, 0.0);
    for (int b = 0; b < bins && b < frames; ++b)
    {
        double sum = 0.0;
        int count = 0;
        for (double t = b; t < frames - 1; t += period, ++count)
        {
            const auto i = (size_t) t;
            const double frac = t - (double) i;
            sum += onset[i] * (1.0 - frac) + onset[i + 1] * frac;
        }
        folded[(size_t) b] = count > 0 ? sum / count : 0.0;
    }
    return folded;
}

// The largest folded value within `width` frames of `position` (wrapping).
double foldedPeak (const std::vector<double>& folded, double position, int width)
{
    const int bins = (int) folded.size();
    const int centre = (int) std::lround (position);
    double peak = 0.0;
    for (int d = -width; d <= width; ++d)
        peak = std::max (peak, folded[(size_t) (((centre + d) % bins + bins) % bins)]);
    return peak;
}

// The fold's largest value and its position, the fold's mean removed.
std::pair<double, double> foldedTop (const std::vector<double>& folded)
{
    double mean = 0.0;
    for (auto v : folded)
        mean += v;
    mean /= (double) folded.size();
    size_t top = 0;
    for (size_t b = 1; b < folded.size(); ++b)
        if (folded[b] > folded[top])
            top = b;
    return { folded[top] - mean, (double) top };
}

// How much the half-beat positions of a beat of `period` frames carry
// against the beats themselves: the eighth notes of the level.
double subdivision (const std::vector<float>& onset, double period)
{
    const auto folded = foldAt (onset, period);
    const double floor = *std::min_element (folded.begin(), folded.end());
    const auto top = foldedTop (folded);
    const int width = std::max (1, (int) std::lround (period * 0.03));
    const double beat = foldedPeak (folded, top.second, width) - floor;
    const double half = foldedPeak (folded, top.second + period / 2.0, width) - floor;
    return beat > 0.0 ? half / beat : 0.0;
}

struct Backbeat
{
    double period = 0.0; // the beat, in frames; 0 when there is no backbeat
    double snarePhase = -1.0;
};

// A backbeat: the snare recurs every two beats with the kick halfway
// between. The snare's cycle is the shortest level, from two of the fastest
// beats upwards, at which the snare band's strongest hit comes back a cycle
// later; at a shorter one the hit a cycle on is a hat or a kick's click.
Backbeat findBackbeat (const OnsetBands& bands, double fastest, double fps)
{
    const auto bpmOf = [fps] (double p) { return fps * 60.0 / p; };
    for (double cycle = 2.0 * fastest; bpmOf (cycle / 2.0) >= tactusLowestBpm; cycle *= 2.0)
    {
        const auto here = foldedTop (foldAt (bands.snare, cycle));
        const auto twiceFold = foldAt (bands.snare, 2.0 * cycle);
        const auto twice = foldedTop (twiceFold);
        const double floor = *std::min_element (twiceFold.begin(), twiceFold.end());
        const int twiceWidth = std::max (1, (int) std::lround (cycle * 0.02));
        const double top = foldedPeak (twiceFold, twice.second, twiceWidth) - floor;
        const double again = foldedPeak (twiceFold, twice.second + cycle, twiceWidth) - floor;
        if (again < snareRecurs * top)
            continue;

        const auto midFold = foldAt (bands.snare, cycle);
        const auto lowFold = foldAt (bands.low, cycle);
        const int width = std::max (1, (int) std::lround (cycle * 0.02));
        const double snare = foldedPeak (midFold, here.second, width);
        const double snareOpposite = foldedPeak (midFold, here.second + cycle / 2.0, width);
        const double kickOpposite = foldedPeak (lowFold, here.second + cycle / 2.0, width);
        const double kickMost = *std::max_element (lowFold.begin(), lowFold.end());
        if (snareOpposite <= 0.6 * snare && kickOpposite >= 0.5 * kickMost)
            return { cycle / 2.0, here.second };
        return {};
    }
    return {};
}
} // namespace

TempoChoice chooseTempo (const OnsetBands& bands, double fps)
{
    const auto& onset = bands.onset;
    TempoChoice choice;
    if (onset.size() < 4 || ! (fps > 0.0))
        return choice;

    const double slowestBeat = fps * 60.0 / lowestBpm;
    const Periodicity periodicity (onset, slowestBeat * 8.0);

    // The strongest pulse over 40..240 BPM in steps of 0.05% (the multiples of
    // a beat are sharp peaks: a coarser step would miss them), with a broad
    // preference for the tempos people dance and listen to. The pulse is
    // scored at one, two, four and eight beats: the beat, half bar, bar and
    // two bars all recur in metrical music, while a near-miss level (three
    // or five off-beats in the time of two beats) meets few of them.
    double bestWeighted = -1e9;
    for (double bpm = lowestBpm; bpm <= highestBpm; bpm *= 1.0005)
    {
        const double p = fps * 60.0 / bpm;
        // A beat that does not recur one beat later is no beat.
        if (periodicity.at (p) <= 0.0)
            continue;
        const double s = (periodicity.at (0.5 * p) + periodicity.at (p) + periodicity.at (2.0 * p) + periodicity.at (4.0 * p)
                          + periodicity.at (8.0 * p))
                         / 5.0;
        const double octaves = std::log2 (bpm / preferredBpm);
        const double weighted = s * std::exp (-0.5 * octaves * octaves);
        if (weighted > bestWeighted)
        {
            bestWeighted = weighted;
            choice = { bpm, s };
        }
    }

    // The exact period, from as many beats as the correlation reaches.
    double period = fps * 60.0 / choice.bpm;
    {
        const double centre = period;
        double best = -1e9;
        for (double p = centre * 0.994; p <= centre * 1.006; p += centre * 0.0001)
        {
            const double s = periodicity.comb (p, 64);
            if (s > best)
            {
                best = s;
                period = p;
            }
        }
    }

    // The metrical level. The levels of the pulse within the tapping range,
    // fastest first.
    const auto bpmOf = [fps] (double p) { return fps * 60.0 / p; };
    while (bpmOf (period) > tactusHighestBpm)
        period *= 2.0;
    while (bpmOf (period / 2.0) <= tactusHighestBpm)
        period /= 2.0;
    const double fastest = period;

    // A backbeat decides it; without one, the level nearest the preferred
    // tempo.
    const auto backbeat = findBackbeat (bands, fastest, fps);
    if (backbeat.period > 0.0)
    {
        period = backbeat.period;
        choice.snarePhase = backbeat.snarePhase;
    }
    else
    {
        double bestDistance = 1e9;
        for (double p = fastest; bpmOf (p) >= tactusLowestBpm; p *= 2.0)
        {
            const double distance = std::abs (std::log2 (bpmOf (p) / levelPreferredBpm));
            if (distance < bestDistance)
            {
                bestDistance = distance;
                period = p;
            }
        }
    }

    // Without a backbeat, a level whose onsets fall on every other beat and
    // hardly between the beats is the eighth-note pulse of the slower beat
    // (a ballad's or waltz's beats and their off-beats).
    if (backbeat.period <= 0.0 && bpmOf (2.0 * period) >= tactusLowestBpm && subdivision (onset, period) < weakSubdivision
        && subdivision (onset, 2.0 * period) < weakSubdivision)
        period *= 2.0;

    // Without a backbeat, a fast level with hardly anything between its
    // beats, and with every other beat weaker, is the eighth notes of the
    // slower beat (drums that fill the eighths of a slow groove). Even beats
    // at a fast tempo (a plain loop) keep their level.
    if (backbeat.period <= 0.0 && bpmOf (period) > fastLevelBpm && subdivision (onset, period) < bareSubdivision
        && subdivision (onset, 2.0 * period) < unevenBeats)
        period *= 2.0;

    // A slow beat whose half-beats carry eighth notes of their own is
    // tapped at the double (half-time trap and drum and bass feels): its
    // backbeat is then a snare once a bar.
    if (bpmOf (period) < slowestPlainBpm && bpmOf (period / 2.0) <= tactusHighestBpm
        && subdivision (onset, period / 2.0) >= strongSubdivision)
    {
        period /= 2.0;
        choice.beatsPerSnare = 4;
    }

    choice.bpm = bpmOf (period);
    return choice;
}
} // namespace brimza
