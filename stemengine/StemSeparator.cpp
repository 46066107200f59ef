// How the mix is split.
//
// The mix goes through a short-time Fourier transform (Hann windows, overlap
// and size from the settings). Every time-frequency bin is shared between
// the four stems by soft masks that add up to one, so the stems add up to
// the mix. A bin's power is first split three ways by median filtering:
// percussive (the median across nearby frequencies explains it), steady (the
// median across nearby frames does) and fluctuating (neither: gliding,
// short-lived partials as in speech and song). Then:
//
// - drums: the percussive share. A kick drum rings low and tonal after its
//   hit, so the medians hand its tail to the tonal shares; the kick is found
//   instead as a sound that comes back at many low-band onsets, and its
//   typical decay (the median over those onsets, scaled to each hit) is
//   taken from the tonal shares. What rings on in the kick's band off the
//   overtone lines of the bass note (its pitch tracked frame by frame) is
//   the kick's too.
// - bass: the tonal shares below a soft crossover, and the overtones of the
//   bass pitch followed frame by frame above it.
// - vocals: the fluctuating share (and a little of the steady one) in the
//   voice band, as far as left and right agree (a centred source is coherent
//   between the channels; spread instruments are not).
// - other: what remains.
//
// Two passes over the mix: the first stores the magnitudes that the medians
// and the kick search need; the second recomputes each frame's spectrum,
// applies the masks and overlap-adds the stems. "other" is the mix minus the
// three others, so rounding cannot make the sum drift from the mix.
#include "StemSeparator.h"

