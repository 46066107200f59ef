// Tempo, beat grid and first downbeat of a piece of music.
#include "deck/analysis/MusicalTiming.h"

#include "deck/analysis/HarmonicChange.h"
#include "deck/analysis/LargeBuffer.h"
#include "deck/analysis/LowEndSums.h"
#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/SeriesLowPass.h"
#include "deck/analysis/TempoLevel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace brimza
{
namespace
{
constexpr double minimumBpm = 40.0;
constexpr double maximumBpm = 240.0;
// The fastest tempo kicks on every eighth of a reading double it to: the
// fastest four-to-the-floor (gabber) is about 200.
constexpr double fastestEighthKicksBpm = 200.0;
// The slowest tempo at which a snare on two off-beats of the bar, two beats
// apart, is a backbeat the grid stands half a beat from: below it, a
// dembow's or a reggaeton's snare on the and of two and of four is the
// groove itself, its kicks on the beats.
constexpr double slowestTwoStepBpm = 140.0;
// The tempi of moombahton's dembow (106-112) and of house (118-128), with
// room either side, where the harmony's turn on the bar line may also move a
// grid whose kicks leave it open.
constexpr double slowestDembowBpm = 95.0, fastestHouseBpm = 130.0;
// Below reggaeton's and dancehall's tempi (88-105), with room: where the
// harmony's turn may move a grid whose kicks are syncopated.
constexpr double slowestSyncopatedKicksBpm = 80.0;
// How many times as far the low end rises on a grid's beats as on its
// off-beats where a kick stands on every beat with nothing low between, so
// that no snare move takes the grid off them.
constexpr double lowEndOnTheBeatsAloneRatio = 10.0;
// The most the whole mix's onsets may stand at a place a kick move looks
// at, against those on the grid's beats, for what rises there to be the
// tail of the sound on the beats rather than a sound of its own.
constexpr double tailOnsetsMost = 0.05;

struct Grid
{
    double bpm = 0.0;
    double phase = 0.0; // frame of the first beat
    double fit = -1.0;
};

// A phase moved forward by less than a beat, brought back within the beat.
double withinTheBeat (double moved, double period)
{
    return moved >= period ? moved - period : moved;
}

// How well a constant grid fits the onsets: their mean on its beats, the
// first seconds counting up to twice. Played music drifts a little; where it
// does, the grid keeps to where the song starts (the first beat a performer
// cues) and still fits the rest.
double startWeightedFit (const std::vector<float>& onsets, const std::vector<float>& weights, double period, double phase)
{
    const int frames = (int) onsets.size();
    double sum = 0.0, total = 0.0;
    for (double t = phase; t < frames - 1; t += period)
    {
        if (t < 0.0)
            continue;
        const int i = (int) t;
        const double frac = t - i;
        const double w = weights[(size_t) i];
        sum += w * (onsets[(size_t) i] * (1.0 - frac) + onsets[(size_t) i + 1] * frac);
        total += w;
    }
    return total > 0.0 ? sum / total : 0.0;
}

// The constant grid (tempo within 2% of `bpm`, any phase) that puts the most
// onset energy on its beats. The deck plays a constant grid, so this fits the
// grid it draws and quantises to, over the whole analysed span, rather than
// beats tracked one by one.
Grid fitGrid (const std::vector<float>& onsets, double bpm)
{
    const double fps = OnsetEnvelope::fps;
    constexpr double startSeconds = 8.0;
    std::vector<float> weights (onsets.size());
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = (float) (1.0 + std::exp (-(double) i / (fps * startSeconds)));

    Grid best;
    for (double b = 0.98 * bpm; b < 1.02 * bpm; b += 0.0005 * bpm)
    {
        const double period = fps * 60.0 / b;
        for (int p = 0; p < (int) std::ceil (period); ++p)
            if (const double fit = startWeightedFit (onsets, weights, period, p); fit > best.fit)
                best = { b, (double) p, fit };
    }
    // Tempo and phase together, to a fiftieth of the coarse tempo step and a
    // tenth of a frame (0.6 ms): on a short file the coarse steps alone land
    // a whole step off wherever a neighbouring step's beats meet whole frames
    // better.
    const Grid coarse = best;
    for (double b = coarse.bpm - 0.0005 * bpm; b <= coarse.bpm + 0.0005 * bpm; b += 0.00005 * bpm)
    {
        const double period = fps * 60.0 / b;
        for (double d = -1.0; d <= 1.0001; d += 0.1)
            if (const double fit = startWeightedFit (onsets, weights, period, coarse.phase + d); fit > best.fit)
                best = { b, coarse.phase + d, fit };
    }
    return best;
}

// The snare's (or clap's) crack on each sixteenth of a four-beat bar of the
// grid at `phase`, averaged over the song's bars.
std::array<double, 16> crackOnSixteenths (const OnsetEnvelope& envelope, double period, double phase)
{
    OnsetEnvelope only;
    only.onset = envelope.crack;
    only.low.assign (envelope.crack.size(), 0.0f);
    const auto snare = smoothedOnsets (only, 0.0);
    std::array<double, 16> means {};
    for (int k = 0; k < 16; ++k)
        means[(size_t) k] = gridMean (snare, 4.0 * period, phase + k * 0.25 * period);
    return means;
}

// A snare (or clap) on every other beat of the grid at `phase`, twice as
// loud as on the beats between and three times as loud as anywhere between
// the beats, to a sixteenth.
bool clearBackbeat (const OnsetEnvelope& envelope, double period, double phase)
{
    const auto crack = crackOnSixteenths (envelope, period, phase);
    double onBeat[4] {}, elsewhere = 0.0;
    for (int k = 0; k < 16; ++k)
    {
        if (k % 4 == 0)
            onBeat[k / 4] = crack[(size_t) k];
        else
            elsewhere = std::max (elsewhere, crack[(size_t) k]);
    }
    const double oneAndThree = std::min (onBeat[0], onBeat[2]), twoAndFour = std::min (onBeat[1], onBeat[3]);
    return (oneAndThree > 2.0 * std::max (onBeat[1], onBeat[3]) || twoAndFour > 2.0 * std::max (onBeat[0], onBeat[2]))
           && std::max (oneAndThree, twoAndFour) > 3.0 * elsewhere;
}

// How clearly the snare (or clap) keeps to every other beat of the grid at
// `phase`: its loudness on the louder two beats of the bar against the
// other two, where it is also three times as loud there as on any sixteenth
// between the eighths; 0 where it is not. The off-beats do not count against
// it: stabs, an open hat or a skank on the and of a beat rise in the middle
// and high bands as far as a snare (breakbeat, UK garage).
double backbeatContrast (const OnsetEnvelope& envelope, double period, double phase)
{
    const auto crack = crackOnSixteenths (envelope, period, phase);
    double onBeat[4] {}, sixteenths = 0.0;
    for (int k = 0; k < 16; ++k)
    {
        if (k % 4 == 0)
            onBeat[k / 4] = crack[(size_t) k];
        else if (k % 2 == 1)
            sixteenths = std::max (sixteenths, crack[(size_t) k]);
    }
    const double oneAndThree = std::min (onBeat[0], onBeat[2]), twoAndFour = std::min (onBeat[1], onBeat[3]);
    const bool onTwoAndFour = twoAndFour > oneAndThree;
    const double backbeat = onTwoAndFour ? twoAndFour : oneAndThree;
    const double between = onTwoAndFour ? std::max (onBeat[0], onBeat[2]) : std::max (onBeat[1], onBeat[3]);
    return backbeat > 3.0 * sixteenths ? backbeat / std::max (between, 1e-9) : 0.0;
}

// A backbeat on two off-beats of the grid's bar, two beats apart: the
// snare's crack there a third louder than anywhere else in the bar (the
// grid's beats, the other two off-beats, the sixteenths between). Drum and
// bass's two-step puts a kick on the and of three, just before the snare on
// four, which rises out of the quiet while the kick on one lands on a held
// bass: the fit, the kicks told by their pitch and the low end's loudness
// take that kick for a beat, and the snare then falls half a beat off every
// other beat of the grid. A shaker, a ride and the bass's snarl raise the
// crack everywhere, so the snare stands less than three times over them as
// a clear backbeat asks.
bool backbeatOnTheOffBeats (const OnsetEnvelope& envelope, double period, double phase)
{
    if (OnsetEnvelope::fps * 60.0 / period < slowestTwoStepBpm)
        return false;
    const auto crack = crackOnSixteenths (envelope, period, phase);
    double beats = 0.0;
    for (int k = 0; k < 16; k += 4)
        beats = std::max (beats, crack[(size_t) k]);
    const double first = std::min (crack[2], crack[10]), second = std::min (crack[6], crack[14]);
    const double pair = std::max (first, second), others = first > second ? std::max (crack[6], crack[14]) : std::max (crack[2], crack[10]);
    double elsewhere = 0.0;
    for (int k = 1; k < 16; k += 2)
        elsewhere = std::max (elsewhere, crack[(size_t) k]);
    return pair > 1.3 * std::max ({ beats, others, elsewhere });
}

// The snare's crack and the low end at their loudest on the grid's beats of
// a bar, and on its off-beats.
struct OnAndOff
{
    double snareOn = 0.0, snareOff = 0.0, kickOn = 0.0, kickOff = 0.0;
};

OnAndOff snareAndKickOnAndOff (const OnsetEnvelope& envelope, const Grid& grid)
{
    const auto band = [] (const std::vector<float>& values) {
        OnsetEnvelope only;
        only.onset = values;
        only.low.assign (values.size(), 0.0f);
        return smoothedOnsets (only, 0.0);
    };
    const auto kick = band (envelope.low), snare = band (envelope.crack);
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    OnAndOff m;
    for (int half = 0; half < 8; ++half)
    {
        const double at = grid.phase + half * 0.5 * period;
        double& s = half % 2 == 0 ? m.snareOn : m.snareOff;
        double& k = half % 2 == 0 ? m.kickOn : m.kickOff;
        s = std::max (s, gridMean (snare, 4.0 * period, at));
        k = std::max (k, gridMean (kick, 4.0 * period, at));
    }
    return m;
}

// The grid's phase, or the one half a beat later where the snare says so.
// A kick on the and of a beat and hats between the beats can carry as much
// onset energy as the beats themselves (drum and bass), and so can a bass
// line on the off-beats; the snare, heard by its loudness rather than by
// how far it rises out of the quiet and only where the middle and high
// bands rise together (a bass note's rise stays in the middle bands), lands
// on the beat. Its strongest place in the bar clearly off the beats, with
// the kick not clearly on them, moves the grid by half a beat.
double snareOnTheBeat (const OnsetEnvelope& envelope, const Grid& grid)
{
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    const auto [snareOn, snareOff, kickOn, kickOff] = snareAndKickOnAndOff (envelope, grid);
    // A clear backbeat half a beat away, and none on the grid, moves it
    // whatever the kick does: a two-step's kicks (on one and the and of
    // three) can rise in the low band no more than a bass on the off-beats.
    // So does a backbeat there twice as loud as on the beats between it
    // and half again as clear as any on the grid, whatever plays on its
    // off-beats: a breakbeat whose kicks fall on the ands more often than
    // on the beats, under stabs or an open hat on the off-beats, draws the
    // fit onto those off-beats, where the snare leaves no clear backbeat
    // (and a ghost snare on three can leave the real one less than four
    // times as loud as there).
    const double contrastBetween = backbeatContrast (envelope, period, grid.phase + 0.5 * period);
    const bool backbeatBetween = (clearBackbeat (envelope, period, grid.phase + 0.5 * period)
                                  && ! clearBackbeat (envelope, period, grid.phase))
                                 || (contrastBetween > 2.0 && contrastBetween > 1.5 * backbeatContrast (envelope, period, grid.phase));
    // A low end that rises on the grid's beats ten times as far as on any of
    // its off-beats (a kick on every beat, nothing low between) keeps it
    // against those two: closed hats on every off-beat, those after the clap
    // masked by its tail, stand out on the other two off-beats as a backbeat
    // would, and where the clap barely cracks (under a tom-like kick's crack
    // on every beat, or quieter there than the hats) nothing on the grid's
    // beats outweighs them. A breakbeat's kicks on the ands, or a two-step's
    // kick on one, leave the off-beats of a grid drawn off them less bare.
    const bool lowEndOnTheBeatsAlone = kickOn > lowEndOnTheBeatsAloneRatio * kickOff;
    if (! (snareOff > 1.5 * snareOn && kickOn < 1.5 * kickOff)
        && (lowEndOnTheBeatsAlone || (! backbeatBetween && ! backbeatOnTheOffBeats (envelope, period, grid.phase))))
        return grid.phase;
    return withinTheBeat (grid.phase + 0.5 * period, period);
}

// The grid's phase, or the one on the other lattice of half-beats where
// the onsets between the grid's half-beats come early. Swing delays every
// other sixteenth: from the beat, the swung sixteenth falls after more than
// a quarter of a beat; from the swung sixteenth, the next beat falls after
// less. Loud hats on every swung sixteenth (UK garage) meet the onsets as
// well as the beats do, and the fit can land on them, where the beats then
// come early.
double offTheSwungSixteenths (const std::vector<float>& onsets, const Grid& grid)
{
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    const auto at = [&] (double beats) { return gridMean (onsets, period, grid.phase + beats * period); };
    // Where the onsets peak between each half of the beat and the next
    // (from a tenth to four tenths of a beat in): early after both halves
    // (a shuffle of eighths, its off-beat two thirds in, peaks early after
    // the off-beat only), clearly above the straight sixteenth and the
    // window's edge (a kick's tail), and at least a quarter as high as the
    // grid's own half-beats (a murmur between a four to the floor's kicks
    // is no lattice of sixteenths).
    double shift = 0.0;
    for (const double half : { 0.0, 0.5 })
    {
        double best = -1.0, where = 0.25;
        for (double x = 0.1 * period; x <= 0.4 * period; x += 0.25)
            if (const double m = at (half + x / period); m > best)
            {
                best = m;
                where = x / period;
            }
        if (where > 0.225 || best < 1.5 * at (half + 0.25) || best < 1.5 * at (half + 0.1) || best < 0.25 * at (half))
            return grid.phase;
        shift += 0.5 * where;
    }
    return withinTheBeat (grid.phase + shift * period, period);
}

// The low end at each frame of the envelope, filtered a block at a time at
// the file's rate (the frames only need each block's sums).
struct LowEnd
{
    // How far the low end (below about 120 Hz) rises by loudness: its level
    // over 17 ms (three frames) against the level three frames before. The
    // envelope's onsets rise on a log scale, so a bass note out of near
    // silence rises as far as a kick landing on the bass still ringing; by
    // loudness, a kick is the larger.
    std::vector<float> rise;
    // Its pitch (below about 250 Hz) over 17 ms: the mean frequency by
    // power, from how fast the signal changes against how loud it is (the
    // power of its difference over its own). A kick's pitch falls as it
    // sounds; a bass note holds its own.
    std::vector<float> pitch;
    // The low bands' onsets, on the envelope's log scale. A kick landing on
    // a bass still ringing, or on one swelling back after the last kick,
    // adds little to the low end's loudness but rises clearly here.
    std::vector<float> onset;
    // The low end's level (below about 120 Hz) over 17 ms, that `rise` is
    // taken from.
    std::vector<float> level;
};

// The low end from its sums, those the onsets' pass left to take taken here.
LowEnd lowEnd (const juce::AudioBuffer<float>& audio, double sampleRate, LowEndSums& sums, int frames)
{
    const int n = audio.getNumSamples();
    const float* x = audio.getReadPointer (0);
    while (sums.done() < n)
    {
        const int start = sums.done();
        sums.filterAndAdd (x + start, std::min (LowEndSums::blockSize, n - start));
    }
    sums.keepFrames (frames);
    const auto& squares = sums.squares;
    const auto& wideSquares = sums.wideSquares;
    const auto& changes = sums.changes;
    const auto& counts = sums.counts;

    LowEnd result;
    std::vector<float> level ((size_t) frames, 0.0f);
    result.rise.assign ((size_t) frames, 0.0f);
    result.pitch.assign ((size_t) frames, 0.0f);
    for (int f = 1; f + 1 < frames; ++f)
    {
        const auto i = (size_t) f;
        const int c = counts[i - 1] + counts[i] + counts[i + 1];
        if (c > 0)
            level[i] = (float) std::sqrt ((squares[i - 1] + squares[i] + squares[i + 1]) / c);
        if (const double power = wideSquares[i - 1] + wideSquares[i] + wideSquares[i + 1]; power > 1e-12)
            result.pitch[i] = (float) (std::sqrt ((changes[i - 1] + changes[i] + changes[i + 1]) / power) * sampleRate
                                       / juce::MathConstants<double>::twoPi);
    }
    for (int f = 3; f < frames; ++f)
        result.rise[(size_t) f] = std::max (0.0f, level[(size_t) f] - level[(size_t) f - 3]);
    result.level = std::move (level);
    return result;
}

// The low end's largest rise within 17 ms of each beat of the grid at
// `phase`, in ascending order.
std::vector<float> riseAtBeats (const std::vector<float>& rise, double period, double phase)
{
    const int frames = (int) rise.size();
    std::vector<float> v;
    for (double t = phase; t < frames - 4; t += period)
        if (const int c = (int) std::lround (t); c >= 4)
            v.push_back (*std::max_element (rise.begin() + c - 3, rise.begin() + c + 4));
    std::sort (v.begin(), v.end());
    return v;
}

double quantile (const std::vector<float>& sorted, double q)
{
    return sorted.empty() ? 0.0 : (double) sorted[(size_t) (q * (double) (sorted.size() - 1))];
}

// Whether nothing starts at `there` but the tail of what sounds on the
// grid's beats (at `phase`): the whole mix's onsets there, in the median,
// under a twentieth of those on the grid's beats. A club kick whose sub
// swells for a hundred milliseconds after its click, or a distorted kick
// whose body comes back after its punch with its pitch falling, rises in
// the low end a sixteenth after the beat at 120-174 as far as on the beat
// or further, and seems a kick there to the low end's loudness or pitch;
// the whole mix barely rises there. A bass line between the kicks, or a
// kick under a louder pluck, starts a sound of its own (near a tenth of the
// grid's onsets or more).
bool onlyATailThere (const OnsetEnvelope& envelope, double period, double phase, double there)
{
    const double onGrid = quantile (riseAtBeats (envelope.onset, period, phase), 0.5);
    return quantile (riseAtBeats (envelope.onset, period, there), 0.5) < tailOnsetsMost * onGrid;
}

// The grid's phase, or the one a quarter, half or three quarters of a beat
// away where a kick falls on nearly every beat there and clearly less at
// the grid's beats. A bass line starting between the kicks (an off-beat
// house or hardcore bass, a techno bass a sixteenth after the kick, a
// dembow's bass with its snares) can draw the grid off the kicks, and the
// snare rule cannot tell where the snares also fall between the beats. A
// four-on-the-floor's kick is regular: four beats in five at least (so an
// intro without kick does not count against it) rise by loudness more than
// half as much again as the grid's beats do in the median. Rock's eighth-
// note kicks, its bass on the off-beats and toms fall on some beats between
// the grid's, not on nearly all of them, and leave the grid where it is; so
// does a clear backbeat on the grid (the snare on every other beat, all but
// silent on the beats between and between the beats), which a bass line
// does not make.
double kickOnTheBeat (const std::vector<float>& rise, const OnsetEnvelope& envelope, double bpm, double phase)
{
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const auto atBeats = [&] (int quarter) { return riseAtBeats (rise, period, phase + quarter * 0.25 * period); };

    const auto onGrid = atBeats (0);
    if (onGrid.size() < 8)
        return phase;
    const double gridMedian = quantile (onGrid, 0.5);
    double loudest = gridMedian, bestKick = 0.0;
    int best = 0;
    for (int quarter = 1; quarter < 4; ++quarter)
    {
        const auto v = atBeats (quarter);
        if (v.empty())
            continue;
        loudest = std::max (loudest, quantile (v, 0.5));
        if (const double nearlyEvery = quantile (v, 0.2); nearlyEvery > bestKick)
        {
            bestKick = nearlyEvery;
            best = quarter;
        }
    }
    // A grid at twice the kick's rate holds the kicks on every other beat:
    // its median is then the silent half, and a murmur between its beats a
    // million times fainter than its kicks would pass for a kick against it.
    // A tenth of the grid's louder beats keeps a real kick's move (a dembow's
    // kicks are nearly half as loud as its bass on the off-beats).
    const bool louderThanTheGridsKicks = bestKick > 0.1 * quantile (onGrid, 0.75);
    if (best == 0 || ! (bestKick > 1.4 * gridMedian && bestKick > 0.15 * loudest && louderThanTheGridsKicks)
        || clearBackbeat (envelope, period, phase) || backbeatOnTheOffBeats (envelope, period, phase + 0.5 * period)
        || onlyATailThere (envelope, period, phase, phase + best * 0.25 * period))
        return phase;
    return withinTheBeat (phase + best * 0.25 * period, period);
}

// The loudest the low end rises on the beats of the grid at `phase` or a
// quarter, half or three quarters of a beat from them: the upper quartile of
// the loudest of the four places.
double loudLowEnd (const LowEnd& low, double period, double phase)
{
    double loud = 0.0;
    for (int quarter = 0; quarter < 4; ++quarter)
        loud = std::max (loud, quantile (riseAtBeats (low.rise, period, phase + quarter * 0.25 * period), 0.75));
    return loud;
}

// The share of the grid's beats (at `phase`) where a kick lands, told from a
// bass note as a listener tells them: a kick is a sudden rise of the low end
// whose pitch falls (a drum's skin, or a synthesised kick, sweeps down onto
// its note within some tens of milliseconds); a bass note holds its pitch.
// A kick: the low end rises there at least a tenth of `loud` (or, with
// `byOnsetsToo`, its onsets a tenth of their loudest, as a kick's do where
// it lands on a bass still ringing, the low end there a quarter of `loud`
// or louder), and its pitch a few milliseconds in is 0.3 octave or more
// above its pitch 46 ms later. Beats where nothing in the low end moves (an
// intro of hats, a breakdown of pads) count neither way. A kick landing on
// a ringing bass sounds over a loud low end; a hat's faint rumble rises in
// the low bands' onsets from next to nothing (they are on a log scale) and,
// under the hat's noise, seems to fall in pitch, but the low end stays
// nearly silent there (a tenth of a kick's rise or less).
double fallingKickShare (const LowEnd& low, double period, double phase, double loud, bool byOnsetsToo = false)
{
    const double fall = std::pow (2.0, 0.3);
    const int frames = (int) low.rise.size();
    double loudOnset = std::numeric_limits<double>::infinity();
    if (byOnsetsToo)
    {
        loudOnset = 0.0;
        for (int quarter = 0; quarter < 4; ++quarter)
            loudOnset = std::max (loudOnset, quantile (riseAtBeats (low.onset, period, phase + quarter * 0.25 * period), 0.75));
    }
    int beats = 0, kicks = 0;
    for (double t = phase; t < frames - 10; t += period)
    {
        const int c = (int) std::lround (t);
        if (c < 4)
            continue;
        const int from = std::max (0, (int) (t - 0.5 * period)), to = std::min (frames, (int) (t + 0.5 * period) + 1);
        if (*std::max_element (low.rise.begin() + from, low.rise.begin() + to) < 0.1 * loud)
            continue;
        ++beats;
        const float rise = *std::max_element (low.rise.begin() + c - 3, low.rise.begin() + c + 4);
        const float onset = *std::max_element (low.onset.begin() + c - 3, low.onset.begin() + c + 4);
        const float early = *std::max_element (low.pitch.begin() + c - 1, low.pitch.begin() + c + 3);
        const float late = low.pitch[(size_t) c + 8];
        const float level = *std::max_element (low.level.begin() + c - 3, low.level.begin() + c + 4);
        if ((rise >= 0.1 * loud || (onset >= 0.1 * loudOnset && level >= 0.25 * loud)) && late > 0.0f && early >= fall * late)
            ++kicks;
    }
    return beats > 0 ? (double) kicks / beats : 0.0;
}

// The grid's phase, or the one a quarter, half or three quarters of a beat
// away where falling kicks land on at least three in ten of the beats where
// the low end moves, two and a half times as many as on the grid's beats and
// twice as many as anywhere else. An off-beat bass louder than its kick
// (house), a bass rolling on the three sixteenths after each kick (trance,
// psytrance) or a sidechained bass swelling back after each kick rises in
// the low end as far as the kick or further and draws the fit, or the low
// end's loudness, onto its notes; its pitch does not fall. A clear backbeat
// on the grid keeps it where it is, as for the low end's loudness. Where the
// kicks land on a bass still ringing (a plucked bass rolling into each kick,
// a sidechained one swelling back) they add little to its loudness and are
// told by the low bands' onsets; a kick clear by its loudness is asked first,
// since a bass note's pluck can rise in those onsets too.
double fallingKickOnTheBeat (const LowEnd& low, const OnsetEnvelope& envelope, double bpm, double phase)
{
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    if (clearBackbeat (envelope, period, phase))
        return phase;
    const bool twoStepOnTheOffBeats = backbeatOnTheOffBeats (envelope, period, phase + 0.5 * period);
    const double loud = loudLowEnd (low, period, phase);
    for (const bool byOnsetsToo : { false, true })
    {
        double share[4] {};
        int best = 0;
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            share[quarter] = fallingKickShare (low, period, phase + quarter * 0.25 * period, loud, byOnsetsToo);
            if (share[quarter] > share[best])
                best = quarter;
        }
        double second = 0.0;
        for (int quarter = 0; quarter < 4; ++quarter)
            if (quarter != best)
                second = std::max (second, share[quarter]);
        // Falling kicks on six in ten or more of the beats half a beat away
        // (told by loudness, as a kit's kick rises) are a four to the floor's,
        // whatever the crack does on that grid's off-beats: closed hats on
        // every off-beat rise further after the snare than after the kick (or
        // the other way, the one's tail still sounding in their bands), and
        // that pair of off-beats two beats apart can stand a third above the
        // other pair as a two-step's snare does. A two-step's kicks land on at
        // most two beats in four of either grid.
        const bool kickOnEveryBeatThere = ! byOnsetsToo && best == 2 && share[best] >= 0.6;
        if (best != 0 && share[best] >= 0.3 && share[best] >= 2.5 * share[0] && share[best] >= 2.0 * second
            && (kickOnEveryBeatThere || ! twoStepOnTheOffBeats) && ! onlyATailThere (envelope, period, phase, phase + best * 0.25 * period))
            return withinTheBeat (phase + best * 0.25 * period, period);
    }
    return phase;
}

// Whether falling kicks land on as many beats half a beat from the grid at
// `phase` as on its own, told by the low end's loudness or, where that
// says no, by the low bands' onsets too. A tech house reese held from the
// and of one, two and three rings on into the kick that follows, ducked by
// it, so the kick rises there by loudness no more than the reese's own
// start does on the grid's beats; in the onsets it still stands out.
bool noFewerKicksHalfABeatAway (const LowEnd& low, double period, double phase, double loud)
{
    const double away = phase + 0.5 * period;
    return fallingKickShare (low, period, away, loud) >= fallingKickShare (low, period, phase, loud)
           || fallingKickShare (low, period, away, loud, true) >= fallingKickShare (low, period, phase, loud, true);
}

// The grid's phase, or the one half a beat away where the snare's loudest
// place in the bar falls off the grid's beats and the low end loud on them
// is no more a kick by its falling pitch than what rises half a beat away.
// The snare rule above leaves a grid where the low end is clearly louder on
// its beats than between them: a bass there may be the kick. An off-beat
// reese or a sub whose start clicks (house, UK garage) louder than its kick
// draws the fit, the low end's loudness or the first sound onto the
// off-beats, and the clap on two and four then falls between the grid's
// beats; the kick under the bass's long notes falls in pitch no more
// clearly than the bass's own attack does. Where the low end on the grid
// holds more falling kicks than half a beat away (a two-step's kick, a
// breakbeat's), it stays.
double snareOverABassThatFalls (const LowEnd& low, const OnsetEnvelope& envelope, const Grid& grid)
{
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    const auto m = snareAndKickOnAndOff (envelope, grid);
    const double loud = loudLowEnd (low, period, grid.phase);
    if (! (m.snareOff > 1.5 * m.snareOn && m.kickOn >= 1.5 * m.kickOff && noFewerKicksHalfABeatAway (low, period, grid.phase, loud)))
        return grid.phase;
    // Nor where the low end rises next to nothing on its off-beats (a tenth
    // of its beats' or less: a kick on every beat, no bass between), nor
    // where the crack is alike (to three quarters) on all four off-beats: a
    // closed hat on every off-beat, not a clap on two and four, outcracks a
    // boomy snare landing on the kick (its crack rises little above 2 kHz,
    // and the kick's low end is taken from it).
    const auto crack = crackOnSixteenths (envelope, period, grid.phase);
    const double offBeatsLeast = std::min ({ crack[2], crack[6], crack[10], crack[14] });
    if (m.kickOn > lowEndOnTheBeatsAloneRatio * m.kickOff || offBeatsLeast > 0.75 * m.snareOff)
        return grid.phase;
    return withinTheBeat (grid.phase + 0.5 * period, period);
}

// The grid's tempo, or twice it where kicks told by their falling pitch land
// on nearly every beat and every off-beat alike and seldom between: a four
// to the floor read at half. A drummer's kick on every eighth is played
// under a backbeat, and a clear one on the grid keeps the tempo. The onsets
// can leave such a track at half: a hardstyle breakdown whose clap plays on
// alone out of silence makes two and four stand out as a slow beat, while
// the distorted kick and the reverse bass swelling into it hide how evenly
// the kicks fall; their pitch falls the same on every one of them.
double kicksOnEveryEighth (const LowEnd& low, const OnsetEnvelope& envelope, const Grid& grid)
{
    if (2.0 * grid.bpm > fastestEighthKicksBpm)
        return grid.bpm;
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    const double loud = loudLowEnd (low, period, grid.phase);
    const double on = fallingKickShare (low, period, grid.phase, loud), off = fallingKickShare (low, period, grid.phase + 0.5 * period, loud);
    const double between = std::max (fallingKickShare (low, period, grid.phase + 0.25 * period, loud),
                                     fallingKickShare (low, period, grid.phase + 0.75 * period, loud));
    const double fewer = std::min (on, off);
    const bool everyEighth = fewer >= 0.6 && fewer >= 0.75 * std::max (on, off) && between < 0.25 * fewer;
    return everyEighth && ! clearBackbeat (envelope, period, grid.phase) ? 2.0 * grid.bpm : grid.bpm;
}

// The most beats of a grid of `bpm` that falling kicks land on, at any
// phase (a fifth of a frame's steps would change nothing: the kick's rise is
// read over seven frames).
double fallingKicksAtBest (const LowEnd& low, double bpm)
{
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    double most = 0.0;
    for (double phase = 0.0; phase < period; phase += 2.0)
        most = std::max (most, fallingKickShare (low, period, phase, loudLowEnd (low, period, phase)));
    return most;
}

// The grid's tempo, or three halves or four thirds of it where kicks told
// by their falling pitch land on nearly every beat of that tempo (six in
// ten where the low end moves, as for a four to the floor read at half) and
// fewer of the grid's. A four to the floor whose low end rolls between the
// kicks (hard techno's rumble, a psytrance bass on the sixteenths after each
// kick) repeats after six sixteenths as clearly as after four, and the
// onsets can pick a beat a kick and a half long; the kicks keep to their own
// beat whatever rings between them, and a kick on every beat is the beat a
// dancer steps to. A plucked bass note's pitch falls as its top dies, so
// the grid's beats between the kicks count some too: a tenth fewer than the
// rival's is enough where the rival holds six in ten, as a slower
// reading's syncopated kicks or a shuffle never do at either tempo. Slower
// rivals are not asked: a short loop's few syncopated kicks (trap, funk, a
// break) meet some grid of a beat and a third by chance.
double kicksOnEveryBeatOfAThird (const LowEnd& low, const Grid& grid)
{
    const double read = fallingKicksAtBest (low, grid.bpm);
    for (const double ratio : { 1.5, 4.0 / 3.0 })
    {
        const double rival = ratio * grid.bpm;
        if (rival < minimumBpm || rival > fastestEighthKicksBpm)
            continue;
        if (const double kicks = fallingKicksAtBest (low, rival); kicks >= 0.6 && read < 0.9 * kicks)
            return rival;
    }
    return grid.bpm;
}

// The grid's phase, or the one a quarter or three quarters of a beat away
// where the clap (or snare) holds a clear backbeat, none holding on the
// grid's beats, and kicks told by their falling pitch land there on half
// the beats or more and on no fewer than on the grid's. A clap on two and
// four is played on the beat, not a sixteenth off it. A rumble or a bass
// rolling on the three sixteenths after each kick (hard techno, trance)
// starts its run a sixteenth after the kick and can draw the fit there,
// rising in the low end as far as the kick; where its notes fall in pitch
// too, the grid's beats hold nearly as many falling kicks as the kicks'
// own place, short of the contrast the falling kicks' move asks. A clap on
// the sixteenth before two and four over kicks that seldom fall in pitch
// (a made techno groove's) stays where the fit put it.
double clapASixteenthAway (const LowEnd& low, const OnsetEnvelope& envelope, const Grid& grid)
{
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    if (clearBackbeat (envelope, period, grid.phase))
        return grid.phase;
    const double loud = loudLowEnd (low, period, grid.phase);
    const double kicksHere = fallingKickShare (low, period, grid.phase, loud);
    for (const double quarter : { 0.25, 0.75 })
    {
        const double there = grid.phase + quarter * period;
        if (const double kicks = fallingKickShare (low, period, there, loud);
            kicks >= 0.5 && kicks >= kicksHere && clearBackbeat (envelope, period, there))
            return withinTheBeat (there, period);
    }
    return grid.phase;
}

// `to`, where the grid moved there from `from` keeps at least half the
// falling kicks it held, else `from`. The low end's loudness and the
// recording's first sound move a grid off a bass line onto the kicks, and
// must not move it off the kicks onto a bass louder than they are (a first
// sound can be an intro's bass note). The kicks are counted by the low
// bands' onsets too: a bass swelling back after each kick rises by loudness
// where the kicks, landing on it, hardly do.
double keepingTheKicks (const LowEnd& low, double bpm, double from, double to)
{
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const double loud = loudLowEnd (low, period, from);
    const double held = fallingKickShare (low, period, from, loud, true);
    return held < 0.3 || fallingKickShare (low, period, to, loud, true) >= 0.5 * held ? to : from;
}

// The refitted grid's phase over a song longer than the span the rules read,
// or the one a quarter, half or three quarters of a beat away where the
// kicks through the whole song say so. A DJ intro of hats and a bass
// without kick can fill half of the first two minutes: the fit follows the
// bass or the hats there, and the kicks after it land on too few of the
// span's beats where the low end moves for the kick moves to take the grid
// onto them. Over the whole song the full groove outweighs the intro: the
// falling kicks' move is asked again there, and, where it is not taken, a
// place where falling kicks land on six in ten or more of the beats where
// the low end moves and 1.4 times as many as on the grid's beats or any
// other place moves the grid as well (a rumble rolling on the sixteenths
// after each kick falls in pitch too, and holds half the grid's beats).
// The low end's loudness is not asked: a rolling bass louder than the kick
// draws it off the kicks through a whole progressive track.
double kicksThroughTheSong (const LowEnd& low, const OnsetEnvelope& envelope, double bpm, double phase)
{
    if (const double moved = fallingKickOnTheBeat (low, envelope, bpm, phase); moved != phase)
        return moved;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    if (clearBackbeat (envelope, period, phase))
        return phase;
    const double loud = loudLowEnd (low, period, phase);
    double share[4] {};
    int best = 0;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        share[quarter] = fallingKickShare (low, period, phase + quarter * 0.25 * period, loud);
        if (share[quarter] > share[best])
            best = quarter;
    }
    for (int quarter = 0; quarter < 4; ++quarter)
        if (quarter != best && ! (share[best] >= 1.4 * share[quarter]))
            return phase;
    if (best == 0 || share[best] < 0.6 || onlyATailThere (envelope, period, phase, phase + best * 0.25 * period))
        return phase;
    return withinTheBeat (phase + best * 0.25 * period, period);
}

