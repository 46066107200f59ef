// Tempo and metrical level of an onset envelope: the envelope's
// autocorrelation at a beat's multiples finds the pulse and many bars of it
// pin the exact period; the level a listener taps is then chosen among the
// pulse's metrical relatives by a fitted linear score of how the onsets of
// each band fall on and between the beats of each.
#include "deck/analysis/TempoLevel.h"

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
constexpr double tactusHighestBpm = 190.0;
constexpr double preferredBpm = 110.0;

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

// The backbeat's evidence at a level of `period` frames, from the snare and
// low bands folded over two beats: the snare's strongest beat, how little
// the snare hits the other beat and the half-beats, how much the kick does.
struct SnareEvidence
{
    double alternates = 0.0; // 1 when the snare hits one beat of two only
    double halfBeats = 0.0; // the snare's share at the half-beats
    double kickOpposite = 0.0; // the kick on the snare's other beat, against its strongest
};

SnareEvidence snareEvidence (const OnsetBands& bands, double period)
{
    const auto snareFold = foldAt (bands.snare, 2.0 * period);
    const auto lowFold = foldAt (bands.low, 2.0 * period);
    const double snareFloor = *std::min_element (snareFold.begin(), snareFold.end());
    const double lowFloor = *std::min_element (lowFold.begin(), lowFold.end());
    const auto top = foldedTop (snareFold);
    const int width = std::max (1, (int) std::lround (period * 0.03));
    const double snare = foldedPeak (snareFold, top.second, width) - snareFloor;
    if (! (snare > 0.0))
        return {};
    const double other = foldedPeak (snareFold, top.second + period, width) - snareFloor;
    const double half = std::max (foldedPeak (snareFold, top.second + 0.5 * period, width),
                                  foldedPeak (snareFold, top.second - 0.5 * period, width))
                        - snareFloor;
    const double kickMost = *std::max_element (lowFold.begin(), lowFold.end()) - lowFloor;
    const double kick = foldedPeak (lowFold, top.second + period, width) - lowFloor;
    return { juce::jlimit (0.0, 1.0, 1.0 - other / snare), juce::jlimit (0.0, 1.0, half / snare),
             kickMost > 0.0 ? juce::jlimit (0.0, 1.0, kick / kickMost) : 0.0 };
}

// The weights of the level features (in the order describe() fills them).
// They are fitted, not tuned: bench/TempoLevelFit.cpp fits a softmax over
// each track's candidate levels (the score of a level is the weighted sum of
// its features, the label the level a listener taps), L2-regularised, on
// generated tracks of every style and kit of bench/TempoCorpus.cpp over many
// seeds, and reports its accuracy on seeds held out of the fit. A threshold
// rule per style read off a few tracks does not carry over to other music;
// a few dozen weights fitted on thousands of tracks do. Refit with
// `bench/tempo-level-fit.sh BUILD_DIR` and paste its table here.
constexpr std::array<double, levelFeatureCount> levelWeights {
    // @weights-begin
    1.45894, -2.57309, 1.03152, 0.16775, -0.768684, -0.275303,
    0.312999, 0.903507, 2.05253, -0.178217, 0.460514, 0.391436,
    1.51479, 0.972916, 0.699214, 0.700197, -2.77068, -3.58643,
    0.15393, 0.223699, 1.58111, 1.59794, 1.55178,
    // @weights-end
};

struct Pulse
{
    double bpm = 120.0, score = -1.0, period = 0.0;
};

// The strongest pulse over 40..240 BPM in steps of 0.05% (the multiples of a
// beat are sharp peaks: a coarser step would miss them), with a broad
// preference for the tempos people dance and listen to, and its exact
// period from as many beats as the correlation reaches. The pulse is scored
// at one, two, four and eight beats: the beat, half bar, bar and two bars
// all recur in metrical music, while a near-miss level (three or five
// off-beats in the time of two beats) meets few of them.
Pulse findPulse (const Periodicity& periodicity, double fps)
{
    Pulse pulse;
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
            pulse.bpm = bpm;
            pulse.score = s;
        }
    }

    const double centre = fps * 60.0 / pulse.bpm;
    pulse.period = centre;
    double best = -1e9;
    for (double p = centre * 0.994; p <= centre * 1.006; p += centre * 0.0001)
    {
        const double s = periodicity.comb (p, 64);
        if (s > best)
        {
            best = s;
            pulse.period = p;
        }
    }
    pulse.bpm = fps * 60.0 / pulse.period;
    return pulse;
}

// The fastest level of `period` (by octaves) within the tapping range.
double fastestLevel (double period, double fps)
{
    const auto bpmOf = [fps] (double p) { return fps * 60.0 / p; };
    while (bpmOf (period) > tactusHighestBpm)
        period *= 2.0;
    while (bpmOf (period / 2.0) <= tactusHighestBpm)
        period /= 2.0;
    return period;
}

// The features from the onset periodicity at the pulse to the snare's at
// half a beat.
constexpr size_t firstPeriodicity = 2, lastPeriodicity = 13;