#include "RealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace brimza::stems
{
namespace
{
using Complex = std::complex<float>;

// x to the power p; whole powers (the usual settings) by repeated squaring,
// which is many times cheaper than std::pow in the per-bin loop.
class Power
{
public:
    explicit Power (double p) : exponent ((float) p), whole (p == std::floor (p) && p >= 0.0 && p <= 256.0 ? (int) p : -1) {}

    float operator() (float x) const
    {
        if (whole < 0)
            return std::pow (x, exponent);
        float result = 1.0f, base = x;
        for (int n = whole; n > 0; n >>= 1)
        {
            if (n & 1)
                result *= base;
            base *= base;
        }
        return result;
    }

private:
    float exponent;
    int whole;
};

// A window of values kept sorted, for medians of windows that slide one
// value at a time: an insertion and a removal cost far less than selecting
// the median of the whole window afresh.
class SortedWindow
{
public:
    void reset (float* storage) { values = storage, count = 0; }

    void insert (float v)
    {
        auto* at = std::upper_bound (values, values + count, v);
        std::move_backward (at, values + count, values + count + 1);
        *at = v;
        ++count;
    }

    void remove (float v)
    {
        auto* at = std::lower_bound (values, values + count, v);
        // Only values that were inserted are removed, and the input is
        // finite; should either fail, the window must still not be written
        // past its end.
        if (at == values + count || ! (*at == v))
        {
            jassertfalse;
            return;
        }
        std::move (at + 1, values + count, at);
        --count;
    }

    // The upper median when the count is even.
    float median() const { return count > 0 ? values[count / 2] : 0.0f; }

private:
    float* values = nullptr;
    int count = 0;
};

float median (float* begin, float* end)
{
    auto* mid = begin + (end - begin) / 2;
    std::nth_element (begin, mid, end);
    return *mid;
}

// Soft crossover: 1 well below `cutoff`, 0 well above, 0.5 at it; `octaves`
// is about the width of the fade.
float lowPassWeight (double hz, double cutoff, double octaves)
{
    if (hz <= 0.0)
        return 1.0f;
    const double x = std::log2 (hz / cutoff) / (octaves * 0.25);
    return (float) (1.0 / (1.0 + std::exp (x)));
}

struct Geometry
{
    int size, hop, bins, frames, length;
    // Bins of each frame whose magnitudes are kept: all of them, or the
    // lowest only when only the low band's masks are wanted.
    int stored;
    double rate;

    // First sample of frame t; frames start before the song so that every
    // sample is covered by `size / hop` frames.
    int frameStart (int t) const { return t * hop - size + hop; }
    double binHz (int k) const { return k * rate / size; }
};

// Reads frame t of one channel, windowed, into fft.time.
void loadFrame (const Geometry& g, const float* channel, const std::vector<float>& window, int t, RealFft& fft)
{
    const int start = g.frameStart (t);
    for (int n = 0; n < g.size; ++n)
    {
        const int i = start + n;
        fft.time[n] = (i >= 0 && i < g.length) ? channel[i] * window[(size_t) n] : 0.0f;
    }
}

// Frames before a hit's onset in which it already shows (frames overlap).
int hitLead (const SeparatorSettings& settings)
{
    return std::max (0, settings.overlap / 2);
}

// Finds repeated low hits (kick drums) and returns, per frame and low bin,
// the power that belongs to them: for each onset, the median over all onsets
// of how much each low bin rose above its level just before the hit. The
// onsets' frames into `hits` when there are enough of them to be kicks.
std::vector<float> kickPower (const Geometry& g, const std::vector<float>& magnitude, int kickBins,
                              const SeparatorSettings& settings, std::vector<int>* hits = nullptr)
{
    std::vector<float> result ((size_t) g.frames * (size_t) kickBins, 0.0f);
    const int firstBin = std::max (1, (int) std::ceil (30.0 * g.size / g.rate));
    const int tail = (int) std::round (settings.kickSeconds * g.rate / g.hop);
    if (kickBins <= firstBin || tail <= 0 || g.frames < 3)
        return result;

    auto mag = [&] (int t, int k) { return magnitude[(size_t) t * (size_t) g.stored + (size_t) k]; };

    std::vector<double> energy ((size_t) g.frames, 0.0);
    double total = 0.0;
    for (int t = 0; t < g.frames; ++t)
    {
        double e = 0.0;
        for (int k = firstBin; k < kickBins; ++k)
            e += (double) mag (t, k) * mag (t, k);
        energy[(size_t) t] = e;
        total += e;
    }
    const double floor = 1.0e-3 * total / g.frames + 1.0e-12;

    // Frames overlap, so a hit needs a few frames to rise fully: measure
    // each frame against the one half a frame length before.
    const int riseSpan = std::max (1, settings.overlap / 2);
    std::vector<double> rise ((size_t) g.frames, 0.0);
    for (int t = riseSpan; t < g.frames; ++t)
        rise[(size_t) t] = (energy[(size_t) t] + floor) / (energy[(size_t) (t - riseSpan)] + floor);

    std::vector<int> onsets;
    const int minGap = std::max (2, tail / 2);
    for (int t = 1; t + 1 < g.frames; ++t)
    {
        if (rise[(size_t) t] < settings.kickOnsetRatio || energy[(size_t) t] < floor * 10.0)
            continue;
        bool peak = true;
        for (int u = std::max (1, t - 2); u <= std::min (g.frames - 1, t + 2) && peak; ++u)
            peak = u == t || rise[(size_t) u] < rise[(size_t) t] || (rise[(size_t) u] == rise[(size_t) t] && u > t);
        if (peak && (onsets.empty() || t - onsets.back() >= minGap))
            onsets.push_back (t);
    }

    // One hit is no pattern: a single bass note would pass for a kick.
    if (onsets.size() < 4)
        return result;
    if (hits != nullptr)
        *hits = onsets;

    // Frames overlap, so a hit already shows in the frames before the one
    // where the low band rises most: the template starts `lead` frames
    // early and measures the rise against the frame before that.
    const int lead = hitLead (settings);
    const int span = lead + tail;
    std::vector<float> templ ((size_t) span * (size_t) kickBins, 0.0f);
    std::vector<float> values;
    values.reserve (onsets.size());
    for (int d = 0; d < span; ++d)
        for (int k = firstBin; k < kickBins; ++k)
        {
            values.clear();
            for (int t0 : onsets)
            {
                const int first = t0 - lead;
                const int t = first + d;
                if (first < 1 || t >= g.frames)
                    continue;
                const float before = mag (first - 1, k);
                const float now = mag (t, k);
                values.push_back (std::max (0.0f, now * now - before * before));
            }
            if (! values.empty())
                templ[(size_t) d * (size_t) kickBins + (size_t) k] = median (values.data(), values.data() + values.size());
        }

    // Each hit at its own level: the template scaled by the median, over
    // the low bins of its loudest frames, of how much this hit rose against
    // how much the template rises. The median keeps a bass note that starts
    // with the hit from passing for a louder kick.
    std::vector<float> ratios;
    auto hitLevel = [&] (int t0) {
        const int first = t0 - lead;
        if (first < 1)
            return 1.0;
        ratios.clear();
        for (int d = lead; d < std::min (span, lead + 3); ++d)
        {
            const int t = first + d;
            if (t >= g.frames)
                break;
            float peak = 0.0f;
            for (int k = firstBin; k < kickBins; ++k)
                peak = std::max (peak, templ[(size_t) d * (size_t) kickBins + (size_t) k]);
            for (int k = firstBin; k < kickBins; ++k)
            {
                const float typical = templ[(size_t) d * (size_t) kickBins + (size_t) k];
                if (typical <= 0.1f * peak)
                    continue;
                const float before = mag (first - 1, k), now = mag (t, k);
                ratios.push_back (std::max (0.0f, now * now - before * before) / typical);
            }
        }
        return ratios.empty() ? 1.0 : juce::jlimit (0.25, 4.0, (double) median (ratios.data(), ratios.data() + ratios.size()));
    };

    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const float level = (float) (hitLevel (onsets[i]) * settings.kickGain);
        const int first = std::max (0, onsets[i] - lead);
        const int next = i + 1 < onsets.size() ? onsets[i + 1] - lead : g.frames;
        const int end = std::min (g.frames, std::min (first + span, next));
        for (int t = first; t < end; ++t)
            for (int k = firstBin; k < kickBins; ++k)
                result[(size_t) t * (size_t) kickBins + (size_t) k] =
                    level * templ[(size_t) (t - first) * (size_t) kickBins + (size_t) k];
    }
    return result;
}

// Bass pitch candidates from 32 Hz up to `highest`, a quarter of a semitone
// apart.
std::vector<double> bassPitchCandidates (double highest)
{
    std::vector<double> candidates;
    for (double hz = 32.0; hz <= highest; hz *= std::pow (2.0, 1.0 / 48.0))
        candidates.push_back (hz);
    return candidates;
}

// The candidate whose first overtones carry the most energy (`at` gives the
// magnitude at a frequency), later overtones counting less; 0 when none has
// any.
template <typename LevelAt>
double mostSalientPitch (const std::vector<double>& candidates, LevelAt at)
{
    double best = 0.0, bestHz = 0.0;
    for (double hz : candidates)
    {
        double salience = 0.0, weight = 1.0;
        for (int h = 1; h <= 6; ++h, weight *= 0.75)
            salience += weight * std::sqrt ((double) at (hz * h));
        if (salience > best)
        {
            best = salience;
            bestHz = hz;
        }
    }
    return bestHz;
}

// Follows the bass line's pitch frame by frame and marks the overtones of its
// note, so that they go to the bass stem although they lie above the
// crossover. The pitch is the one whose first overtones carry the most tonal
// (non-drum) energy, with later overtones counting less.
class BassPitch
{
public:
    BassPitch (const Geometry& gIn, const SeparatorSettings& settingsIn)
        : g (gIn), settings (settingsIn), candidates (bassPitchCandidates (settings.bassPitchHighHz))
    {
    }

    void markHarmonics (const std::vector<float>& tonal, std::vector<float>& weights) const
    {
        std::fill (weights.begin(), weights.end(), 0.0f);
        if (settings.bassHarmonicShare <= 0.0 || candidates.empty())
            return;

        const double binHz = g.rate / g.size;
        auto at = [&] (double hz) {
            const double pos = hz / binHz;
            const int k = (int) pos;
            if (k + 1 >= (int) tonal.size())
                return 0.0f;
            return std::max (tonal[(size_t) k], tonal[(size_t) k + 1]);
        };

        const double bestHz = mostSalientPitch (candidates, at);
        // Only a fundamental that stands out of the low band is a bass note.
        if (bestHz <= 0.0 || at (bestHz) <= 0.0f)
            return;

        // Overtone h of a bass note is expected at about the fundamental's
        // level over h to the power `bassRolloff`; a bin louder than that
        // holds something else too and gives the bass only its part.
        const float share = (float) settings.bassHarmonicShare;
        const double fundamental = at (bestHz);
        for (int h = 2; h * bestHz < settings.bassHarmonicTopHz; ++h)
        {
            const double expected = fundamental * std::pow ((double) h, -settings.bassRolloff);
            const double centre = h * bestHz / binHz;
            const double spread = std::max (0.8, 0.01 * h * bestHz / binHz);
            const int from = std::max (0, (int) std::floor (centre - 3.0 * spread));
            const int to = std::min ((int) weights.size() - 1, (int) std::ceil (centre + 3.0 * spread));
            for (int k = from; k <= to; ++k)
            {
                const double d = (k - centre) / spread;
                const double level = tonal[(size_t) k];
                const double part = level > 0.0 ? std::min (1.0, (expected * expected) / (level * level)) : 0.0;
                weights[(size_t) k] = std::max (weights[(size_t) k], share * (float) (part * std::exp (-0.5 * d * d)));
            }
        }
    }

private:
    const Geometry& g;
    const SeparatorSettings& settings;
    std::vector<double> candidates;
};

// The bass line's pitch in every frame, found before the masks so that the
// low band can be shared by pitch: a bass note's energy sits on the lines of
// its overtone series, a kick's (a falling, decaying sweep) spreads between
// them. The kick power already found is taken out first, and a candidate
// needs overtones of its own (a kick's near-sine has none), in its own frame
// or in a frame next to it with the same pitch.
std::vector<float> bassPitchTrack (const Geometry& g, const std::vector<float>& magnitude, const std::vector<float>& kick,
                                   int kickBins, const SeparatorSettings& settings)
{
    std::vector<float> pitch ((size_t) g.frames, 0.0f);
    if (settings.lowCombShare <= 0.0)
        return pitch;
    const double binHz = g.rate / g.size;
    const auto candidates = bassPitchCandidates (settings.bassPitchHighHz);
    const int top = std::min (g.stored - 2, (int) std::ceil (7.0 * settings.bassPitchHighHz / binHz) + 2);
    std::vector<float> clean ((size_t) top + 2);
    std::vector<float> found ((size_t) g.frames, 0.0f);
    for (int t = 0; t < g.frames; ++t)
    {
        const float* mags = magnitude.data() + (size_t) t * (size_t) g.stored;
        for (int k = 0; k < top + 2; ++k)
        {
            const float m2 = mags[k] * mags[k];
            const float taken = k < kickBins ? kick[(size_t) t * (size_t) kickBins + (size_t) k] : 0.0f;
            clean[(size_t) k] = std::sqrt (std::max (0.0f, m2 - taken));
        }
        auto at = [&] (double hz) {
            const int k = (int) (hz / binHz);
            return k + 1 < top + 2 ? std::max (clean[(size_t) k], clean[(size_t) k + 1]) : 0.0f;
        };
        const double bestHz = mostSalientPitch (candidates, at);
        if (bestHz <= 0.0)
            continue;
        found[(size_t) t] = (float) bestHz;
        const double first = at (bestHz), overtones = std::max (at (2.0 * bestHz), at (3.0 * bestHz));
        if (first > 0.0 && overtones >= settings.lowCombOvertones * first)
            pitch[(size_t) t] = (float) bestHz;
    }

    // A mellow bass (near a sine) shows its overtones only now and then,
    // where no kick covers them; the note found there carries on through the
    // frames next to it that hold the same pitch.
    {
        // Carried frames keep the pitch of the frame that found the note, so
        // a kick's falling sweep cannot creep along from frame to frame.
        std::vector<float> anchor (pitch);
        auto carry = [&] (int t, int from) {
            const float note = anchor[(size_t) from];
            if (anchor[(size_t) t] <= 0.0f && note > 0.0f && std::abs (found[(size_t) t] - note) <= 0.03f * note)
            {
                anchor[(size_t) t] = note;
                pitch[(size_t) t] = found[(size_t) t];
            }
        };
        for (int t = 1; t < g.frames; ++t)
            carry (t, t - 1);
        for (int t = g.frames - 2; t >= 0; --t)
            carry (t, t + 1);
    }
    return pitch;
}

// How far each low bin lies on the overtone lines of the bass pitch `f0`
// (none when 0): 1 on a line, falling off over `spread` bins.
void markComb (const Geometry& g, double f0, double spread, int topBin, std::vector<float>& comb)
{
    std::fill (comb.begin(), comb.begin() + topBin, 0.0f);
    if (f0 <= 0.0)
        return;
    const double binHz = g.rate / g.size;
    for (int h = 1; h * f0 / binHz < topBin + 3.0 * spread; ++h)
    {
        const double centre = h * f0 / binHz;
        const int from = std::max (0, (int) std::floor (centre - 3.0 * spread));
        const int to = std::min (topBin - 1, (int) std::ceil (centre + 3.0 * spread));
        for (int k = from; k <= to; ++k)
        {
            const double d = (k - centre) / spread;
            comb[(size_t) k] = std::max (comb[(size_t) k], (float) std::exp (-0.5 * d * d));
        }
    }
}
// Per frame and bin (up to `bins`), the share of the bin's power that a
// kick hit brought: from where the hit's template starts to
// `drumBassAttackSeconds` after its onset, how much the bin rose above the
// frame before it. There the masks see the kick plainly, whatever rings
// beneath it; later in its decay a held bass note looks much the same.
void markAttacks (const Geometry& g, const std::vector<float>& magnitude, const std::vector<int>& hits, int bins,
                  const SeparatorSettings& settings, std::vector<float>& attack)
{
    attack.assign ((size_t) g.frames * (size_t) bins, 0.0f);
    const int lead = hitLead (settings);
    const int after = (int) std::lround (settings.drumBassAttackSeconds * g.rate / g.hop);
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const int before = hits[i] - lead - 1;
        const int next = i + 1 < hits.size() ? hits[i + 1] - lead : g.frames;
        if (before < 0)
            continue;
        const float* then = magnitude.data() + (size_t) before * (size_t) g.stored;
        for (int t = before + 1; t <= std::min ({ hits[i] + after, next - 1, g.frames - 1 }); ++t)
        {
            const float* now = magnitude.data() + (size_t) t * (size_t) g.stored;
            for (int k = 0; k < bins; ++k)
                attack[(size_t) t * (size_t) bins + (size_t) k] =
                    now[k] > 0.0f ? std::max (0.0f, 1.0f - (then[k] * then[k]) / (now[k] * now[k])) : 0.0f;
        }
    }
}