// Seconds from the start of `audio` to its first sound, where it starts
// from silence: the first millisecond within 30 dB of the song's loud level
// (the 95th percentile of its millisecond levels), after at least 20 ms more
// than 40 dB below it. -1 where the audio starts with sound already playing
// (an excerpt cut from within a song) or fades in.
double firstSoundAfterSilence (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int step = std::max (1, (int) std::lround (sampleRate / 1000.0));
    const int count = audio.getNumSamples() / step;
    if (count < 100)
        return -1.0;
    const float* x = audio.getReadPointer (0);
    std::vector<float> level ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        double squares = 0.0;
        for (int j = i * step; j < (i + 1) * step; ++j)
            squares += (double) x[j] * x[j];
        level[(size_t) i] = (float) (10.0 * std::log10 (squares / step + 1e-20));
    }
    auto sorted = level;
    const auto at95 = sorted.begin() + (std::ptrdiff_t) (0.95 * (count - 1));
    std::nth_element (sorted.begin(), at95, sorted.end());
    const double loud = *at95;
    const auto first = (int) (std::find_if (level.begin(), level.end(), [loud] (float l) { return l > loud - 30.0; }) - level.begin());
    // A sound that swells out of the silence (a fade, a pad) has no moment a
    // listener would call its start.
    if (first < 20 || first >= count || level[(size_t) first - 15] > loud - 45.0)
        return -1.0;
    for (int i = 0; i < 20; ++i)
        if (level[(size_t) i] > loud - 40.0)
            return -1.0;
    return first * (double) step / sampleRate;
}