LevelCandidates describe (const OnsetBands& bands, double fps, const Periodicity& all)
{
    LevelCandidates result;
    const auto pulse = findPulse (all, fps);
    result.pulseScore = pulse.score;

    const double slowestCandidate = fps * 60.0 / tactusLowestBpm;
    const Periodicity low (bands.low, slowestCandidate * 4.0);
    const Periodicity snare (bands.snare, slowestCandidate * 4.0);
    const auto backbeat = findBackbeat (bands, fastestLevel (pulse.period, fps), fps);

    // The metrical relatives of the pulse a listener may tap instead: its
    // double and half, the bar of three or the beat of a bar of three, and
    // the dotted levels a syncopated pattern suggests.
    for (double factor : { 0.25, 1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0, 4.0 })
    {
        const double bpm = pulse.bpm * factor;
        if (bpm < tactusLowestBpm || bpm > tactusHighestBpm)
            continue;
        const double p = fps * 60.0 / bpm;
        const double octaves = std::log2 (bpm / preferredBpm);
        const auto evidence = snareEvidence (bands, p);
        const auto near = [] (double a, double b) { return std::abs (a / b - 1.0) < 0.02; };
        LevelCandidate c;
        c.bpm = bpm;
        c.features = {
            // The tempo itself: people tap near 110 BPM, rarely far from it.
            octaves,
            octaves * octaves,
            // How well the whole envelope repeats at the level: at the beat,
            // half-beat, third, two, three and four beats (bars of four or
            // three), and the pulse search's own blend.
            (all.at (0.5 * p) + all.at (p) + all.at (2.0 * p) + all.at (4.0 * p) + all.at (8.0 * p)) / 5.0,
            all.at (p),
            all.at (p / 2.0),
            all.at (p / 3.0),
            all.at (2.0 * p),
            all.at (3.0 * p),
            all.at (4.0 * p),
            // The kick and bass, and the snares, at the beat and at two
            // beats (a backbeat: the snare every other beat).
            low.at (p),
            low.at (2.0 * p),
            snare.at (p),
            snare.at (2.0 * p),
            snare.at (p / 2.0),
            // What falls between the beats: the half-beats, the alternate
            // beats, the quarter- and eighth-beats (hats racing in 32nds of
            // a slow level are the 16ths of a faster one), and the kicks'
            // half-beats.
            subdivision (bands.onset, p),
            subdivision (bands.onset, 2.0 * p),
            subdivision (bands.onset, p / 2.0),
            subdivision (bands.onset, p / 4.0),
            subdivision (bands.low, p),
            // The backbeat: the snare on one beat of two with the kick on
            // the other, the snare on the half-beats, and whether the
            // backbeat search puts the snare every two or every four beats.
            evidence.alternates * evidence.kickOpposite,
            evidence.halfBeats,
            backbeat.period > 0.0 && near (backbeat.period, p) ? 1.0 : 0.0,
            backbeat.period > 0.0 && near (backbeat.period, 2.0 * p) ? 1.0 : 0.0,
        };
        result.levels.push_back (c);
    }

    // The periodicities against the strongest candidate's: what matters is
    // which level repeats best, not how cleanly the whole track repeats (a
    // programmed loop repeats perfectly at every level).
    for (size_t k = firstPeriodicity; k <= lastPeriodicity; ++k)
    {
        double most = 0.0;
        for (const auto& c : result.levels)
            most = std::max (most, std::abs (c.features[k]));
        if (most > 1e-9)
            for (auto& c : result.levels)
                c.features[k] /= most;
    }
    return result;
}
} // namespace

LevelCandidates describeLevels (const OnsetBands& bands, double fps)
{
    if (bands.onset.size() < 4 || ! (fps > 0.0))
        return {};
    const Periodicity periodicity (bands.onset, fps * 60.0 / lowestBpm * 8.0);
    return describe (bands, fps, periodicity);
}

TempoChoice chooseTempo (const OnsetBands& bands, double fps)
{
    TempoChoice choice;
    const auto candidates = describeLevels (bands, fps);
    choice.score = candidates.pulseScore;
    if (candidates.levels.empty())
        return choice;

    double best = -1e300;
    for (const auto& level : candidates.levels)
    {
        double score = 0.0;
        for (size_t i = 0; i < levelWeights.size(); ++i)
            score += levelWeights[i] * level.features[i];
        if (score > best)
        {
            best = score;
            choice.bpm = level.bpm;
        }
    }

    // Where the snare falls at the chosen level: on every other beat (a
    // backbeat) or once a bar (a half-time feel), for the beat phase and the
    // downbeat.
    const double period = fps * 60.0 / choice.bpm;
    const auto backbeat = findBackbeat (bands, fastestLevel (period, fps), fps);
    if (backbeat.period > 0.0)
    {
        if (std::abs (backbeat.period / period - 1.0) < 0.02)
            choice.snarePhase = backbeat.snarePhase;
        else if (std::abs (backbeat.period / (2.0 * period) - 1.0) < 0.02)
        {
            choice.snarePhase = backbeat.snarePhase;
            choice.beatsPerSnare = 4;
        }
    }
    return choice;
}
} // namespace brimza