// The masks of a mix: the four stems into `out`, or (when `low` is given
// instead) the drum and bass masks of the bins up to `lowTopHz` into `low`,
// which needs neither the second pass's transforms nor the magnitudes of
// the upper bins.
bool runMasks (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
               const ProgressFunction& progress, StemBuffers* out, double lowTopHz, LowBandMasks* low)
{
    const int channels = mix.getNumChannels();
    const int length = mix.getNumSamples();
    if (out != nullptr)
    {
        for (auto* stem : { &out->vocals, &out->drums, &out->bass, &out->other })
            stem->setSize (channels, length, false, true, false);
        for (auto* stem : { &out->vocals, &out->drums, &out->bass })
            stem->clear();
    }
    if (low != nullptr)
        *low = LowBandMasks();
    if (channels == 0 || length == 0)
    {
        if (out != nullptr)
            out->other.makeCopyOf (mix);
        return true;
    }

    Geometry g;
    g.size = settings.fftSize;
    g.hop = settings.fftSize / settings.overlap;
    g.bins = g.size / 2 + 1;
    g.length = length;
    g.rate = sampleRate;
    g.frames = (length + g.size - g.hop + g.hop - 1) / g.hop;

    const int kickBins = std::min (g.bins, (int) std::ceil (settings.kickHighHz * 1.5 * g.size / g.rate) + 1);
    const int freqSpan = std::max (1, (int) std::round (settings.percussiveHz * g.size / g.rate / 2.0));
    // Bins whose masks are made: all, or the low band's.
    const int maskBins = low != nullptr ? std::min (g.bins, (int) std::ceil (lowTopHz * g.size / g.rate) + 2) : g.bins;
    g.stored = g.bins;
    if (low != nullptr)
    {
        // The low band's masks look up to the bass pitch's overtones (its
        // search), and the medians across frequency half their span further.
        const int pitchBins = (int) std::ceil (7.0 * settings.bassPitchHighHz * g.size / g.rate) + 4;
        g.stored = std::min (g.bins, std::max ({ maskBins, kickBins, pitchBins }) + freqSpan + 1);
        low->size = g.size;
        low->hop = g.hop;
        low->frames = g.frames;
        low->bins = maskBins;
        low->rate = g.rate;
        low->drums.assign ((size_t) g.frames * (size_t) maskBins, 0.0f);
        low->bass.assign ((size_t) g.frames * (size_t) maskBins, 0.0f);
        low->lineHz = settings.drumBassLineHz;
    }

    const float* left = mix.getReadPointer (0);
    const float* right = mix.getReadPointer (std::min (1, channels - 1));

    std::vector<float> window ((size_t) g.size);
    for (int n = 0; n < g.size; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / g.size));

    RealFft fft (g.size);
    std::vector<Complex> specL ((size_t) g.bins), specR ((size_t) g.bins);

    // The first pass costs about a third of the work.
    auto report = [&] (double fraction) { return ! progress || progress ((float) fraction); };
    const int reportEvery = 64;

    // Pass 1: magnitudes of the mix (left and right together).
    std::vector<float> magnitude ((size_t) g.frames * (size_t) g.stored);
    for (int t = 0; t < g.frames; ++t)
    {
        if (t % reportEvery == 0 && ! report (0.3 * t / g.frames))
            return false;
        loadFrame (g, left, window, t, fft);
        fft.forward (specL.data());
        loadFrame (g, right, window, t, fft);
        fft.forward (specR.data());
        float* row = magnitude.data() + (size_t) t * (size_t) g.stored;
        for (int k = 0; k < g.stored; ++k)
            row[k] = std::sqrt (0.5f * (std::norm (specL[(size_t) k]) + std::norm (specR[(size_t) k])));
    }

    std::vector<int> hits;
    const auto kick = kickPower (g, magnitude, kickBins, settings, &hits);
    // Without repeated low hits there is no kick's body to take from the
    // bass, however mellow the bass (a sine has no overtones to be found by).
    const bool kickFound = std::any_of (kick.begin(), kick.end(), [] (float v) { return v > 0.0f; });
    const float lowCombShare = kickFound ? (float) settings.lowCombShare : 0.0f;
    const auto bassTrack = kickFound ? bassPitchTrack (g, magnitude, kick, kickBins, settings)
                                     : std::vector<float> ((size_t) g.frames, 0.0f);
    if (low != nullptr)
    {
        low->bassPitch = bassTrack;
        markAttacks (g, magnitude, hits, maskBins, settings, low->attack);
    }
    if (! report (0.35))
        return false;

    // Per-bin weights that depend on frequency only.
    std::vector<float> bassWeight ((size_t) g.bins), voiceWeight ((size_t) g.bins), kickWeight ((size_t) g.bins);
    for (int k = 0; k < g.bins; ++k)
    {
        const double hz = g.binHz (k);
        bassWeight[(size_t) k] = lowPassWeight (hz, settings.bassCutoffHz, settings.bassCrossoverOctaves);
        voiceWeight[(size_t) k] = (1.0f - lowPassWeight (hz, settings.voiceLowHz, 1.0))
                                  * lowPassWeight (hz, settings.voiceHighHz, 1.0);
        kickWeight[(size_t) k] = k < kickBins ? lowPassWeight (hz, settings.kickHighHz, 0.5) : 0.0f;
    }

    const int timeSpan = std::max (1, (int) std::round (settings.harmonicSeconds * g.rate / g.hop / 2.0));
    const Power power (settings.maskPower), centrePower (settings.centrePower);

    // Pass 2 keeps the spectra of the frames around the current one for the
    // channel coherence: ring slot t % ringSize holds frame t.
    const int c = settings.coherenceFrames;
    const int ringSize = 2 * c + 1;
    std::vector<Complex> ringL ((size_t) ringSize * (size_t) g.bins), ringR ((size_t) ringSize * (size_t) g.bins);
    auto slot = [&] (std::vector<Complex>& ring, int t) { return ring.data() + (size_t) (t % ringSize) * (size_t) g.bins; };
    auto analyse = [&] (int t) {
        loadFrame (g, left, window, t, fft);
        fft.forward (slot (ringL, t));
        loadFrame (g, right, window, t, fft);
        fft.forward (slot (ringR, t));
    };
    const bool full = out != nullptr;
    for (int t = 0; full && t < std::min (c, g.frames); ++t)
        analyse (t);

    // Overlap-add of Hann analysis and synthesis windows sums to 3/8 of the
    // overlap (four or more); the inverse FFT is not normalised.
    const float synthesisScale = 1.0f / (0.375f * (float) settings.overlap * (float) g.size);

    // Per bin, the magnitudes of frames t - timeSpan .. t + timeSpan, sorted;
    // per frame, those of bins k - freqSpan .. k + freqSpan.
    const int timeWindow = 2 * timeSpan + 1;
    std::vector<float> timeStorage ((size_t) g.stored * (size_t) timeWindow), freqStorage ((size_t) (2 * freqSpan + 1));
    std::vector<SortedWindow> acrossTime ((size_t) g.stored);
    SortedWindow acrossFrequency;
    for (int k = 0; k < g.stored; ++k)
    {
        acrossTime[(size_t) k].reset (timeStorage.data() + (size_t) k * (size_t) timeWindow);
        for (int u = 0; u < std::min (timeSpan, g.frames); ++u)
            acrossTime[(size_t) k].insert (magnitude[(size_t) u * (size_t) g.stored + (size_t) k]);
    }
    std::vector<Complex> stemSpec ((size_t) g.bins);
    std::vector<float> drumShare ((size_t) g.bins), fluctuatingShare ((size_t) g.bins), centred ((size_t) g.bins),
        tonalMagnitude ((size_t) g.bins), bassHarmonics ((size_t) g.bins), comb ((size_t) g.bins, 0.0f);
    BassPitch bassPitch (g, settings);
    std::vector<float> masks[3];
    for (auto& m : masks)
        m.resize ((size_t) g.bins);
    juce::AudioBuffer<float>* stems[3] = { full ? &out->vocals : nullptr, full ? &out->drums : nullptr,
                                           full ? &out->bass : nullptr };

    for (int t = 0; t < g.frames; ++t)
    {
        if (t % reportEvery == 0 && ! report (0.35 + 0.6 * t / g.frames))
            return false;
        if (full && t + c < g.frames)
            analyse (t + c);

        const float* mags = magnitude.data() + (size_t) t * (size_t) g.stored;
        const Complex* frameL = slot (ringL, t);
        const Complex* frameR = slot (ringR, t);

        // Slide the time windows on to frames t - timeSpan .. t + timeSpan.
        const float* entering = t + timeSpan < g.frames ? mags + (size_t) timeSpan * (size_t) g.stored : nullptr;
        const float* leaving = t - timeSpan - 1 >= 0 ? mags - (size_t) (timeSpan + 1) * (size_t) g.stored : nullptr;
        for (int k = 0; k < g.stored; ++k)
        {
            // Out before in: the storage holds one window, no more.
            if (leaving != nullptr)
                acrossTime[(size_t) k].remove (leaving[k]);
            if (entering != nullptr)
                acrossTime[(size_t) k].insert (entering[k]);
        }
        if (lowCombShare > 0.0f)
            markComb (g, bassTrack[(size_t) t], settings.lowCombSpread, kickBins, comb);
        acrossFrequency.reset (freqStorage.data());
        for (int j = 0; j < std::min (freqSpan, g.stored); ++j)
            acrossFrequency.insert (mags[j]);

        for (int k = 0; k < g.stored; ++k)
        {
            if (k - freqSpan - 1 >= 0)
                acrossFrequency.remove (mags[k - freqSpan - 1]);
            if (k + freqSpan < g.stored)
                acrossFrequency.insert (mags[k + freqSpan]);

            // Harmonic (median across time) against percussive (median
            // across frequency).
            const float harmonic = acrossTime[(size_t) k].median();
            const float percussive = acrossFrequency.median();

            // Three shares of the bin's power: steady (the median across
            // time explains it), percussive (the median across frequency
            // does) and fluctuating (neither: gliding, short-lived partials
            // as in speech and song).
            const float hp = power (harmonic), pp = power (percussive);
            const float fp = std::max (0.0f, power (mags[k]) - hp - pp);
            const float all = hp + pp + fp;
            float drums = all > 0.0f ? pp / all : 0.0f;
            const float fluctuating = all > 0.0f ? fp / all : 0.0f;

            if (k < kickBins && kickWeight[(size_t) k] > 0.0f)
            {
                const float m2 = mags[k] * mags[k];
                const float share = m2 > 0.0f ? std::min (1.0f, kick[(size_t) t * (size_t) kickBins + (size_t) k] / m2) : 0.0f;
                drums = std::max (drums, share * kickWeight[(size_t) k]);
            }

            // Coherence of left and right around this frame: 1 for a source
            // panned to the centre, less for one panned aside or spread.
            Complex cross = 0.0f;
            float powerL = 0.0f, powerR = 0.0f;
            for (int u = std::max (0, t - c); full && u <= std::min (g.frames - 1, t + c); ++u)
            {
                const Complex l = slot (ringL, u)[k], r = slot (ringR, u)[k];
                cross += l * std::conj (r);
                powerL += std::norm (l);
                powerR += std::norm (r);
            }
            const float coherence = powerL + powerR > 0.0f ? 2.0f * std::abs (cross) / (powerL + powerR) : 0.0f;

            drumShare[(size_t) k] = drums;
            fluctuatingShare[(size_t) k] = std::min (fluctuating, 1.0f - drums);
            centred[(size_t) k] = centrePower (std::min (1.0f, coherence));
            tonalMagnitude[(size_t) k] = mags[k] * (1.0f - drums);
        }

        bassPitch.markHarmonics (tonalMagnitude, bassHarmonics);

        for (int k = 0; k < maskBins; ++k)
        {
            const float tonal = 1.0f - drumShare[(size_t) k];
            const float steady = tonal - fluctuatingShare[(size_t) k];
            const float bassBand = std::max (bassWeight[(size_t) k], bassHarmonics[(size_t) k]);
            const float rest = 1.0f - bassBand;
            // Tonal energy in the kick's band off the bass note's overtone
            // lines is the kick's (its ringing body), not the bass's.
            const float offLine = lowCombShare * bassWeight[(size_t) k] * kickWeight[(size_t) k]
                                  * (1.0f - comb[(size_t) k]);
            const float bassPart = std::max (bassWeight[(size_t) k] - offLine, bassHarmonics[(size_t) k]);
            const float toDrums = std::min (offLine, bassBand - bassPart);
            masks[0][(size_t) k] = (fluctuatingShare[(size_t) k] + (float) settings.steadyVoiceShare * steady) * rest
                                   * voiceWeight[(size_t) k] * centred[(size_t) k];
            masks[1][(size_t) k] = drumShare[(size_t) k] + tonal * toDrums;
            masks[2][(size_t) k] = tonal * bassPart;
        }

        if (! full)
        {
            std::copy (masks[1].begin(), masks[1].begin() + maskBins, low->drums.begin() + (ptrdiff_t) t * maskBins);
            std::copy (masks[2].begin(), masks[2].begin() + maskBins, low->bass.begin() + (ptrdiff_t) t * maskBins);
            continue;
        }

        const int start = g.frameStart (t);
        for (int s = 0; s < 3; ++s)
            for (int ch = 0; ch < channels; ++ch)
            {
                const Complex* spectrum = ch == 0 ? frameL : frameR;
                for (int k = 0; k < g.bins; ++k)
                    stemSpec[(size_t) k] = spectrum[k] * masks[s][(size_t) k];
                fft.inverse (stemSpec.data());
                float* dest = stems[s]->getWritePointer (ch);
                for (int n = std::max (0, -start); n < g.size && start + n < length; ++n)
                    dest[start + n] += fft.time[n] * window[(size_t) n] * synthesisScale;
            }
    }

    for (int ch = 0; full && ch < channels; ++ch)
    {
        float* other = out->other.getWritePointer (ch);
        const float* m = mix.getReadPointer (ch);
        float* v = out->vocals.getWritePointer (ch);
        float* d = out->drums.getWritePointer (ch);
        float* b = out->bass.getWritePointer (ch);
        for (int i = 0; i < length; ++i)
        {
            // The mix is finite; a stem that is not (an overflow the masks
            // did not foresee) gives its sample to "other" rather than play.
            if (! std::isfinite (v[i] + d[i] + b[i]))
                v[i] = d[i] = b[i] = 0.0f;
            other[i] = m[i] - v[i] - d[i] - b[i];
        }
    }

    return report (1.0);
}
} // namespace