// The grid's phase, or the one through the first sound where the song starts
// from silence with a clear sound. A loop, or a track cut to start on its
// first bar, starts on a beat; the onsets alone can hold the grid on an
// off-beat or a sixteenth after the beat where a bass line louder than the
// kick or rolling between the kicks (house, trance) or a shuffle (UK garage)
// carries as much onset energy as the beats. The first sound can also be an
// off-beat bass or hat of an intro without kick: the grid keeps its place
// where the low end rises at the first sound's beats clearly less than at its
// own (the kicks of the song) or where only its own place holds a clear
// backbeat.
double firstSoundOnABeat (const juce::AudioBuffer<float>& audio, double sampleRate, const std::vector<float>& rise,
                          const OnsetEnvelope& envelope, double bpm, double phase)
{
    const double start = firstSoundAfterSilence (audio, sampleRate);
    if (start < 0.0)
        return phase;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const double frame = start >= OnsetEnvelope::secondsOfFrame (0.0) ? (start - OnsetEnvelope::secondsOfFrame (0.0)) * OnsetEnvelope::fps : 0.0;
    double off = std::fmod (frame - phase, period);
    if (off < 0.0)
        off += period;
    if (off > 0.5 * period)
        off -= period;
    if (std::abs (off) < 0.12 * period)
        return phase;
    double moved = phase + off;
    moved -= std::floor (moved / period) * period;
    const auto here = riseAtBeats (rise, period, phase), there = riseAtBeats (rise, period, moved);
    if (here.size() < 8 || quantile (there, 0.5) < 0.5 * quantile (here, 0.5)
        || (clearBackbeat (envelope, period, phase) && ! clearBackbeat (envelope, period, moved)))
        return phase;
    return moved;
}

// The onsets blurred by a Gaussian of `seconds` (its spread): a played beat
// lands a few milliseconds either side of where a steady grid puts it.
std::vector<float> blurred (const std::vector<float>& onsets, double seconds)
{
    const double spread = seconds * OnsetEnvelope::fps;
    const int reach = (int) std::ceil (3.0 * spread);
    std::vector<double> kernel ((size_t) (2 * reach + 1));
    double total = 0.0;
    for (int d = -reach; d <= reach; ++d)
        total += kernel[(size_t) (d + reach)] = std::exp (-0.5 * (d / spread) * (d / spread));
    const int frames = (int) onsets.size();
    std::vector<float> out ((size_t) frames, 0.0f);
    for (int i = 0; i < frames; ++i)
    {
        double sum = 0.0;
        for (int d = std::max (-reach, -i); d <= reach && i + d < frames; ++d)
            sum += kernel[(size_t) (d + reach)] * onsets[(size_t) (i + d)];
        out[(size_t) i] = (float) (sum / total);
    }
    return out;
}

// The mean of `values` and their spread about it (the standard deviation);
// both 0 for none.
struct MeanAndSpread
{
    double mean = 0.0, spread = 0.0;
};

MeanAndSpread meanAndSpread (const std::vector<double>& values)
{
    MeanAndSpread m;
    if (values.empty())
        return m;
    for (const auto v : values)
        m.mean += v;
    m.mean /= (double) values.size();
    double squares = 0.0;
    for (const auto v : values)
        squares += (v - m.mean) * (v - m.mean);
    m.spread = std::sqrt (squares / (double) values.size());
    return m;
}