bool separateStems (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                    const ProgressFunction& progress, StemBuffers& out)
{
    return runMasks (mix, sampleRate, settings, progress, &out, 0.0, nullptr);
}

bool lowBandMasks (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                   double topHz, const ProgressFunction& progress, LowBandMasks& out)
{
    return runMasks (mix, sampleRate, settings, progress, nullptr, topHz, &out);
}

LowBandMasks::Share LowBandMasks::shareAt (double sample, double hz) const
{
    Share share;
    if (frames <= 0 || bins <= 0)
        return share;
    // Frame t is centred on sample t * hop - size + hop + size / 2.
    const int t = juce::jlimit (0, frames - 1, (int) std::lround ((sample + size / 2 - hop) / hop));
    // The bins around the frequency, weighted as a triangle one bin wide
    // either side: a coarser spectrum's bin spans about that many of these.
    const double at = hz * size / rate;
    double d = 0.0, b = 0.0, a = 0.0, weights = 0.0;
    for (int k = (int) std::floor (at) - 1; k <= (int) std::ceil (at) + 1; ++k)
    {
        const double w = std::max (0.0, 1.0 - std::abs (k - at) / 1.5);
        if (k < 0 || k >= bins || w <= 0.0)
            continue;
        const size_t i = (size_t) t * (size_t) bins + (size_t) k;
        d += w * drums[i];
        b += w * bass[i];
        a += w * (attack.empty() ? 0.0f : attack[i]);
        weights += w;
    }
    if (d + b <= 1.0e-4)
        return share;
    share.drums = (float) (d / (d + b));
    share.forDrums = (float) (a / weights);
    // On an overtone line of the bass note the masks know the bass by its
    // pitch; between the lines they only guess.
    const double f0 = bassPitch.empty() ? 0.0 : bassPitch[(size_t) t];
    if (f0 > 0.0)
    {
        const double off = (hz - std::max (1.0, std::round (hz / f0)) * f0) / lineHz;
        share.forBass = (float) std::exp (-0.5 * off * off);
    }
    return share;
}
} // namespace brimza::stems