// How the harmony changes on the bar lines of the grid whose beats start at
// `firstBeat` (samples): the mean change at the place among eight beats (two
// bars: chords and bass lines often turn every other bar) where it changes
// most, and how many standard errors of that mean it stands above the mean
// change of every beat. The pitch class profile of each beat is sampled ten
// times a beat: at drum and bass's tempo the three samples the downbeat
// takes leave a change on the bar line hardly clearer from the beats than
// from the off-beats.
struct BarLineChange
{
    // `oneBarOn`: the mean change on the beat a bar after the most's.
    double most = 0.0, errors = 0.0, oneBarOn = 0.0;
};

BarLineChange barLineChange (const juce::AudioBuffer<float>& audio, double sampleRate, double firstBeat, double beatLength)
{
    const auto change = harmonicChangePerBeat (audio, sampleRate, firstBeat, beatLength, 10);
    BarLineChange c;
    if (change.size() < 32)
        return c;
    const auto [mean, spread] = meanAndSpread (change);
    double at[8] {};
    size_t top = 0;
    for (size_t j = 0; j < 8; ++j)
    {
        double sum = 0.0;
        int count = 0;
        for (size_t k = j; k < change.size(); k += 8, ++count)
            sum += change[k];
        at[j] = sum / std::max (1, count);
        if (at[j] > at[top])
            top = j;
    }
    c.most = at[top];
    c.oneBarOn = at[(top + 4) % 8];
    c.errors = (c.most - mean) / std::max (1e-9, spread / std::sqrt ((double) change.size() / 8.0));
    return c;
}

// Whether the snare's (or clap's) loudest sixteenth of the bar is one of the
// grid's beats, two and a half times as loud as anywhere off them: a
// half-time clap once a bar (on three of future bass or trap at 140-150)
// marks the beat wherever the chords and the bass turn around it.
bool crackPeaksOnABeat (const OnsetEnvelope& envelope, double period, double phase)
{
    const auto crack = crackOnSixteenths (envelope, period, phase);
    double onBeats = 0.0, offBeats = 0.0;
    for (int k = 0; k < 16; ++k)
    {
        auto& place = k % 4 == 0 ? onBeats : offBeats;
        place = std::max (place, crack[(size_t) k]);
    }
    return onBeats > 2.5 * offBeats;
}

// The grid's phase, or the one half a beat away where the chords and the
// bass change on that lattice's beats rather than on the grid's. Drum and
// bass whose snare is lost under the bass's snarl (neuro) or stands barely
// over a loud sub leaves the drums no say between the beat and the
// off-beat: the two-step's kicks (one and the and of three, the and of two
// besides) land on the off-beats as often as on the beats, and so do the
// bass's notes, so the fit and the falling kicks can take the kick on the
// and of three for a beat. Its chords and bass notes still turn on the bar
// line, with the kick on one, as the music is written; measured from the
// off-beats, each turn falls mid-beat and splits between two beats. Asked
// from 140 BPM, where no clear backbeat (nor a half-time clap on one of the
// grid's beats) holds the grid and the kicks leave it open (falling kicks
// on a tenth of its beats or more, three times as many as half a beat away,
// hold it: a tech house or gabber bass line starting on the and of one
// turns there, half a beat after the kick on one), and only where the
// change half a beat away stands clear of chance (over 5.25 standard
// errors) and a third above the grid's: a drum loop's tuned toms or a hard
// techno rumble change little and by chance.
//
// At a dembow's and a house tempo (95-130) the same turn moves the grid
// where the falling kicks say it may: on a fifth of the beats half a beat
// away or more and a tenth more than on the grid's own. A dembow's low tom
// on the and of one and of three falls in pitch as a kick does, and with
// its snare and a bass note on the other two off-beats it outweighs the
// kicks in the fit, which then lies half a beat off with the kicks half a
// beat away only one to two and a half times its own. There the turn need
// stand only four standard errors clear (a slower tempo gives fewer bars)
// but 1.4 times the grid's; the real songs tuned on stand under three and
// a half. A clap peaking on a grid's beat is no sign here: the dembow's
// snare on the last sixteenth of one lands there when the grid is half a
// beat off. A drum loop holding falling kicks alike on both lattices (a
// tenth apart or less) keeps its grid, whatever its toms and 808 do on the
// off-beats. Where falling kicks land on under a quarter of the beats of
// either lattice (a kit's kick whose pitch barely falls, an acoustic or a
// soft electronic one), they have no say, and the dembow's low tom and bass
// hold as many as its kicks: there the turn must stand 1.75 times the
// grid's. A drum loop whose toms and 808 turn half a beat away holds
// falling kicks on two thirds of its beats or more.
double harmonyOnTheBar (const juce::AudioBuffer<float>& audio, double sampleRate, const OnsetEnvelope& envelope, const LowEnd& low,
                        const Grid& grid)
{
    const bool twoStep = grid.bpm >= slowestTwoStepBpm;
    if (! twoStep && (grid.bpm < slowestDembowBpm || grid.bpm > fastestHouseBpm))
        return grid.phase;
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    if (clearBackbeat (envelope, period, grid.phase) || (twoStep && crackPeaksOnABeat (envelope, period, grid.phase)))
        return grid.phase;
    const double beatLength = 60.0 / grid.bpm * sampleRate;
    const double away = withinTheBeat (grid.phase + 0.5 * period, period);
    const double loud = loudLowEnd (low, period, grid.phase);
    const auto kicksAt = [&low, period, loud] (double at) {
        return std::max (fallingKickShare (low, period, at, loud), fallingKickShare (low, period, at, loud, true));
    };
    const double kicks = kicksAt (grid.phase), kicksAway = kicksAt (away);
    const bool kicksSayAway = kicksAway >= 0.2 && kicksAway >= 1.1 * kicks;
    const bool noKickFalls = kicks < 0.25 && kicksAway < 0.25;
    if (twoStep ? kicks >= 0.1 && kicks >= 3.0 * kicksAway : ! (kicksSayAway || noKickFalls))
        return grid.phase;
    const auto here = barLineChange (audio, sampleRate, OnsetEnvelope::secondsOfFrame (grid.phase) * sampleRate, beatLength);
    const auto there = barLineChange (audio, sampleRate, OnsetEnvelope::secondsOfFrame (away) * sampleRate, beatLength);
    if (twoStep)
        return there.most > 1.3 * here.most && there.errors > 5.25 ? away : grid.phase;
    const double clearOfTheGrid = kicksSayAway ? 1.4 : 1.75;
    return there.most > clearOfTheGrid * here.most && there.errors > 4.0 ? away : grid.phase;
}

// The grid's phase, or the one half a beat away where the harmony turns
// there far more than on the grid's bar lines and the kicks are
// syncopated. Baile funk's tamborzao (kicks three, three, four, three and
// three sixteenths apart), dancehall's kicks (three, three and two apart),
// afrobeats' and reggaeton's put kicks on the off-beats as well as on the
// beats: half a beat off, the tamborzao's land on two and three, and the
// fit, the falling kicks and the low end all take that grid, while the clap
// on two and four stands under the log drum and the congas. The bass and
// the chords still turn on the bar line, with the kick on one. Syncopated:
// falling kicks on fewer than half of the grid's beats (a four on the
// floor holds most of them, whatever its bass does) and, half a beat away,
// on a quarter as many or more (a kit's kick whose pitch barely falls,
// under a tech house bass turning on the and of one, holds a quarter of
// the beats and a twentieth of the off-beats). The turn must stand 1.6 times
// the grid's, clear of chance (over four standard errors) and twice as
// clear as on the same beat of the other bar: a drum loop's sound changes
// on the same beats of every bar, so that a hip hop or a trap groove
// without bass or chords can turn half a beat away as clearly as a
// harmony, but not on one bar of the two. The made and real songs tuned on
// whose grids are right stand under 1.5 times where their kicks are this
// sparse, the syncopated ones half a beat off over 1.8. Not where a clear
// backbeat holds the grid, and not from drum and bass's tempo (140), where
// the two-step's turn is asked above.
double harmonyOverSyncopatedKicks (const juce::AudioBuffer<float>& audio, double sampleRate, const OnsetEnvelope& envelope,
                                   const LowEnd& low, const Grid& grid)
{
    if (grid.bpm < slowestSyncopatedKicksBpm || grid.bpm >= slowestTwoStepBpm)
        return grid.phase;
    const double period = OnsetEnvelope::fps * 60.0 / grid.bpm;
    if (clearBackbeat (envelope, period, grid.phase))
        return grid.phase;
    const double away = withinTheBeat (grid.phase + 0.5 * period, period);
    const double loud = loudLowEnd (low, period, grid.phase);
    const auto kicksAt = [&low, period, loud] (double at) {
        return std::max (fallingKickShare (low, period, at, loud), fallingKickShare (low, period, at, loud, true));
    };
    const double kicks = kicksAt (grid.phase);
    if (kicks >= 0.5 || kicksAt (away) < 0.25 * kicks)
        return grid.phase;
    const double beatLength = 60.0 / grid.bpm * sampleRate;
    const auto here = barLineChange (audio, sampleRate, OnsetEnvelope::secondsOfFrame (grid.phase) * sampleRate, beatLength);
    const auto there = barLineChange (audio, sampleRate, OnsetEnvelope::secondsOfFrame (away) * sampleRate, beatLength);
    return there.most > 1.6 * here.most && there.errors > 4.0 && there.most > 2.0 * there.oneBarOn ? away : grid.phase;
}

// The grid through the song's own first beats. A constant grid fitted over
// the whole span sits where the beats fall on average; a played song drifts
// a few tens of milliseconds either way over a minute, so the average can
// miss the first beats a performer cues from by as much. The first four
// clear beats (onsets well above the song's mean on the grid, each peaking
// within 35 ms of it) place the grid's anchor; the tempo is then fitted
// again through that anchor, so that the rest of the song still meets the
// grid as well as a line through its start allows.
//
// That second fit searches as widely as the first (2%): with its phase free,
// the first fit can trade a tempo a whole percent off (a quarter of a beat
// over 30 s) for a phase that meets the loudest stretch, where soft, played
// music (strings, a blues band) gives the onset energy no clear peak; held
// at the anchor, the tempo is the line's slope alone. It samples the onsets
// blurred by 10 ms, so that the tempo that keeps most beats close to the
// grid wins rather than the one that happens to meet a few sharp peaks
// exactly.
Grid anchorAtTheStart (const std::vector<float>& onsets, const Grid& grid)
{
    const double fps = OnsetEnvelope::fps;
    const int frames = (int) onsets.size();
    const double period = fps * 60.0 / grid.bpm;
    const double onBeats = gridMean (onsets, period, grid.phase);
    const int reach = std::max (1, (int) std::floor (std::min (0.1 * period, 0.035 * fps)));

    double shift = 0.0, weight = 0.0;
    int found = 0;
    for (int k = 0; found < 4 && k < 32; ++k)
    {
        const double t = grid.phase + k * period;
        const int centre = (int) std::lround (t);
        if (centre - reach < 1)
            continue;
        if (centre + reach >= frames - 1)
            break;
        int peak = centre - reach;
        for (int i = centre - reach; i <= centre + reach; ++i)
            if (onsets[(size_t) i] > onsets[(size_t) peak])
                peak = i;
        // A peak at the window's edge belongs to an onset beyond it.
        if (peak == centre - reach || peak == centre + reach || onsets[(size_t) peak] < 1.5 * onBeats)
            continue;
        const double before = onsets[(size_t) peak - 1], at = onsets[(size_t) peak], after = onsets[(size_t) peak + 1];
        const double curve = before - 2.0 * at + after;
        const double exact = peak + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
        shift += at * (exact - t);
        weight += at;
        ++found;
    }
    if (found < 2)
        return grid;

    Grid anchored = grid;
    anchored.phase = grid.phase + shift / weight;
    anchored.fit = -1.0;
    const auto soft = blurred (onsets, 0.010);
    for (double b = 0.98 * grid.bpm; b <= 1.02 * grid.bpm; b += 0.00005 * grid.bpm)
        if (const double fit = gridMean (soft, fps * 60.0 / b, anchored.phase); fit > anchored.fit)
        {
            anchored.fit = fit;
            anchored.bpm = b;
        }
    return anchored;
}

// The onsets the grid is fitted to. The kick and bass count once more than
// the rest of the mix: where off-beat hats or an off-beat skank are as loud
// as the beat, the low end still marks it. So do the snares and claps:
// where the kicks are syncopated (a breakbeat's kick a beat and a half in),
// the backbeat still holds the grid on the beat.
std::vector<float> onsetsToFit (const OnsetEnvelope& envelope)
{
    auto onsets = smoothedOnsets (envelope, 1.0);
    OnsetEnvelope snareOnly;
    snareOnly.onset = envelope.snare;
    snareOnly.low.assign (envelope.snare.size(), 0.0f);
    const auto snare = smoothedOnsets (snareOnly, 0.0);
    for (size_t i = 0; i < onsets.size() && i < snare.size(); ++i)
        onsets[i] += snare[i];
    return onsets;
}

// The grid's tempo and phase refitted over the whole song where it runs
// past the span the rules above read (`ruled` frames). A song produced to a
// click keeps one tempo to the end, and a tempo a hundredth of a percent
// off, fitted on two minutes, is a quarter of a beat off by the end of an
// eight-minute club track; that span can also be half a DJ intro (a kick
// alone, a pad without beats) whose onsets peak a little apart from the
// full mix's, which tilts the fit further. What a beat of the grid holds
// over the ruled span (the onsets, blurred by 10 ms, across the beat) is
// the template: the song is followed 32 beats at a time, each stretch's
// beat laid against it within a tenth of a beat of the line so far, and the
// line through the places where they agree best (weighed by how well)
// gives the tempo and phase. The whole beat is matched, not its loudest
// onset: a single fit of the onsets on the beats over the whole song slid
// the grid off the kicks onto a louder bass on the sixteenth after them,
// and following the loudest onset near each beat followed a pad's slow
// swell through a beatless intro.
Grid refitOverTheWholeSong (const std::vector<float>& onsets, const Grid& grid, int ruled)
{
    const double fps = OnsetEnvelope::fps;
    const auto soft = blurred (onsets, 0.010);
    const int frames = (int) soft.size();
    // Places across the beat, and how far the search goes (a tenth of a
    // beat or just under).
    constexpr int stretch = 32, bins = 64, reachBins = 6;
    const double period0 = fps * 60.0 / grid.bpm;
    const auto at = [&soft, frames] (double t) {
        if (t < 0.0 || t >= frames - 1)
            return -1.0;
        const int i = (int) t;
        const double frac = t - i;
        return soft[(size_t) i] * (1.0 - frac) + soft[(size_t) i + 1] * frac;
    };
    // A beat's profile: the mean onset in each of `bins` places across the
    // beat, from half a beat before it, over beats [from, to) of the line.
    const auto profile = [&at] (double phase, double period, int from, int to, std::array<double, bins>& out) {
        out.fill (0.0);
        int count = 0;
        for (int k = from; k < to; ++k)
        {
            const double beat = phase + k * period;
            if (at (beat - 0.5 * period) < 0.0 || at (beat + 0.5 * period) < 0.0)
                continue;
            for (int j = 0; j < bins; ++j)
                out[(size_t) j] += at (beat + (j - bins / 2) * period / bins);
            ++count;
        }
        if (count == 0)
            return false;
        double mean = 0.0;
        for (const double x : out)
            mean += x;
        mean /= bins;
        double norm = 0.0;
        for (auto& x : out)
        {
            x -= mean;
            norm += x * x;
        }
        if (! (norm > 0.0))
            return false;
        for (auto& x : out)
            x /= std::sqrt (norm);
        return true;
    };
    std::array<double, bins> model {}, here {};
    const int ruledBeats = (int) std::floor ((ruled - 1 - grid.phase) / period0);
    if (ruledBeats < 8 || ! profile (grid.phase, period0, 0, ruledBeats, model))
        return grid;

    double sw = 0.0, sk = 0.0, st = 0.0, skk = 0.0, skt = 0.0;
    double phase = grid.phase, period = period0;
    int used = 0;
    for (int first = 0; phase + (first + stretch) * period + period < frames - 1; first += stretch)
    {
        if (! profile (phase, period, first, first + stretch, here))
            continue;
        double agree[2 * reachBins + 1] {};
        int top = 0;
        for (int d = -reachBins; d <= reachBins; ++d)
        {
            double r = 0.0;
            for (int j = 0; j < bins; ++j)
                r += model[(size_t) j] * here[(size_t) ((j + d + bins) % bins)];
            agree[d + reachBins] = r;
            if (r > agree[top])
                top = d + reachBins;
        }
        // A best agreement at the search's edge lies beyond it; a poor one
        // is a stretch unlike the template (a breakdown).
        const double r = agree[top];
        if (top == 0 || top == 2 * reachBins || r < 0.5)
            continue;
        const double before = agree[top - 1], after = agree[top + 1], curve = before - 2.0 * r + after;
        const double shiftBins = top - reachBins + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
        const double k = first + 0.5 * (stretch - 1), t = phase + k * period + shiftBins * period / bins;
        const double weight = r * r;
        sw += weight;
        sk += weight * k;
        st += weight * t;
        skk += weight * k * k;
        skt += weight * k * t;
        if (++used >= 2)
            if (const double spread = skk - sk * sk / sw; spread > 1e-9 * sw)
            {
                period = (skt - sk * st / sw) / spread;
                phase = (st - period * sk) / sw;
            }
    }
    if (used < 2 || ! (period > 0.0) || ! std::isfinite (phase))
        return grid;
    Grid refitted = grid;
    refitted.bpm = fps * 60.0 / period;
    refitted.phase = phase;
    // The lattice stays: a refit that moved the tempo by more than 0.2% or
    // the start by more than a tenth of a beat followed something else.
    if (std::abs (refitted.bpm / grid.bpm - 1.0) > 0.002 || std::abs (refitted.phase - grid.phase) > 0.1 * period0)
        return grid;
    // Where the line starts within 15 ms of the anchor, the grid keeps the
    // anchor's first beat (where a performer cues from) with the line's
    // tempo: the line sits where the song's beats fall on average.
    if (std::abs (refitted.phase - grid.phase) <= 0.015 * fps)
        refitted.phase = grid.phase;
    return refitted;
}

// The beat of the bar where the harmony changes over four times as much as
// the mean of the other beats, or `otherwise`. Chords turning on the bar
// line change little within it, and the beat they turn on starts the bar
// whatever the low end does: a jersey club's five-kick bar (one, two,
// three, the last sixteenth of three, the and of four) rises least on one,
// its kick two sixteenths after the last, and most on two, the clap with
// it. A drum loop's sound repeats bar by bar and changes on every beat,
// more on some; there the low end names the first beat better.
int harmonyTurningOnOneBeat (const double (&harmonic)[4], const bool (&candidate)[4], int otherwise)
{
    int top = -1;
    for (int j = 0; j < 4; ++j)
        if (candidate[j] && (top < 0 || harmonic[j] > harmonic[top]))
            top = j;
    double others = 0.0;
    int count = 0;
    for (int j = 0; j < 4; ++j)
        if (candidate[j] && j != top)
        {
            others += harmonic[j];
            ++count;
        }
    return top >= 0 && count > 0 && harmonic[top] > 4.0 * others / count ? top : otherwise;
}

// Which of the four beats of a bar starts it: where the harmony changes
// clearly more than on the other beats, else where the low band (the kick
// that marks most first beats) is strongest and the rest of the mix weakest
// (a clap or snare marks two and four). Music in three whose harmony
// changes every third beat far more clearly than every fourth starts on the
// first of the three.
int chooseDownbeat (const juce::AudioBuffer<float>& audio, double sampleRate, const OnsetEnvelope& envelope,
                    const Grid& grid)
{
    const double fps = OnsetEnvelope::fps;
    const double period = fps * 60.0 / grid.bpm;
    const auto harmony = harmonicChangePerBeat (audio, sampleRate, OnsetEnvelope::secondsOfFrame (grid.phase) * sampleRate,
                                                60.0 / grid.bpm * sampleRate);

    OnsetEnvelope lowOnly;
    lowOnly.onset = envelope.low;
    lowOnly.low.assign (envelope.low.size(), 0.0f);
    const auto low = smoothedOnsets (lowOnly, 0.0);
    const auto mix = smoothedOnsets (envelope, 0.0);
    const int frames = (int) mix.size();

    double lowAt[4] {}, harmonic[4] {};
    bool candidate[4] {};
    for (int j = 0; j < 4; ++j)
    {
        const double t0 = grid.phase + j * period;
        if (t0 >= frames - 1)
            break;
        candidate[j] = true;
        lowAt[j] = gridMean (low, 4.0 * period, t0) - 0.22 * gridMean (mix, 4.0 * period, t0);
        int changes = 0;
        for (size_t k = (size_t) j; k < harmony.size(); k += 4, ++changes)
            harmonic[j] += harmony[k];
        harmonic[j] = changes > 0 ? harmonic[j] / changes : 0.0;
    }

    double most = 0.0, least = 1e9;
    for (int j = 0; j < 4; ++j)
        if (candidate[j])
        {
            most = std::max (most, harmonic[j]);
            least = std::min (least, harmonic[j]);
        }
    // Clearly: by more than chance would give, from how much the change
    // varies from beat to beat (as it does with unpitched drums alone).
    const double spread = meanAndSpread (harmony).spread;
    const double barsSeen = std::max (1.0, (double) harmony.size() / 4.0);
    const bool clearly = most - least > 3.0 * spread / std::sqrt (barsSeen);
    const double harmonyWeight = clearly ? 10.0 : 0.0;

    int downbeat = 0;
    double bestScore = -1e300;
    for (int j = 0; j < 4; ++j)
        if (candidate[j] && lowAt[j] + harmonyWeight * harmonic[j] > bestScore)
        {
            bestScore = lowAt[j] + harmonyWeight * harmonic[j];
            downbeat = j;
        }
    if (clearly)
        downbeat = harmonyTurningOnOneBeat (harmonic, candidate, downbeat);

    if (harmony.size() >= 12)
    {
        auto meanChange = [&harmony] (int beats, int j) {
            double sum = 0.0;
            int count = 0;
            for (size_t k = (size_t) j; k < harmony.size(); k += (size_t) beats, ++count)
                sum += harmony[k];
            return count > 0 ? sum / count : 0.0;
        };
        auto contrast = [&meanChange] (int beats, int& top) {
            double sum = 0.0, largest = -1.0;
            for (int j = 0; j < beats; ++j)
            {
                const double c = meanChange (beats, j);
                sum += c;
                if (c > largest)
                {
                    largest = c;
                    top = j;
                }
            }
            return largest - sum / beats;
        };
        int inThree = 0, inFour = 0;
        const double three = contrast (3, inThree), four = contrast (4, inFour);
        const double chance = 3.0 * spread / std::sqrt (std::max (1.0, (double) harmony.size() / 3.0));
        if (three > chance && three > 1.5 * four)
            downbeat = inThree;
    }
    return downbeat;
}
} // namespace

juce::int64 MusicalTiming::nearestAway (double x) noexcept
{
    return (juce::int64) std::llround (x);
}

MusicalTiming::Result MusicalTiming::analyse (juce::AudioFormatReader& reader, double maxSeconds, double wholeSeconds)
{
    const Result invalid;
    const double sampleRate = reader.sampleRate;
    if (! (sampleRate > 0.0) || ! std::isfinite (maxSeconds))
        return invalid;

    const auto wanted = std::min (nearestAway (sampleRate * maxSeconds), reader.lengthInSamples);
    if (wanted < 8192 || wanted > std::numeric_limits<int>::max())
        return invalid;
    // The rest of a longer song, up to `wholeSeconds`, only refits the grid.
    // The mono copy it needs is held to 40 million samples (160 MB: ten
    // minutes at 44.1 or 48 kHz, five at 96 kHz), so that a long file at a
    // studio or odd rate cannot take gigabytes; past that the grid is
    // refitted over as much of the song as fits.
    constexpr juce::int64 mostWholeSamples = 40'000'000;
    auto whole = wanted;
    if (std::isfinite (wholeSeconds) && wholeSeconds > maxSeconds)
        whole = std::max (wanted, std::min ({ nearestAway (sampleRate * wholeSeconds), reader.lengthInSamples,
                                              mostWholeSamples }));

    // Decoded a block at a time and mixed down as it comes: the first two
    // channels' mean is all the analysis hears, and a whole stereo copy of
    // two minutes of a 96 kHz file is 90 MB. The first channel is decoded
    // straight into place, the second beside it.
    const int numSamples = (int) wanted, wholeSamples = (int) whole;
    const int channels = reader.numChannels > 1 ? 2 : 1;
    LargeBuffer samples ((size_t) wholeSamples);
    float* mono = samples.data();
    const juce::AudioBuffer<float> audio (&mono, 1, numSamples);
    {
        constexpr int blockSize = 1 << 16;
        juce::AudioBuffer<float> second (channels - 1, channels > 1 ? blockSize : 0);
        // Blocks end at the analysed span's end, then go on from there.
        for (int start = 0, count = 0; start < wholeSamples; start += count)
        {
            count = std::min (blockSize, (start < numSamples ? numSamples : wholeSamples) - start);
            float* const into[] = { mono + start, channels > 1 ? second.getWritePointer (0) : nullptr };
            if (! reader.read (into, channels, start, count))
                return invalid;
            if (channels > 1)
            {
                juce::FloatVectorOperations::multiply (mono + start, 0.5f, count);
                juce::FloatVectorOperations::addWithMultiply (mono + start, second.getReadPointer (0), 0.5f, count);
            }
            // A damaged float file can hold NaN or infinite samples, and the
            // reader hands them on. Read as silence they stay one sample;
            // else each blanks the spectra it falls in and, through the band
            // sums the snare is measured against, every frame of the song.
            for (float* x = mono + start; x != mono + start + count; ++x)
                if (! std::isfinite (*x))
                    *x = 0.0f;
        }
    }

    LowEndSums lowEndSums (numSamples, sampleRate);
    const auto envelope = onsetEnvelope (audio, sampleRate, &lowEndSums);
    if (! envelope.valid)
        return invalid;

    const double tempo = chooseTempo (envelope);
    if (! (tempo > 0.0))
        return invalid;

    const auto onsets = onsetsToFit (envelope);
    auto grid = fitGrid (onsets, tempo);
    grid.bpm = juce::jlimit (minimumBpm, maximumBpm, grid.bpm);
    if (! std::isfinite (grid.bpm) || ! std::isfinite (grid.phase) || ! (grid.fit > 0.0))
        return invalid;
    grid.phase = offTheSwungSixteenths (onsets, grid);
    grid.phase = snareOnTheBeat (envelope, grid);
    auto low = lowEnd (audio, sampleRate, lowEndSums, (int) envelope.onset.size());
    low.onset = envelope.low;
    if (const double kicksBpm = kicksOnEveryBeatOfAThird (low, grid); kicksBpm != grid.bpm)
    {
        grid = fitGrid (onsets, kicksBpm);
        grid.phase = snareOnTheBeat (envelope, grid);
    }
    grid.bpm = kicksOnEveryEighth (low, envelope, grid);
    grid.phase = clapASixteenthAway (low, envelope, grid);
    grid.phase = fallingKickOnTheBeat (low, envelope, grid.bpm, grid.phase);
    grid.phase = keepingTheKicks (low, grid.bpm, grid.phase, kickOnTheBeat (low.rise, envelope, grid.bpm, grid.phase));
    grid.phase = keepingTheKicks (low, grid.bpm, grid.phase,
                                  firstSoundOnABeat (audio, sampleRate, low.rise, envelope, grid.bpm, grid.phase));
    grid.phase = snareOverABassThatFalls (low, envelope, grid);
    grid.phase = harmonyOnTheBar (audio, sampleRate, envelope, low, grid);
    grid.phase = harmonyOverSyncopatedKicks (audio, sampleRate, envelope, low, grid);
    grid = anchorAtTheStart (onsets, grid);
    if (grid.phase < 0.0)
        grid.phase += OnsetEnvelope::fps * 60.0 / grid.bpm;
    grid.bpm = juce::jlimit (minimumBpm, maximumBpm, grid.bpm);

    const int downbeat = chooseDownbeat (audio, sampleRate, envelope, grid);
    double beat = 60.0 / grid.bpm;
    double offset = OnsetEnvelope::secondsOfFrame (grid.phase) + downbeat * beat;
    // The refit over the rest of a longer song moves the grid by a tenth of
    // a beat at most: the downbeat chosen above is its nearest beat.
    if (wholeSamples > numSamples)
    {
        const juce::AudioBuffer<float> song (&mono, 1, wholeSamples);
        LowEndSums wholeSums (wholeSamples, sampleRate);
        if (const auto all = onsetEnvelope (song, sampleRate, &wholeSums); all.valid)
        {
            auto refitted = refitOverTheWholeSong (onsetsToFit (all), grid, (int) onsets.size());
            refitted.bpm = juce::jlimit (minimumBpm, maximumBpm, refitted.bpm);
            // Where the kicks through the whole song move the grid by
            // quarters of a beat (off a DJ intro's hats and bass), the bar's
            // first beat is chosen again on the first 120 s, through the
            // grid moved as far.
            auto wholeLow = lowEnd (song, sampleRate, wholeSums, (int) all.onset.size());
            wholeLow.onset = all.low;
            const double period = OnsetEnvelope::fps * 60.0 / refitted.bpm;
            if (const double moved = kicksThroughTheSong (wholeLow, all, refitted.bpm, refitted.phase); moved != refitted.phase)
            {
                const double quarters = std::fmod (std::round (4.0 * (moved - refitted.phase) / period) + 4.0, 4.0);
                const double ruledPeriod = OnsetEnvelope::fps * 60.0 / grid.bpm;
                Grid ruled = grid;
                ruled.phase = withinTheBeat (grid.phase + 0.25 * quarters * ruledPeriod, ruledPeriod);
                offset = OnsetEnvelope::secondsOfFrame (ruled.phase)
                         + chooseDownbeat (audio, sampleRate, envelope, ruled) * 60.0 / grid.bpm;
                refitted.phase = withinTheBeat (refitted.phase + 0.25 * quarters * period, period);
            }
            const double start = OnsetEnvelope::secondsOfFrame (refitted.phase);
            beat = 60.0 / refitted.bpm;
            offset = start + std::round ((offset - start) / beat) * beat;
            if (offset < 0.0)
                offset += 4.0 * beat * std::ceil (-offset / (4.0 * beat));
            grid = refitted;
        }
    }
    const double bar = 4.0 * beat;
    offset = std::fmod (std::max (0.0, offset), bar);
    if (! std::isfinite (offset))
        offset = 0.0;

    Result result;
    result.bpm = grid.bpm;
    result.beatOffset = std::min (offset, bar - 1e-9);
    result.valid = true;
    return result;
}
} // namespace brimza
