// The tempo choice of the beat analysis.
#include "deck/analysis/TempoLevel.h"

#include <algorithm>
#include <cmath>

namespace brimza
{
namespace
{
// The periodicity is read an octave's half beyond the tempo range so that
// every family below has the same three members, its half and its double
// included: a family with a member more than another (a third of the way
// down the octave, say) would win on that count alone.
constexpr double slowestBpm = 35.0, fastestBpm = 280.0;
// The octave the families are read in, and the fastest a doubling may
// reach: drum and bass (up to 180) is the fastest of the common dance
// tempos; a doubling beyond it is more often a song's eighth notes (a
// dembow's off-beat snares, a son's bell) than its beat.
constexpr double familyFloorBpm = 70.0, fastestDoubleBpm = 180.0;
// A broad preference for the tempos most music is tapped at: centre and
// width in octaves.
constexpr double preferredBpm = 120.0, preferenceOctaves = 1.0;
// The onsets on the faster grid's weaker beats against its stronger ones
// (the low band alone, or the whole mix), above which every beat of the
// faster grid is a beat: a kick on each, or kick and snare in turn.
constexpr double evenBeatsRatio = 0.75;
// How much more clearly a rival family at four thirds or three halves of
// the tempo read must repeat over its four or eight beats than the reading
// does over its own to replace it, and the least that repeat must be (of
// the periodicity at no lag). Where the reading is the beat, a rival's bar
// repeats at most a tenth more clearly; where the rival was the beat, half
// again as clearly and more.
constexpr double barRepeatOverRead = 1.4, clearBarRepeat = 0.2;
// How clearly a rival's bar of exactly four beats repeats, and how many
// times the reading's, where the reading's bar spans one and a half of the
// rival's.
constexpr double clearOneBarRepeat = 0.5, oneBarOverRead = 3.0;
// The most of the snare a beat after its strongest place, against there,
// for a backbeat at a rival family that the kick does not make clear.
constexpr double plainBackbeatSnareOther = 0.2;
// How much more clearly the snare's crack must repeat after two of a rival
// family's beats than after two of the reading's, and the least that
// repeat must be, for a backbeat at the rival. Where the reading is the
// beat, a rival's repeats at most two fifths more clearly.
constexpr double crackRepeatOverRead = 2.0, clearCrackRepeat = 0.4;
// The same for the rival at three halves of the reading (a chopped break
// read at two thirds): no reading tuned on that is the beat has that
// rival's crack repeating even a fifth of its own at no lag, so it need
// only repeat two fifths more clearly than the reading's.
constexpr double threeHalvesCrackRepeatOverRead = 1.4;
// The slowest beat the drums may halve a reading to.
constexpr double slowestTappedBpm = 50.0;
// A reading the drums would halve stays where its low end rises between
// its beats (on its off-beats or the sixteenths between) more than this
// against on them and repeats after two of its beats more clearly than this
// (its periodicity there, of that at no lag). Slow songs read at double
// whose low end repeats that clearly keep it to the beats read (a twentieth
// between); grooves at their tempo whose strongest place is off the beat
// rise there a quarter as much and more.
constexpr double lowBetweenBeatsMost = 0.15, lowEndEveryTwoBeatsLeast = 0.33;
// A snare on every off-beat doubles a reading up to here: hardcore and
// thrash metal are played at 190-200 with the snare between the kicks.
constexpr double fastestOffBeatSnareBpm = 200.0;
// From here up, a snare on every off-beat doubles a reading only where the
// top bands (2.9-5.4 kHz) rise on each off-beat at least this share of the
// most they reach on the beats or the sixteenths between: a bass leaping an
// octave on every off-beat (synthwave at 92-99) stands at 0.88 or less,
// where the fast songs read at half that the rule is for (a metal song at
// 195) stand at 1.9.
constexpr double slowestTonalOffBeatsBpm = 90.0, topBandsOffBeatShareLeast = 1.0;
// Below this, hats on every sixteenth of the beat (about as loud between
// the eighths as on them) mean a half-time groove read at half: the hats'
// eighth notes of trap and dubstep (130-150, a snare once a bar). A ballad's
// hats play eighths; hip hop at 75-95 plays sixteenths at its own tempo.
constexpr double halfTimeBelowBpm = 75.0, sixteenthHatsRatio = 0.3;
// Where a kick or a clap falls the hats barely rise: a sixteenth is free of
// them below these shares of the kick's and the clap's strongest place in
// two beats, and each free one must hold this share of the loudest hats.
constexpr double freeOfKickMost = 0.3, freeOfSnareMost = 0.5, freeSixteenthHatsLeast = 0.1;
// Hats on the thirty-second notes of a reading up to this tempo (drill at
// 150 reads 75), at least this share of those on its sixteenths, at most
// this share of them halfway to the sixteenths either side, the whole mix
// on them at most this share of its sixteenths.
constexpr double fastHatFigureBelowBpm = 76.0, hatFigureBetweenLeast = 0.3, hatFigureAsideMost = 0.7, mixBetweenMost = 0.3;
// The kick between a four-to-the-floor's kicks (its off-beat bass), at
// most, against the kicks.
constexpr double kickBetweenEighthsMost = 0.65;
// A dembow read right at 90-100 whose kick seems to fall on every eighth:
// the low end on one sixteenth between the eighths of two beats read at
// least this share of its strongest place, the other three at most this
// share of it (on average). Reggaeton songs stand at 0.60 and more, and 0.17
// and less; the songs at 180-200 that kick doubles rightly (gabber,
// hardcore, ska, polka) at 0.27 and less on the first (0.70-1.0 where a
// bass plays between the kicks) and 0.36 and more on the second.
constexpr double dembowSixteenthLeast = 0.5, dembowOtherSixteenthsMost = 0.25;
// The most of the whole mix on every other beat of a reading, and on its
// off-beats, against its strongest beats, that leaves the reading at half:
// a song whose faster reading is right has a quarter of it there and more
// (hats, a snare or a kick between).
constexpr double onlySlowBeatsMost = 0.18;
// A kick on every beat of twice the reading: the fastest beat it doubles to
// (as far as an off-beat snare does), the slowest, how clearly the low end
// must repeat every faster beat (its periodicity there, of that at no lag),
// how nearly as clearly as every beat read (the low end and the whole mix
// alike), the most of the snare halfway between the faster beats against
// on them, and how nearly as clearly the snare repeats every beat read as
// every two (a backbeat at the reading repeats only every two).
constexpr double slowestFourToTheFloorBpm = 120.0, leastKickRepeat = 0.3, sameRepeatRatio = 0.85, snareBetweenMost = 0.15,
                 snareAlikeLeast = 0.8;
// The same where a clap rising with every other kick blurs the repeat: the
// low end repeating after one faster beat at least this share of itself at
// no lag, and the low end and the whole mix at least this share of their
// repeat after two.
constexpr double clappedFourKickRepeatLeast = 0.5, clappedFourRepeatRatio = 0.65;
// Those bounds are asked of fours up to here only: from a reading of 90 up,
// a bass on every eighth leaping an octave on the off-beat (synthwave and
// nu-disco at 90-100, kept at their tempo by the top bands above) repeats in
// the low end after every eighth as such a kick does, and the clapped fours
// this is for play at 140-174.
constexpr double fastestClappedFourBpm = 180.0;
// A breakbeat's backbeat at twice the reading: the least of the snare on
// the off-beat of one beat read against the next's, and on the off-beats
// against on the beats.
constexpr double breakSnareAlikeLeast = 0.6, breakSnareOverBeats = 2.5;
// The same backbeat told bar by bar: the least share of the spans of two
// beats read whose crack on both off-beats is this many times that on either
// beat and on the sixteenths between, the low end louder on a beat.
constexpr double barSnareOverRest = 2.0, barsWithOffBeatSnareLeast = 0.3;
// The same backbeat told phrase by phrase: spans of two beats read a phrase
// (eight bars of the faster beat), how alike the snare on the two off-beats
// must be in one, and the least number and share of phrases holding it.
constexpr double phraseSpans = 8.0, phraseSnareAlikeLeast = 0.7, phrasesHeldShare = 0.3;
constexpr int phrasesHeldLeast = 2;
// One such phrase alone holds the backbeat where it stands clearly: the
// snare on both off-beats twice as strong as on either beat, the kick
// four times as strong on the beats as on the off-beats.
constexpr double clearPhraseSnareOverBeats = 2.0, clearPhraseKickOverOffBeats = 4.0;
// One phrase of the two-step: the low end rising in the eighth before the
// weaker off-beat's snare at least this share of the kick on the beats, the
// snare there this share of the other's or more, both this many times as
// strong as on either beat, the kick this many times as strong on the beats
// as on the off-beats.
constexpr double lowEndBeforeWeakerSnareLeast = 0.25, twoStepSnareAlikeLeast = 0.4, twoStepSnareOverBeats = 1.5,
                 twoStepKickOverOffBeats = 3.0;
// One phrase whose snare stands this many times as strong as anything on
// either beat, alike on both off-beats, holds it where the kick is merely
// stronger on the beats than on the off-beats (a snare whose body rises in
// the low end as loudly as the kick; a dembow's off-beat snare at 90 stands
// at three to four times its beats).
constexpr double bodiedSnareOverBeats = 5.0, bodiedSnareKickOverOffBeats = 1.0;
// One phrase whose snare is quiet under a loud sub: the snare on both
// off-beats this many times what stands on either beat, the kick this many
// times as strong on the beats as on the off-beats (a hip hop's or a ballad's
// read right at 78-100 stands at five or less).
constexpr double quietSnareOverBeats = 1.3, quietSnareKickOverOffBeats = 10.0;
// One phrase whose kick clicks in the snare's bands: the snare on both
// off-beats this many times what stands on the beat between the kicks and
// this share of what stands on the kick's beat or more, the kick on its
// beat this many times what rises on the other, and this many times as
// strong on the beats as on the off-beats.
constexpr double clickSnareOverEmptyBeat = 4.0, clickSnareShareOfClick = 0.5, clickKickOverEmptyBeat = 3.0,
                 clickKickOverOffBeats = 1.5;
// Drum and bass plays from 160 BPM up, so read at half from 80. A slow
// reggae groove read right at 78 stands at 2.97 on the kick's own beat over
// the other, all but on the bound.
constexpr double clickSlowestBpm = 80.0;
// The one-phrase tests ask nothing where the whole mix repeats after one
// beat read at least this share as clearly as after two: a strummed or
// fingerpicked song at 75-90 whose fill or double-time bridge stands clear
// for a phrase. The two-step read at half repeats after its bar, two beats
// read, more clearly than after one (at most 0.82 of it on the made drum
// and bass, 0.87 on a 1960s song at 160; under 0.6 for most).
constexpr double mixEveryBeatLeast = 1.0;

// A backbeat heard in the snare's crack alone holds a reading from this
// tempo up: most hip hop's. Below it, a snare once every two beats read is
// as often the snare once a bar of a half-time groove at twice the reading
// (trap at 130-165, drill, half-time drum and bass) as a backbeat: a trap
// loop at 162 read 81 with the bound at 78.
constexpr double slowestCrackBackbeatBpm = 84.0;
// The most of the crack a beat after its strongest place, and half a beat
// either side, against there, for a backbeat heard in it.
constexpr double crackElsewhereMost = 0.35;
// Neuro drum and bass read at half (snarlingBassLevel): readings of 78-90
// BPM whose crack repeats after one, two and four beats under a quarter,
// the low end on their sixteenths 0.45 of what stands on their eighths or
// more, under four tenths of that between. Half-time neuro (long half-time
// intros and breakdowns) stands at 0.21 and 0.49; a blues read right at 82
// repeats at 0.23 with its low end between the sixteenths, a reggae and a
// pop song with the low end's cue at 0.42.
constexpr double snarlSlowestBpm = 78.0, snarlFastestBpm = 90.0;
constexpr double snarlCrackRepeatMost = 0.25, snarlLowSixteenthsLeast = 0.45, snarlLowBetweenMost = 0.4;
// Drum and bass read at half whose snare's bands rise as strongly on the
// slow reading's sixteenths as on its eighths (evenSnareBandsLevel):
// readings of 80-90 BPM, the sixteenths at this share of the eighths or
// more (drum and bass at half 0.93-1.84; read right, a reggae song at 88
// 0.74, a synthetic dembow at 90 0.71).
constexpr double evenSnareSlowestBpm = 80.0, evenSnareFastestBpm = 90.0, evenSnareSixteenthsLeast = 0.9;

// The whole frame within one period where `values` are strongest on a grid
// of that period: where a reading's beats fall.
double strongestPhase (const std::vector<float>& values, double period)
{
    double strongest = -1.0, phase = 0.0;
    for (int p = 0; p < (int) std::ceil (period); ++p)
        if (const double m = gridMean (values, period, p); m > strongest)
        {
            strongest = m;
            phase = p;
        }
    return phase;
}

// The mean of `values` on a grid of `period` through `phase`, over the
// grid's points in frames [from, to).
double gridMeanWithin (const std::vector<float>& values, double period, double phase, double from, double to)
{
    const double last = std::min (to, (double) values.size() - 1.0);
    double sum = 0.0;
    int count = 0;
    for (double t = phase; t < last; t += period)
    {
        if (t < 0.0 || t < from)
            continue;
        const int i = (int) t;
        const double frac = t - i;
        sum += values[(size_t) i] * (1.0 - frac) + values[(size_t) i + 1] * frac;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

template <typename Value>
double linear (const std::vector<Value>& v, double x)
{
    const int last = (int) v.size() - 1;
    if (x <= 0.0)
        return v.front();
    if (x >= last)
        return v.back();
    const int i = (int) x;
    const double frac = x - i;
    return v[(size_t) i] * (1.0 - frac) + v[(size_t) i + 1] * frac;
}

// One band's onsets smoothed with a Gaussian of two frames.
std::vector<float> smoothedBand (const std::vector<float>& band)
{
    OnsetEnvelope only;
    only.onset = band;
    only.low.assign (band.size(), 0.0f);
    return smoothedOnsets (only, 0.0);
}

// Where the snare (or clap) falls against the kick at a tempo: a backbeat
// is the clearest mark of the beat a listener taps. `here`: the snare on
// every other beat with the kick on the beats between (a backbeat at this
// tempo); `twice`: a snare halfway between every two beats with the kick on
// the beats (a backbeat at twice this tempo, read at half); `unclear` where
// the drums say neither (no drums, or a mix too dense to tell).
enum class Backbeat
{
    unclear,
    here,
    twice
};

// The snare and kick on the beats of a two-beat cycle at `bpm`, measured
// from the snare's strongest place in it, each against its own strongest.
struct BackbeatMeasure
{
    bool heard = false; // both drums play at all
    double snareOther = 0.0, snareHalf = 0.0, kickWithSnare = 0.0, kickOther = 0.0, kickHalf = 0.0;
};

BackbeatMeasure measureBackbeat (const std::vector<float>& kick, const std::vector<float>& snare, double bpm)
{
    BackbeatMeasure m;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const int cycle = (int) std::ceil (2.0 * period);
    if (bpm <= 0.0 || (int) kick.size() < 8 * cycle)
        return m;
    double snareMost = -1.0, snareAt = 0.0, kickMost = 0.0;
    for (int p = 0; p < cycle; ++p)
    {
        if (const double s = gridMean (snare, 2.0 * period, p); s > snareMost)
        {
            snareMost = s;
            snareAt = p;
        }
        kickMost = std::max (kickMost, gridMean (kick, 2.0 * period, p));
    }
    if (snareMost < 0.4 || kickMost < 0.4)
        return m;
    const auto snareOn = [&] (double beats) { return gridMean (snare, 2.0 * period, snareAt + beats * period) / snareMost; };
    const auto kickOn = [&] (double beats) { return gridMean (kick, 2.0 * period, snareAt + beats * period) / kickMost; };
    m.heard = true;
    m.snareOther = snareOn (1.0);
    m.snareHalf = std::max (snareOn (0.5), snareOn (-0.5));
    m.kickWithSnare = kickOn (0.0);
    m.kickOther = kickOn (1.0);
    m.kickHalf = std::max (kickOn (0.5), kickOn (-0.5));
    return m;
}

Backbeat backbeatAt (const std::vector<float>& kick, const std::vector<float>& snare, double bpm)
{
    const auto m = measureBackbeat (kick, snare, bpm);
    if (! m.heard)
        return Backbeat::unclear;
    if (m.snareOther < 0.625 && m.snareHalf < 0.7 && m.kickOther > 0.4 && m.kickOther > 1.5 * m.kickWithSnare)
        return Backbeat::here;
    if (m.snareOther > 0.6 && m.snareHalf < 0.5 && m.kickHalf > 0.4 && m.kickHalf > 1.5 * std::max (m.kickWithSnare, m.kickOther))
        return Backbeat::twice;
    return Backbeat::unclear;
}

// A backbeat beyond doubt: the kick all but silent under the snare and
// strong on the beat between, the snare all but silent there. Hats leaking
// into the snare's bands between the beats do not count against it.
bool clearBackbeatAt (const std::vector<float>& kick, const std::vector<float>& snare, double bpm)
{
    const auto m = measureBackbeat (kick, snare, bpm);
    return m.heard && m.snareOther < 0.4 && m.kickOther > 0.6 && m.kickWithSnare < 0.25 * m.kickOther;
}

// A backbeat heard in the snare's crack alone (the middle and high bands
// rising together): strong once every two beats read, next to nothing a beat
// later or half a beat either side. Hip hop's kick cannot tell it: it falls
// under the snare now and then, plays the off-beats, or rings in the
// snare's bands, and the tests of evenness and of off-beat snares then read
// the song at double with its grid on the off-beat kicks. A faster song
// read at half has its snare on every off-beat (a beat apart at the
// reading, so as strong a beat later), and hat rolls between the beats
// hardly rise in the middle bands.
bool crackBackbeatAt (const std::vector<float>& kick, const std::vector<float>& crack, double bpm)
{
    if (bpm < slowestCrackBackbeatBpm || kick.size() != crack.size())
        return false;
    const auto m = measureBackbeat (kick, crack, bpm);
    return m.heard && m.snareOther < crackElsewhereMost && m.snareHalf < crackElsewhereMost;
}

// Whether the snare's crack repeating after two beats of a rival family
// (`rival`, its periodicity there) names the rival over the reading
// (`read`, the same after two of its beats). A chopped break at 177 read at
// two thirds (a think break's kicks a beat and a half apart, its bars cut
// up and rearranged a beat at a time) has its snare on two and four of
// every bar, so its crack repeats after a bar (two beats of the rival at
// three halves, halved into the octave) at over half its periodicity at no
// lag, nearly twice as clearly as after two beats read (three of its own,
// where the cut-up bars seldom repeat), while its snare falling on every
// other beat read often enough passes for a backbeat there. Where the
// reading is right, that rival's crack repeats at under a fifth of no lag
// (a shuffle, a blues, a metal song) or not at all; a four to the floor's
// rival at four thirds repeats after its two beats (a beat and a half
// read) up to 1.8 times as clearly as the reading, so that rival keeps
// the bound of twice.
bool crackRepeatsOverTwoBeats (double rival, double read, bool threeHalves)
{
    return rival > clearCrackRepeat && rival > (threeHalves ? threeHalvesCrackRepeatOverRead : crackRepeatOverRead) * read;
}

// A syncopated kick (three sixteenths apart, or a beat and a half) makes
// the periodicity of three quarters or one and a half beats as strong as
// the beat's own, and the family at four thirds or two thirds of the tempo
// can win. A backbeat settles it: the family whose tempo (or its double)
// puts the snare on every other beat with the kick between is the beat,
// where the family read has none at its tempo or its double. Without one,
// the bar does: a song repeats every four or eight of its beats, and a
// reading at three halves of the beat (two notes of a slow shuffle's
// triplet) or two thirds of it (trap's dotted kicks) spans no whole bar in
// four or eight beats, so the rival's bar repeats far more clearly. Eight
// beats of two thirds of the beat are three bars, though: a bar that
// repeats after three of them (baile funk's tamborzao, its kicks three,
// three, four, three and three sixteenths apart, a soft clap on two and
// four) repeats after eight beats of that reading as after eight of the
// rival, but after four of the reading (a bar and a half) next to not at
// all; the rival whose four beats repeat clearly, three times as clearly as
// the reading's, is the beat.
template <typename Family, typename Refine, typename Bar, typename Crack, typename OneBar>
double backbeatAmongThirds (const std::vector<float>& kick, const std::vector<float>& snare, double bpm, double bestFamily,
                            const Family& familyAt, const Refine& refine, const Bar& barAt, const Crack& crackRepeatAt,
                            const OneBar& oneBarAt)
{
    const auto backbeatHere = [&] (double b) {
        return clearBackbeatAt (kick, snare, b) || (2.0 * b <= fastestDoubleBpm && clearBackbeatAt (kick, snare, 2.0 * b));
    };
    if (backbeatHere (bpm))
        return bpm;
    // A snare all but silent a beat after it, with the kick more on the beat
    // between than under it, is a backbeat even where a syncopated kick
    // lands a sixteenth from the snare (electro's 808 pattern): it names the
    // rival where the reading has no backbeat of any kind and the rival's bar
    // repeats more clearly than the reading's. A son's clave and conga can
    // make such a snare at four thirds of its beat, but its bar repeats at
    // its own beat.
    const auto plainBackbeat = [&] (double b) {
        return backbeatAt (kick, snare, b) == Backbeat::here && measureBackbeat (kick, snare, b).snareOther < plainBackbeatSnareOther;
    };
    // The snare's crack (the middle and high bands rising together) of a
    // backbeat repeats after every two beats, whatever the kick and the
    // bass do between: where it repeats after two of the rival's beats far
    // more clearly than after two of the reading's, the snare is on two and
    // four of the rival. Electro's 808 kick a sixteenth from the snare and
    // ringing in its bands hides the backbeat from the kick and the snare's
    // loudness, and its kick and bass, three sixteenths apart, make the
    // onsets repeat after six sixteenths as clearly as after four.
    const double crackRead = crackRepeatAt (bpm);
    const auto crackOverTwoBeats = [&] (double b, bool threeHalves) {
        return crackRepeatsOverTwoBeats (crackRepeatAt (b), crackRead, threeHalves);
    };
    const bool noneRead = backbeatAt (kick, snare, bpm) == Backbeat::unclear
                          && (2.0 * bpm > fastestDoubleBpm || backbeatAt (kick, snare, 2.0 * bpm) == Backbeat::unclear);
    const double barRead = barAt (bpm);
    double rivals[2], rivalFamilies[2];
    for (int i = 0; i < 2; ++i)
    {
        double rival = bpm * (i == 0 ? 4.0 / 3.0 : 3.0 / 2.0);
        while (rival >= 2.0 * familyFloorBpm)
            rival /= 2.0;
        // The rival family's own peak, near the exact ratio.
        double rivalBest = -1e300, at = rival;
        for (double b = 0.98 * rival; b <= 1.02 * rival; b += 0.25)
            if (const double f = familyAt (b); f > rivalBest)
            {
                rivalBest = f;
                at = b;
            }
        rivals[i] = refine (at);
        rivalFamilies[i] = rivalBest;
        if (rivalBest > 0.5 * bestFamily
            && (backbeatHere (rivals[i]) || (noneRead && plainBackbeat (rivals[i]) && barAt (rivals[i]) > barRead)
                || (crackOverTwoBeats (rivals[i], i == 1) && barAt (rivals[i]) > barRead)))
            return rivals[i];
    }
    for (int i = 0; i < 2; ++i)
        if (const double bar = barAt (rivals[i]);
            rivalFamilies[i] > 0.5 * bestFamily && bar > clearBarRepeat && bar > barRepeatOverRead * barRead)
            return rivals[i];
    const double oneBarRead = oneBarAt (bpm);
    for (int i = 0; i < 2; ++i)
        if (const double bar = oneBarAt (rivals[i]);
            noneRead && rivalFamilies[i] > 0.5 * bestFamily && bar > clearOneBarRepeat && bar > oneBarOverRead * oneBarRead)
            return rivals[i];
    return bpm;
}

double periodicityAt (const std::vector<float>& values, double lag);

// The low end of a dembow at its tempo, folded on two beats read: the
// kick on each beat, the bass and the snare's body on the last sixteenth of
// the first and the off-beat of the second (x..x..x.). With the beats read
// on the off-beats, where its loudest places pull them, the kick on every
// beat and the bass on the off-beat pass for a kick on every eighth, but the
// sixteenth three after the kick stands alone off those eighths. A four to
// the floor at twice the reading has nothing between its kicks, or an
// off-beat bass on every one of them alike.
bool dembowSixteenthAt (const std::vector<float>& low, double period, double phase)
{
    double strongest = 0.0, oddMost = 0.0, oddSum = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        const double m = gridMean (low, 2.0 * period, phase + 0.25 * k * period);
        strongest = std::max (strongest, m);
        if (k % 2 == 1)
        {
            oddMost = std::max (oddMost, m);
            oddSum += m;
        }
    }
    return oddMost > 0.0 && oddMost >= dembowSixteenthLeast * strongest
           && (oddSum - oddMost) / 3.0 <= dembowOtherSixteenthsMost * oddMost;
}

// Whether what rises in the snare's bands on every off-beat of a reading
// from 90 BPM up stays below the top bands: the snare there of a fast song
// read at half (hardcore, thrash, ska at 180-200) is noise that reaches them
// above anything on the beats, but a bass leaping an octave on every
// off-beat, louder than the drums (synthwave, nu-disco and eighties pop at
// 90-100), rises in the middle bands and the high ones next to them as far
// as a snare does and thins out below the top ones, where the snare on two
// and four and the hats on the beats stand higher. The top bands' rise on
// the weaker off-beat of two beats read, against the most they reach on
// those beats or the sixteenths between.
bool offBeatsBelowTheTopBands (const OnsetEnvelope& envelope, double bpm, double period, double phase)
{
    if (bpm < slowestTonalOffBeatsBpm || envelope.topCrack.size() != envelope.onset.size())
        return false;
    const auto top = smoothedBand (envelope.topCrack);
    const double off = std::min (gridMean (top, 2.0 * period, phase + 0.5 * period), gridMean (top, 2.0 * period, phase + 1.5 * period));
    double rest = 0.0;
    for (const int k : { 0, 1, 3, 4, 5, 7 })
        rest = std::max (rest, gridMean (top, 2.0 * period, phase + 0.25 * k * period));
    return off < topBandsOffBeatShareLeast * rest;
}

// The drums name the level the onsets' periodicity leaves open. At the beat
// a listener taps, the hats play at most four to a beat (a sixteenth), so
// hats between those sixteenths mean the beat read is twice too long
// (half-time trap, drum and bass at half); a snare between the beats with
// the kicks on them is a backbeat read at half (punk, drum and bass); and
// hats on every beat with nothing between them, the snare once every
// other beat, mean a slow backbeat read twice too fast (a ballad).
double drumLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm <= 0.0 || envelope.high.size() != envelope.onset.size() || envelope.snare.size() != envelope.onset.size())
        return bpm;
    const double fps = OnsetEnvelope::fps;
    const auto all = smoothedOnsets (envelope, 1.0);
    const auto hats = smoothedBand (envelope.high), snare = smoothedBand (envelope.snare),
               kick = smoothedBand (envelope.low), loudSnare = smoothedBand (envelope.loudSnare);
    const auto crack = smoothedBand (envelope.crack);

    const auto beatPhase = [&all] (double period) { return strongestPhase (all, period); };
    // Mean of `values` at the fractions `from`, `from + step`, ... of each
    // beat.
    const auto at = [] (const std::vector<float>& values, double period, double phase, double from, double step) {
        double sum = 0.0;
        int n = 0;
        for (double f = from; f < 1.0 - 1e-9; f += step, ++n)
            sum += gridMean (values, period, phase + f * period);
        return n > 0 ? sum / n : 0.0;
    };

    for (int pass = 0; pass < 2; ++pass)
    {
        const double period = fps * 60.0 / bpm;
        const double phase = beatPhase (period);
        const double onSixteenths = at (hats, period, phase, 0.0, 0.25);
        // Between every two sixteenths, not only some: swung sixteenths
        // fall near half of those places and far from the others.
        double between = 1e300;
        for (const double f : { 0.125, 0.375, 0.625, 0.875 })
            between = std::min (between, gridMean (hats, period, phase + f * period));
        // Only hats that keep to that finer grid: the noise of a dense mix
        // falls as much between its steps as on them.
        const double onFinerGrid = at (hats, period, phase, 0.0, 0.125), offFinerGrid = at (hats, period, phase, 0.0625, 0.125);
        const bool hatsBetweenSixteenths = onSixteenths > 0.05 && between > 0.3 * onSixteenths && onFinerGrid > 1.5 * offFinerGrid;
        const double snareOn = at (snare, period, phase, 0.0, 1.0);
        const double kickOn = at (kick, period, phase, 0.0, 1.0), kickOff = at (kick, period, phase, 0.5, 1.0);
        // On the off-beat of every beat, not of every other one (dembow).
        const double snareOffEach = std::min (gridMean (snare, 2.0 * period, phase + 0.5 * period),
                                              gridMean (snare, 2.0 * period, phase + 1.5 * period));
        const double hatsOnEighths = std::max (gridMean (hats, period, phase), gridMean (hats, period, phase + 0.5 * period));
        const double hatsBetweenEighths = std::min (gridMean (hats, period, phase + 0.25 * period),
                                                    gridMean (hats, period, phase + 0.75 * period));
        const bool halfTimeHats = bpm <= halfTimeBelowBpm && hatsOnEighths > 0.1 && hatsBetweenEighths > sixteenthHatsRatio * hatsOnEighths;
        // A snare on each off-beat with the kicks on the beats, heard in the
        // snare's bands or, where a kit's kick rings in those bands, in the
        // snare measured against the song's level: there on each off-beat
        // and alone there, not spread over the sixteenths as a dembow's is.
        const double loudOn = at (loudSnare, period, phase, 0.0, 1.0), loudQuarter = at (loudSnare, period, phase, 0.25, 0.5);
        const double loudOffEach = std::min (gridMean (loudSnare, 2.0 * period, phase + 0.5 * period),
                                             gridMean (loudSnare, 2.0 * period, phase + 1.5 * period));
        // Where the kick rings in every middle band, the snare is still the
        // one sound that rises in the middle and the high bands together: on
        // every off-beat alike (a two-step's snare on two and four of the
        // faster tempo), not louder on every other one as a dembow's is, and
        // twice as much there as on either beat (quiet hats of noise on the
        // off-beats rise there too, but less than a snare on a beat).
        const double crackOnMost = std::max (gridMean (crack, 2.0 * period, phase), gridMean (crack, 2.0 * period, phase + period));
        const double crackQuarter = at (crack, period, phase, 0.25, 0.5);
        const double crackOffOne = gridMean (crack, 2.0 * period, phase + 0.5 * period),
                     crackOffOther = gridMean (crack, 2.0 * period, phase + 1.5 * period);
        const double crackOffEach = std::min (crackOffOne, crackOffOther);
        const bool crackOnEachOffBeat = crackOffEach > 0.1 && crackOffEach > 2.0 * crackOnMost && crackQuarter < 0.3 * crackOffEach
                                        && crackOffEach > 0.7 * std::max (crackOffOne, crackOffOther);
        // Twice the reading's backbeat (a snare, a rim or a hi-hat's chick on
        // two and four) falls on each of its off-beats, and the third beat's
        // accent (a one drop's rim, a swing drummer's comping) on one of its
        // beats: the crack on three of its four eighths (little on the
        // other beat, little between), as strong on each off-beat as on
        // that beat, and the low end on every faster beat (a
        // walking bass, a kick feathered on each), more on the reading's
        // (fast reggae, jazz at 185-200). A backbeat at the reading stands
        // far above its off-beats and a dembow's snare falls on every other
        // one, spread over the sixteenths; a clave's or a samba's hands on
        // the off-beats alone, the low end on the beats alone, are left to
        // the test above, which asks more; so are hats on the off-beats of a
        // slower song whose low end keeps to its beats, and a waltz's snare
        // falling on every beat of a two-beat cycle alike.
        const double crackOnLeast = std::min (gridMean (crack, 2.0 * period, phase), gridMean (crack, 2.0 * period, phase + period));
        const bool fastBackbeatWithThird = crackOffEach > 0.1 && crackOffEach > 0.9 * crackOnMost && crackOnMost > 0.5 * crackOffEach
                                           && crackOnLeast < 0.5 * crackOnMost && crackQuarter < 0.3 * crackOffEach
                                           && crackOffEach > 0.6 * std::max (crackOffOne, crackOffOther) && kickOn >= kickOff
                                           && kickOff > 0.3 * kickOn;
        const bool offBeatSnare = kickOn > 1.5 * kickOff
                                  && ((snareOffEach > 0.1 && snareOffEach > 2.0 * snareOn)
                                      || (loudOffEach > 0.1 && loudOffEach > 2.0 * loudOn && loudQuarter < 0.3 * loudOffEach)
                                      || crackOnEachOffBeat);
        // A kick on every eighth of the reading, about as strong on the
        // off-beats as on the beats and clearly less between them: four to
        // the floor at twice the reading (hardcore at 180-200), which the
        // evenness of the beats leaves at half above 180. The snare says
        // which: none marking the reading's beats over its off-beats, or a
        // clap on each of its beats alike (two and four of the faster
        // tempo). A backbeat at the reading (hip hop with a busy kick, a
        // disco bass in octaves) has its snare on every other beat. A bass
        // starting a note on every eighth of hip hop at 90-100 rises in the
        // low band and the snare's bands on every eighth as such a kick
        // does, under the snare too: only the crack, a backbeat heard where
        // the middle and high bands rise together, still tells it (a
        // hardcore clap on two and four of the faster tempo falls on every
        // off-beat of the reading, as strong a beat later).
        const auto everyBeatAlike = [&] (const std::vector<float>& values) {
            const double one = gridMean (values, 2.0 * period, phase), other = gridMean (values, 2.0 * period, phase + period);
            return std::min (one, other) > 0.85 * std::max (one, other);
        };
        const double loudOnLeast = std::min (gridMean (loudSnare, 2.0 * period, phase), gridMean (loudSnare, 2.0 * period, phase + period));
        const double loudOffMost = std::max (gridMean (loudSnare, 2.0 * period, phase + 0.5 * period),
                                             gridMean (loudSnare, 2.0 * period, phase + 1.5 * period));
        const bool clapOnEachBeat = everyBeatAlike (snare) && everyBeatAlike (loudSnare) && loudOnLeast > 2.0 * loudOffMost;
        const bool noSnareOnTheBeats = snareOn < 1.5 * snareOffEach && loudOn < 1.5 * loudOffEach;
        const double kickQuarter = at (kick, period, phase, 0.25, 0.5);
        const bool kickOnEveryEighth = std::min (kickOn, kickOff) > evenBeatsRatio * std::max (kickOn, kickOff)
                                       && kickQuarter < kickBetweenEighthsMost * std::min (kickOn, kickOff);
        if (kickOnEveryEighth && (noSnareOnTheBeats || clapOnEachBeat) && ! crackBackbeatAt (kick, crack, bpm) && 2.0 * bpm > fastestDoubleBpm
            && 2.0 * bpm <= fastestOffBeatSnareBpm && ! dembowSixteenthAt (kick, period, phase))
        {
            bpm *= 2.0;
            continue;
        }
        if (((hatsBetweenSixteenths || halfTimeHats) && 2.0 * bpm <= fastestDoubleBpm)
            || (((offBeatSnare && ! offBeatsBelowTheTopBands (envelope, bpm, period, phase)) || fastBackbeatWithThird)
                && ! crackBackbeatAt (kick, crack, bpm) && 2.0 * bpm <= fastestOffBeatSnareBpm))
        {
            bpm *= 2.0;
            continue;
        }
        const double hatsOn = at (hats, period, phase, 0.0, 1.0), hatsHalf = at (hats, period, phase, 0.5, 1.0);
        const double hatsQuarter = at (hats, period, phase, 0.25, 0.5);
        // The drums of every other beat against the beats between: a slow
        // backbeat read twice too fast leaves one of the two with hats alone.
        const double drumsOne = gridMean (kick, 2.0 * period, phase) + gridMean (snare, 2.0 * period, phase);
        const double drumsOther = gridMean (kick, 2.0 * period, phase + period) + gridMean (snare, 2.0 * period, phase + period);
        const double strongDrums = std::max (drumsOne, drumsOther);
        const bool alternating = std::min (drumsOne, drumsOther) < 0.45 * strongDrums && hatsOn > 0.08 * strongDrums;
        // Hats leaking from the snare's crack may blur the off-beats; a
        // clear backbeat at half the tempo lets them blur more.
        const double hatsHalfMost = clearBackbeatAt (kick, snare, bpm / 2.0) ? 0.5 : 0.25;
        // Nothing between the slow beats: every other beat of the reading,
        // and every off-beat, carries little of the whole mix against its
        // strongest beats (a slow blues of long notes, no hats or snares on
        // the faster grid). Those extra beats have no onsets of their own.
        const double mixOne = gridMean (all, 2.0 * period, phase), mixOther = gridMean (all, 2.0 * period, phase + period);
        const double mixOffBeats = at (all, period, phase, 0.5, 1.0);
        const bool onlySlowBeats = std::max (std::min (mixOne, mixOther), mixOffBeats) < onlySlowBeatsMost * std::max (mixOne, mixOther);
        // A slow backbeat read twice too fast has its kicks on the slow
        // beat's eighths, every one of them a beat read: its low end rises
        // on the beats read and hardly between. A groove at the reading
        // whose strongest place lies between its beats (a dembow's snares on
        // the off-beat of every other beat, a house bass on the off-beats)
        // has its kick and bass there too, off the beats read, and a low end
        // repeating after every two of them (a kick on every beat, the
        // bass's figure every half bar); the beats read alternate there, not
        // the song's.
        const double lowBetween = std::max (kickOff, kickQuarter);
        const bool lowEndBetweenTheBeats = lowBetween > lowBetweenBeatsMost * kickOn
                                           && periodicityAt (envelope.low, 2.0 * period) > lowEndEveryTwoBeatsLeast;
        if (pass == 0 && bpm / 2.0 >= slowestTappedBpm && ! lowEndBetweenTheBeats
            && ((hatsOn > 0.1 && hatsHalf < hatsHalfMost * hatsOn && hatsQuarter < 0.25 * hatsOn && alternating) || onlySlowBeats))
            bpm /= 2.0;
        break;
    }
    return bpm;
}

// The normalised autocorrelation of `values` (its mean removed) at a lag of
// `lag` frames, read between the two whole lags around it.
double periodicityAt (const std::vector<float>& values, double lag)
{
    const int frames = (int) values.size();
    if (frames < 2 || lag < 0.0 || lag + 2.0 >= frames)
        return 0.0;
    double mean = 0.0;
    for (auto x : values)
        mean += x;
    mean /= frames;
    const auto at = [&] (int k) {
        double sum = 0.0;
        for (int i = k; i < frames; ++i)
            sum += (values[(size_t) i] - mean) * (values[(size_t) (i - k)] - mean);
        return sum;
    };
    const double zero = at (0);
    if (! (zero > 0.0))
        return 0.0;
    const int k = (int) lag;
    const double frac = lag - k;
    return ((1.0 - frac) * at (k) + frac * at (k + 1)) / zero;
}

// Whether the snare keeps to twice the reading's beats as a four to the
// floor's clap does (on two and four of them, or none), not halfway between
// them as a drum loop's busy snare at the reading does, and repeats every
// beat read: hip hop with a kick on every eighth repeats as a four to the
// floor does, but its snare only every other beat; nor does a backbeat at
// the reading hold it.
bool snareKeepsToTwiceTheReading (const OnsetEnvelope& envelope, double bpm)
{
    const double fps = OnsetEnvelope::fps;
    const double lag = fps * 60.0 / bpm, fast = 0.5 * lag;
    const auto kick = smoothedBand (envelope.low), loudSnare = smoothedBand (envelope.loudSnare), crack = smoothedBand (envelope.crack);
    const double phase = strongestPhase (loudSnare, fast);
    const double snareOnBeats = gridMean (loudSnare, fast, phase);
    const double snareBetween = gridMean (loudSnare, fast, phase + 0.5 * fast);
    const bool snareOnEveryBeatRead
        = periodicityAt (envelope.loudSnare, lag) > snareAlikeLeast * periodicityAt (envelope.loudSnare, 2.0 * lag);
    // What sounds in the snare's bands halfway between the faster beats keeps
    // to them too where it sounds the same after every one of them: a
    // psytrance track without a clap, its open hat on every off-beat of the
    // faster beat, repeats there after one faster beat as clearly as after
    // two; a drum loop's busy snare at the reading does not.
    const double snareFast = periodicityAt (envelope.loudSnare, fast);
    const bool snareAlikeEveryBeat = snareFast > leastKickRepeat && snareFast > sameRepeatRatio * periodicityAt (envelope.loudSnare, lag);
    const bool snareOnTheBeats = (snareBetween < snareBetweenMost * snareOnBeats || snareAlikeEveryBeat) && snareOnEveryBeatRead;
    const bool backbeat = clearBackbeatAt (kick, loudSnare, bpm) || backbeatAt (kick, loudSnare, bpm) == Backbeat::here;
    return snareOnTheBeats && ! backbeat && ! crackBackbeatAt (kick, crack, bpm);
}

// Twice the reading, up to `fastest`, where the low end repeats after one
// faster beat over `kickRepeat` of what it holds at no lag, the low end and
// the whole mix over `sameRatio` of their repeat after two, and the snare
// keeps to the faster beats.
double fourToTheFloorWhereItRepeats (const OnsetEnvelope& envelope, double bpm, double fastest, double kickRepeat,
                                     double sameRatio)
{
    if (bpm <= 0.0 || 2.0 * bpm < slowestFourToTheFloorBpm || 2.0 * bpm > fastest
        || envelope.loudSnare.size() != envelope.onset.size())
        return bpm;
    const double fps = OnsetEnvelope::fps;
    const double lag = fps * 60.0 / bpm, fast = 0.5 * lag;
    const double lowFast = periodicityAt (envelope.low, fast), lowSlow = periodicityAt (envelope.low, lag);
    const double allFast = periodicityAt (envelope.onset, fast), allSlow = periodicityAt (envelope.onset, lag);
    const bool repeatsEveryBeat = lowFast > kickRepeat && lowFast > sameRatio * lowSlow && allFast > sameRatio * allSlow;
    return repeatsEveryBeat && snareKeepsToTwiceTheReading (envelope, bpm) ? 2.0 * bpm : bpm;
}

// A four to the floor read at half: the kick on every beat of twice the
// reading. The grid tests above weigh its onsets on the faster beats and
// leave it at half where the low end rings between the kicks (a rumble after
// each kick, a reverse bass swelling into the next, a distorted kick's long
// tail) or a clap on two and four rises with the kick. The periodicity
// does not: where every faster beat sounds like the one before, the low end
// and the whole mix repeat after one faster beat about as clearly as after
// two, whatever rings between. A slower song's eighth notes repeat less
// than its beats. The snare must keep to the faster beats too.
double fourToTheFloorLevel (const OnsetEnvelope& envelope, double bpm)
{
    return fourToTheFloorWhereItRepeats (envelope, bpm, fastestOffBeatSnareBpm, leastKickRepeat, sameRepeatRatio);
}

// A four to the floor read at half whose clap rises with every other kick:
// a hardcore snare or a clap with a body in the low end, on two and four of
// the faster beats and far above the kick, outweighs it in the low end and
// the whole mix, so that neither repeats after one faster beat as nearly as
// after two (0.69-0.84 of it, where fourToTheFloorLevel asks 0.85: a gabber
// or tech kit at 140-174 read at half). The kick itself still makes the low
// end repeat clearly after every faster beat (0.63 of what it holds at no
// lag and more), which a slower song's eighth notes do not (0.26 at most
// among the slow songs, hip hop, reggaeton and dancehall read right whose
// snare keeps to the faster beats; a synthwave's bass on every eighth
// reaches 0.56, read at double by the rule above or a later one already).
double clappedFourToTheFloorLevel (const OnsetEnvelope& envelope, double bpm)
{
    return fourToTheFloorWhereItRepeats (envelope, bpm, fastestClappedFourBpm, clappedFourKickRepeatLeast,
                                         clappedFourRepeatRatio);
}

// The snare's crack and the kick around the beats read (every `period`
// frames from `phase`), in the mean over frames [from, to): the crack on
// the beats and on each off-beat of a span of two beats, the din halfway
// between beats and off-beats, and the kick on the beats and off-beats.
struct SnareAndKickWithin
{
    double onBeats, onLeast, offOne, offOther, din, kickOn, kickOff;
    double offEach() const { return std::min (offOne, offOther); }
};

SnareAndKickWithin snareAndKickWithin (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase,
                                       double from, double to)
{
    const auto mean = [from, to] (const std::vector<float>& values, double step, double at) {
        return gridMeanWithin (values, step, at, from, to);
    };
    const double onOne = mean (crack, 2.0 * period, phase), onOther = mean (crack, 2.0 * period, phase + period);
    return { std::max (onOne, onOther),
             std::min (onOne, onOther),
             mean (crack, 2.0 * period, phase + 0.5 * period),
             mean (crack, 2.0 * period, phase + 1.5 * period),
             0.5 * (mean (crack, period, phase + 0.25 * period) + mean (crack, period, phase + 0.75 * period)),
             mean (kick, period, phase),
             mean (kick, period, phase + 0.5 * period) };
}

// Whether `holds (measures, from, to)` for any phrase (eight bars of the
// faster beat) counted from any bar (two beats read), so that a drop of
// eight bars fills one wherever it starts.
template <typename Holds>
bool anyPhrase (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase, Holds&& holds)
{
    const double phrase = phraseSpans * 2.0 * period, frames = (double) crack.size();
    for (double shift = 0.0; shift < phrase - period; shift += 2.0 * period)
        for (double from = phase + shift; from + phrase < frames - 1.0; from += phrase)
            if (holds (snareAndKickWithin (crack, kick, period, phase, from, from + phrase), from, from + phrase))
                return true;
    return false;
}

// The snare on both off-beats of a phrase as every phrase test asks it:
// above the din where the beats were taken off the mix's strongest place,
// audible at all, and alike on both to `alikeLeast`.
bool snareOnBothOffBeats (const SnareAndKickWithin& m, bool offTheMix, double alikeLeast)
{
    const double offEach = m.offEach();
    return ! (offTheMix && ! (offEach > m.din)) && offEach > 0.1 && offEach > alikeLeast * std::max (m.offOne, m.offOther);
}

// One phrase, counted from every bar, whose snare stands alike on both
// off-beats and `snareOverBeats` times as strong as anything on either
// beat, the kick `kickOverOffBeats` times as strong on the beats as on the
// off-beats.
bool phraseHoldsSnareAndKick (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase,
                              bool offTheMix, double snareOverBeats, double kickOverOffBeats)
{
    return anyPhrase (crack, kick, period, phase, [&] (const SnareAndKickWithin& m, double, double) {
        return m.kickOn > kickOverOffBeats * m.kickOff && snareOnBothOffBeats (m, offTheMix, phraseSnareAlikeLeast)
               && m.offEach() > snareOverBeats * m.onBeats;
    });
}

// A drop of one phrase (eight bars of the faster beat) between half-time
// intros and breakdowns: a half-time drum and bass song whose drops last
// one phrase each, or start off the phrases counted from the first beat
// read (a recording cut from within, a drop after an intro of six bars),
// holds the backbeat in too few of those phrases for the share asked of
// them. One phrase counts where the backbeat stands clearly in it: the
// snare alike on both off-beats and twice what stands on either beat, the
// kick on the beats four times what falls on the off-beats. A dembow's
// kick on every beat has its bass and snare between, a third as strong and
// more; a one drop or a slow ballad whose off-beats hold a rise of most of
// the middle and high bands has it on one beat read as much as on the
// off-beats.
bool onePhraseStandsClear (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase, bool offTheMix)
{
    return phraseHoldsSnareAndKick (crack, kick, period, phase, offTheMix, clearPhraseSnareOverBeats, clearPhraseKickOverOffBeats);
}

// One phrase of drum and bass read at half whose snare has a body: a kit's
// snare rises in the low end on the off-beats about as loudly as the kick
// on the beats (the drop of a half-time song, eight bars between long
// half-time intros and breakdowns), so the kick stands nowhere near four
// times as strong on the beats; but the snare stands far clearer of the
// beats than anything a slower groove puts on its off-beats. Asked of each
// phrase as onePhraseStandsClear asks it.
bool bodiedSnarePhraseStandsClear (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase,
                                   bool offTheMix)
{
    return phraseHoldsSnareAndKick (crack, kick, period, phase, offTheMix, bodiedSnareOverBeats, bodiedSnareKickOverOffBeats);
}

// One phrase of drum and bass read at half whose snare is quiet under a
// loud sub: the hats and shaker on the beat between the kicks, and the
// bass's notes, stand at two thirds of the snare or more, so it stands
// nowhere near twice as strong as either beat; but the kick holds the
// beats read alone, nothing of it on the off-beats, far clearer than a
// slower groove's kick does (a hip hop's or a one drop's falls between its
// beats too, a ballad's snare is on its beats).
bool quietSnarePhraseStandsClear (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase,
                                  bool offTheMix)
{
    return phraseHoldsSnareAndKick (crack, kick, period, phase, offTheMix, quietSnareOverBeats, quietSnareKickOverOffBeats);
}

// One phrase of drum and bass's two-step read at half whose kick clicks in
// the snare's bands (a tom for a kick, a hard house kick): the beat read on
// the kick holds its click, up to twice as loud as the snare, and where the
// snare's body rises in the low end on the off-beats the kick stands little
// clearer of them, so neither the snare twice over both beats nor five
// times over them holds. The beat between the kicks stays all but empty:
// the snare on both off-beats stands far above it, and the kick tells the
// click from a snare, standing on the loud beat and not on the empty one.
// A ballad or a reggae groove read right puts its snare on the loud beat
// and its kick on the other or on both; a dembow's kick on every beat
// stands under three times as strong on one as on the other.
bool clickingKickPhraseStandsClear (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase,
                                    bool offTheMix)
{
    return anyPhrase (crack, kick, period, phase, [&] (const SnareAndKickWithin& m, double from, double to) {
        const double offEach = m.offEach();
        if (! (m.kickOn > clickKickOverOffBeats * m.kickOff) || ! snareOnBothOffBeats (m, offTheMix, phraseSnareAlikeLeast)
            || ! (offEach > clickSnareOverEmptyBeat * m.onLeast) || ! (offEach > clickSnareShareOfClick * m.onBeats))
            return false;
        const bool oneLouder = gridMeanWithin (crack, 2.0 * period, phase, from, to) >= gridMeanWithin (crack, 2.0 * period, phase + period, from, to);
        const double kickOne = gridMeanWithin (kick, 2.0 * period, phase, from, to), kickOther = gridMeanWithin (kick, 2.0 * period, phase + period, from, to);
        return (oneLouder ? kickOne : kickOther) > clickKickOverEmptyBeat * (oneLouder ? kickOther : kickOne);
    });
}

// One phrase of drum and bass's two-step read at half: the kick on the and
// of three takes the edge off the snare on four that follows it, a bass
// note a sixteenth before the snare on two takes half its crack, so one
// off-beat's snare stands at half of the other's, and the kicks between
// and the bass under them leave the snares less clear of the beats and the
// kick less clear of the off-beats than a phrase standing clearly on its
// own. What marks it is that rise of the low end in the eighth before the
// weaker snare, a quarter as strong as the kick on the beats or more: a
// dembow's bass and second snare follow its kicks, not its weaker snare
// (asked without it, a dembow at 90 doubled).
bool twoStepPhraseStandsClear (const std::vector<float>& crack, const std::vector<float>& kick, double period, double phase, bool offTheMix)
{
    return anyPhrase (crack, kick, period, phase, [&] (const SnareAndKickWithin& m, double from, double to) {
        if (! (m.kickOn > twoStepKickOverOffBeats * m.kickOff) || ! snareOnBothOffBeats (m, offTheMix, twoStepSnareAlikeLeast)
            || ! (m.offEach() > twoStepSnareOverBeats * m.onBeats))
            return false;
        const double weaker = phase + (m.offOne < m.offOther ? 0.5 : 1.5) * period;
        double lowBefore = 0.0;
        for (const double q : { 0.125, 0.25, 0.375 })
            lowBefore = std::max (lowBefore, gridMeanWithin (kick, 2.0 * period, weaker - q * period, from, to));
        return lowBefore > lowEndBeforeWeakerSnareLeast * m.kickOn;
    });
}

// Whether the whole mix repeats after one beat read at least as clearly as
// after two (a steady strum, a walking bass, chords on every beat): a song
// read right, whose single phrase of fills or of a double-time bridge must
// not pass for a drop at twice its tempo.
bool mixRepeatsEveryBeat (const OnsetEnvelope& envelope, double period)
{
    const double afterTwo = periodicityAt (envelope.onset, 2.0 * period);
    return afterTwo > 0.0 && periodicityAt (envelope.onset, period) >= mixEveryBeatLeast * afterTwo;
}

// A breakbeat read at half: its snare on two and four of the faster beat
// (drum and bass, jungle), which falls on every off-beat of the reading and
// on none of its beats, the kicks on the beats. The off-beat snare tests
// above ask also that the snare keep off the sixteenths between, which a
// break's ghost notes and second snare a sixteenth after the beat do not;
// they stand lower than the backbeat, and a dembow's snares are told apart
// by falling on the off-beat of every other beat only. The snare is the
// rise of the middle and high bands together, which a kick ringing in the
// middle bands does not make; heard once more as the rise of most of those
// bands at once, since a distorted bass snarling, a ride ringing or a
// shaker raises the sum of a few of them as high as the snare's noise
// (neuro, jump-up, liquid drum and bass).
double breakbeatLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm <= 0.0 || 2.0 * bpm > fastestDoubleBpm || envelope.crack.size() != envelope.onset.size()
        || envelope.broadCrack.size() != envelope.onset.size())
        return bpm;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const auto all = smoothedOnsets (envelope, 1.0);
    const auto kick = smoothedBand (envelope.low);
    const bool steadyEveryBeat = mixRepeatsEveryBeat (envelope, period);
    // The beats read: where the whole mix is strongest, or half a beat from
    // the snare's loudest place. A one-bar two-step (the kick on one and on
    // the and of three) has as much low end on that second kick as on the
    // first, and the mix's strongest place may be that kick, which puts the
    // snare a sixteenth after the beats rather than on the off-beats.
    const auto backbeatAtTwice = [&] (const std::vector<float>& crack, double phase, bool offTheMix) {
        // The snare on both off-beats in the mean over frames [from, to);
        // `kicksOnBeats` says whether the kick holds the beats read there.
        const auto offBeatSnare = [&] (double from, double to, double alikeLeast, bool& kicksOnBeats) {
            const auto m = snareAndKickWithin (crack, kick, period, phase, from, to);
            const double onBeats = m.onBeats, offOne = m.offOne, offOther = m.offOther, offEach = m.offEach();
            // Over the beats as such; or measured above the din the crack hears
            // halfway between the beats and off-beats (a reese or neuro bass
            // snarling in the middle and high bands, a shaker, the syncopated kicks
            // of a two-step); or louder than anything on the beats (a kick's click)
            // and far above the beat between the kicks: drum and bass at 170-178.
            const double din = m.din, onLeast = m.onLeast;
            const bool overBeats = offEach > breakSnareOverBeats * onBeats
                                   || (offEach - din > 0.1 && offEach - din > breakSnareOverBeats * std::max (0.0, onBeats - din))
                                   || (offEach > onBeats && offEach > breakSnareOverBeats * onLeast);
            const double kickOn = m.kickOn, kickOff = m.kickOff;
            // Beats read a quarter of a beat off the mix's strongest place must
            // put the snare on their off-beats, not halfway between them and the
            // beats (a slow groove's backbeat, the beats read a sixteenth from its
            // kick).
            kicksOnBeats = kickOn > 1.5 * kickOff && ! (offTheMix && ! (offEach > din));
            return kicksOnBeats && offEach > 0.1 && offEach > alikeLeast * std::max (offOne, offOther) && overBeats;
        };
        const double frames = (double) crack.size();
        bool kicksOnBeats = false;
        if (offBeatSnare (0.0, frames - 1.0, breakSnareAlikeLeast, kicksOnBeats))
            return true;
        // Phrase by phrase: eight bars of the faster beat hold the backbeat
        // where half-time intros and breakdowns, a loud ride or the kick on
        // the and of three hide it in the song's mean. The snare on two and
        // four is the same drum, alike on both off-beats; a dembow's snare,
        // a sixteenth after one off-beat and on the next, is not. Counted
        // from the first beat read and again from four bars later: a drop
        // starts on a four-bar line, not always on one of eight counted from
        // wherever the recording starts.
        const double phrase = phraseSpans * 2.0 * period;
        for (const double shift : { 0.0, 0.5 * phrase })
        {
            int phrases = 0, held = 0;
            for (double from = phase + shift; from + phrase < frames - 1.0; from += phrase, ++phrases)
            {
                bool kicksThere = false;
                if (offBeatSnare (from, from + phrase, phraseSnareAlikeLeast, kicksThere))
                    ++held;
            }
            if (held >= phrasesHeldLeast && held >= phrasesHeldShare * phrases)
                return true;
        }
        if (! steadyEveryBeat
            && (onePhraseStandsClear (crack, kick, period, phase, offTheMix)
                || twoStepPhraseStandsClear (crack, kick, period, phase, offTheMix)
                || bodiedSnarePhraseStandsClear (crack, kick, period, phase, offTheMix)
                || (bpm >= clickSlowestBpm && clickingKickPhraseStandsClear (crack, kick, period, phase, offTheMix))
                || quietSnarePhraseStandsClear (crack, kick, period, phase, offTheMix)))
            return true;
        if (! kicksOnBeats)
            return false;
        // Bar by bar: the song's mean hides a backbeat that holds in most
        // of its bars, where a half-time intro or breakdown puts the snare
        // on the beats read, or a kick on the and of three just before the
        // snare on four takes the edge off that one snare's crack. A dembow's
        // off-beat snare marks every other beat read only, a slow backbeat's
        // the beats themselves.
        int spans = 0, marked = 0;
        for (double t = phase; t + 2.0 * period + 1.0 < (double) crack.size(); t += 2.0 * period, ++spans)
        {
            const double snare = std::min (linear (crack, t + 0.5 * period), linear (crack, t + 1.5 * period));
            double rest = std::max (linear (crack, t), linear (crack, t + period));
            for (const double q : { 0.25, 0.75, 1.25, 1.75 })
                rest = std::max (rest, linear (crack, t + q * period));
            // A kick ringing in the snare's bands on an off-beat (a hip hop
            // groove read half a beat off, its kick on one) is no snare.
            const bool kickOnTheBeats = std::max (linear (kick, t + 0.5 * period), linear (kick, t + 1.5 * period))
                                        < std::max (linear (kick, t), linear (kick, t + period));
            if (snare > barSnareOverRest * rest && kickOnTheBeats)
                ++marked;
        }
        return spans > 0 && marked >= barsWithOffBeatSnareLeast * spans;
    };
    // The mix's strongest place may also be a syncopated kick an eighth of
    // the faster beat off a beat read: on the and of one or of three (the
    // two-step), or on the and of two before three.
    const double mixPhase = strongestPhase (all, period);
    for (const auto* band : { &envelope.crack, &envelope.broadCrack })
    {
        const auto crack = smoothedBand (*band);
        const double snarePhase = std::fmod (strongestPhase (crack, period) + 0.5 * period, period);
        if (backbeatAtTwice (crack, mixPhase, false) || backbeatAtTwice (crack, snarePhase, false)
            || backbeatAtTwice (crack, mixPhase + 0.75 * period, true) || backbeatAtTwice (crack, mixPhase + 0.25 * period, true))
            return 2.0 * bpm;
    }
    return bpm;
}

// Hats on every sixteenth of a reading slower than 75 BPM mean a half-time
// groove read at half, as in drumLevel (future bass and trap at 140-150: the
// hats' eighths of the faster tempo). But the hats rise in the high band far
// less where a kick or the clap falls than between them, and where the beats
// read fall a sixteenth off the faster bar's (drawn onto a kick on the and
// of three, the kick there in every bar, the kick on one in every other),
// the kick on one and the clap on three land on the sixteenths between the
// eighths read: the hats seem to stop there. Only the sixteenths of two
// beats read that hold neither kick nor clap are asked for hats, on and
// between the eighths alike: a slow song's hats on its eighths leave the
// free sixteenths between them empty.
double halfTimeHatsAroundDrumsLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm <= 0.0 || bpm > halfTimeBelowBpm || 2.0 * bpm > fastestDoubleBpm || envelope.high.size() != envelope.onset.size()
        || envelope.crack.size() != envelope.onset.size())
        return bpm;
    const double fps = OnsetEnvelope::fps;
    const auto all = smoothedOnsets (envelope, 1.0);
    const auto hats = smoothedBand (envelope.high), kick = smoothedBand (envelope.low), crack = smoothedBand (envelope.crack);
    const double period = fps * 60.0 / bpm;
    const double phase = strongestPhase (all, period);
    constexpr int steps = 8;
    double hat[steps], low[steps], snare[steps], mostHat = 0.0, mostLow = 0.0, mostSnare = 0.0;
    for (int k = 0; k < steps; ++k)
    {
        const double at = phase + k * period / 4.0;
        mostHat = std::max (mostHat, hat[k] = gridMean (hats, 2.0 * period, at));
        mostLow = std::max (mostLow, low[k] = gridMean (kick, 2.0 * period, at));
        mostSnare = std::max (mostSnare, snare[k] = gridMean (crack, 2.0 * period, at));
    }
    bool freeOnEighth = false, freeBetween = false;
    double leastFreeHat = 1e300;
    for (int k = 0; k < steps; ++k)
        if (low[k] < freeOfKickMost * mostLow && snare[k] < freeOfSnareMost * mostSnare)
        {
            (k % 2 == 0 ? freeOnEighth : freeBetween) = true;
            leastFreeHat = std::min (leastFreeHat, hat[k]);
        }
    return mostHat > 0.1 && freeOnEighth && freeBetween && leastFreeHat > freeSixteenthHatsLeast * mostHat ? 2.0 * bpm : bpm;
}

// Hats on the thirty-second notes of a slow reading, where the rest of the
// mix keeps to its sixteenths: the hats' figure of a half-time groove read
// at half (drill at 140-150, its hats in threes and twos of the faster
// tempo's sixteenths, rolls between), a finer grid than a slow song's drums
// play on. A slow blues or a shuffle that puts notes between the sixteenths
// puts the whole mix there too, its guitar and bass as well as its hats.
double fastHatFigureLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm <= 0.0 || bpm > fastHatFigureBelowBpm || envelope.high.size() != envelope.onset.size())
        return bpm;
    const double fps = OnsetEnvelope::fps;
    const auto all = smoothedOnsets (envelope, 1.0);
    const auto hats = smoothedBand (envelope.high);
    const double period = fps * 60.0 / bpm, sixteenth = 0.25 * period;
    const double phase = strongestPhase (all, period);
    const double hatsOn = gridMean (hats, sixteenth, phase), hatsBetween = gridMean (hats, sixteenth, phase + 0.5 * sixteenth);
    const double mixOn = gridMean (all, sixteenth, phase), mixBetween = gridMean (all, sixteenth, phase + 0.5 * sixteenth);
    // On the thirty-second notes themselves, not a swung sixteenth's hats
    // landing between them and the sixteenths (hip hop at 76-80 swung to
    // 0.62) and blurring over both.
    const double hatsAside = 0.5 * (gridMean (hats, sixteenth, phase + 0.25 * sixteenth) + gridMean (hats, sixteenth, phase + 0.75 * sixteenth));
    return hatsOn > 0.05 && hatsBetween > hatFigureBetweenLeast * hatsOn && hatsAside < hatFigureAsideMost * hatsBetween
                   && mixBetween < mixBetweenMost * mixOn
               ? 2.0 * bpm
               : bpm;
}
} // namespace

double gridMean (const std::vector<float>& values, double period, double phase)
{
    return gridMeanWithin (values, period, phase, 0.0, (double) values.size() - 1.0);
}

std::vector<float> smoothedOnsets (const OnsetEnvelope& envelope, double lowWeight)
{
    const int frames = (int) envelope.onset.size();
    constexpr int reach = 8;
    float kernel[2 * reach + 1];
    for (int j = -reach; j <= reach; ++j)
        kernel[j + reach] = (float) std::exp (-0.5 * (j / 2.0) * (j / 2.0));
    std::vector<float> out ((size_t) frames, 0.0f);
    for (int i = 0; i < frames; ++i)
    {
        double sum = 0.0;
        for (int j = std::max (-reach, -i); j <= reach && i + j < frames; ++j)
            sum += kernel[j + reach]
                   * ((double) envelope.onset[(size_t) (i + j)] + lowWeight * (double) envelope.low[(size_t) (i + j)]);
        out[(size_t) i] = (float) sum;
    }
    return out;
}

// Neuro drum and bass read at half: the bass snarling in the middle and
// high bands buries the snare on two and four, so the crack repeats after
// no number of the slow reading's beats (periodicity under a quarter after
// one, two and four), and every off-beat snare test above finds nothing.
// The low end still tells it: kicks and bass notes on the faster tempo's
// eighths (the two-step's kick on the and of three, the bass on the and of
// two and of four) stand on the slow reading's sixteenths at 0.45 or more
// of what stands on its eighths, and next to nothing between (half-time
// bars around the drops, or a two-step of one bar, thin the low end on the
// sixteenths in the song's mean). A slow song
// whose crack repeats as little has its low end spread over the beat (a
// classical piece, a ballad), a reggae or reggaeton groove with its bass
// on the sixteenths has a snare or rim that repeats.
double snarlingBassLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm < snarlSlowestBpm || bpm > snarlFastestBpm || 2.0 * bpm > fastestDoubleBpm
        || envelope.low.size() != envelope.onset.size() || envelope.crack.size() != envelope.onset.size())
        return bpm;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    for (const double beats : { 1.0, 2.0, 4.0 })
        if (! (periodicityAt (envelope.crack, beats * period) < snarlCrackRepeatMost))
            return bpm;
    const double phase = strongestPhase (smoothedOnsets (envelope, 1.0), period);
    const auto low = smoothedBand (envelope.low);
    double eighths = 0.0, sixteenths = 0.0, between = 0.0;
    for (int k = 0; k < 16; ++k)
    {
        const double m = gridMean (low, 2.0 * period, phase + k * period / 8.0);
        (k % 2 != 0 ? between : (k % 4 == 0 ? eighths : sixteenths)) += m;
    }
    const bool lowOnFasterEighths = sixteenths >= snarlLowSixteenthsLeast * eighths
                                    && between < snarlLowBetweenMost * (eighths + sixteenths);
    return lowOnFasterEighths ? 2.0 * bpm : bpm;
}

// Drum and bass read at half under a reese or a hoover, its kick
// synthesised and driven with the bass: the snare's bands rise on the slow
// reading's sixteenths as strongly as on its eighths, so the snare stands
// clear of no beat and every off-beat snare test finds nothing. With the
// beats read on the two-step's kick on the and of three (the kick and a
// bass note there the mix's strongest place: the dancefloor style), the
// snare on two and four falls a sixteenth of the reading off its eighths;
// with them on the kick on one, a reese on every eighth of the faster
// tempo, its hats and the kick's click on the and of three stand on those
// sixteenths as strongly as the snare on the off-beats (a roller). A
// groove read right at 80-90 puts its snare, its kick's click and its
// chords on its eighths: a reggae song's skank and a dembow's snares stand
// on the sixteenths at three quarters of that at the most.
double evenSnareBandsLevel (const OnsetEnvelope& envelope, double bpm)
{
    if (bpm < evenSnareSlowestBpm || bpm > evenSnareFastestBpm || 2.0 * bpm > fastestDoubleBpm
        || envelope.loudSnare.size() != envelope.onset.size())
        return bpm;
    const double period = OnsetEnvelope::fps * 60.0 / bpm;
    const double phase = strongestPhase (smoothedOnsets (envelope, 1.0), period);
    const auto snare = smoothedBand (envelope.loudSnare);
    double eighths = 0.0, sixteenths = 0.0;
    for (int k = 0; k < 16; k += 2)
        (k % 4 == 0 ? eighths : sixteenths) += gridMean (snare, 2.0 * period, phase + k * period / 8.0);
    return eighths > 1e-9 && sixteenths >= evenSnareSixteenthsLeast * eighths ? 2.0 * bpm : bpm;
}

namespace
{
// The sums of `centred` times itself `lag` frames later, for lags 0 to
// `lags` - 1, into `ac`. Four lags at a time: each lag's sum is one long chain of additions,
// every one waiting on the one before; four chains side by side overlap.
// Each sum still adds the same products in the same order (from its own lag
// up), so the periodicity is the same to the bit.
void autocorrelation (const std::vector<double>& centred, int lags, double* ac)
{
    const double* x = centred.data();
    const int frames = (int) centred.size();
    constexpr int together = 4;
    int lag = 0;
    for (; lag + together <= lags; lag += together)
    {
        double sums[together] {};
        // The products before the last lag of the four begins.
        for (int j = 0; j < together - 1; ++j)
            for (int i = lag + j; i < lag + together - 1; ++i)
                sums[j] += x[i] * x[i - lag - j];
        for (int i = lag + together - 1; i < frames; ++i)
        {
            sums[0] += x[i] * x[i - lag];
            sums[1] += x[i] * x[i - lag - 1];
            sums[2] += x[i] * x[i - lag - 2];
            sums[3] += x[i] * x[i - lag - 3];
        }
        for (int j = 0; j < together; ++j)
            ac[lag + j] = sums[j];
    }
    for (; lag < lags; ++lag)
    {
        double sum = 0.0;
        for (int i = lag; i < frames; ++i)
            sum += x[i] * x[i - lag];
        ac[lag] = sum;
    }
}
} // namespace

double chooseTempo (const OnsetEnvelope& envelope)
{
    const auto& onset = envelope.onset;
    const int frames = (int) onset.size();
    const double fps = OnsetEnvelope::fps;
    const int longestLag = (int) std::ceil (4.0 * fps * 60.0 / slowestBpm) + 2;
    if (frames < 2 * longestLag / 4)
        return 0.0;

    // Autocorrelation of the envelope without its mean, normalised at lag 0.
    double mean = 0.0;
    for (auto x : onset)
        mean += x;
    mean /= frames;
    std::vector<double> centred ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        centred[(size_t) i] = onset[(size_t) i] - mean;
    std::vector<double> ac ((size_t) longestLag + 1, 0.0);
    autocorrelation (centred, std::min (longestLag + 1, frames), ac.data());
    if (! (ac[0] > 0.0))
        return 0.0;
    const double atZero = ac[0];
    for (auto& a : ac)
        a /= atZero;

    // The combed periodicity per half BPM, weighed by the preference.
    std::vector<double> score;
    for (double bpm = slowestBpm; bpm <= fastestBpm + 1e-9; bpm += 0.5)
    {
        const double lag = fps * 60.0 / bpm;
        const double comb = linear (ac, lag) + 0.5 * linear (ac, 2.0 * lag) + 0.25 * linear (ac, 4.0 * lag);
        const double octaves = std::log2 (bpm / preferredBpm) / preferenceOctaves;
        score.push_back (comb * std::exp (-0.5 * octaves * octaves));
    }
    const auto scoreAt = [&score] (double bpm) { return linear (score, (bpm - slowestBpm) / 0.5); };

    // The strongest octave family, named by its member in 70..140 BPM.
    const auto familyAt = [&scoreAt] (double base) {
        double family = 0.0;
        for (double factor : { 0.5, 1.0, 2.0 })
            family += scoreAt (base * factor);
        return family;
    };
    double bpm = 0.0, best = -1e300;
    for (double base = familyFloorBpm; base < 2.0 * familyFloorBpm; base += 0.25)
    {
        const double family = familyAt (base);
        if (family > best)
        {
            best = family;
            bpm = base;
        }
    }

    // The families are read a quarter BPM apart, 0.3% at 80: over a minute
    // a grid that far off drifts by a sixteenth note, which blurs every test
    // below of where the drums fall within the beat. The autocorrelation's
    // peak at the longest whole number of beats it holds pins the tempo to
    // a few hundredths of a percent.
    const auto refine = [&ac, fps, longestLag] (double b) {
        const double lag = fps * 60.0 / b;
        int beats = 8;
        while (beats > 1 && beats * lag * 1.01 + 2.0 > longestLag)
            beats /= 2;
        const double centre = beats * lag;
        const int lo = std::max (2, (int) std::floor (centre * 0.99)), hi = std::min (longestLag - 1, (int) std::ceil (centre * 1.01));
        int peak = lo;
        for (int i = lo; i <= hi; ++i)
            if (ac[(size_t) i] > ac[(size_t) peak])
                peak = i;
        if (peak == lo || peak == hi)
            return b;
        const double before = ac[(size_t) peak - 1], at = ac[(size_t) peak], after = ac[(size_t) peak + 1];
        const double curve = before - 2.0 * at + after;
        const double d = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
        return fps * 60.0 * beats / (peak + d);
    };
    bpm = refine (bpm);

    const auto kick = smoothedBand (envelope.low), snare = smoothedBand (envelope.loudSnare), crack = smoothedBand (envelope.crack);
    // The periodicity at four or eight beats (within 1%, for a drifting
    // band), the clearer: a bar of four beats, or two bars.
    const auto barAt = [&ac, fps, longestLag] (double b) {
        double most = 0.0;
        for (const int beats : { 4, 8 })
        {
            const double centre = beats * fps * 60.0 / b;
            const int lo = (int) std::floor (centre * 0.99), hi = std::min (longestLag, (int) std::ceil (centre * 1.01));
            for (int i = lo; i <= hi; ++i)
                most = std::max (most, ac[(size_t) i]);
        }
        return most;
    };
    const auto crackRepeatAt = [&envelope, fps] (double b) { return periodicityAt (envelope.crack, 2.0 * fps * 60.0 / b); };
    const auto oneBarAt = [&ac, fps, longestLag] (double b) {
        const double centre = 4.0 * fps * 60.0 / b;
        const int lo = (int) std::floor (centre * 0.99), hi = std::min (longestLag, (int) std::ceil (centre * 1.01));
        double most = 0.0;
        for (int i = lo; i <= hi; ++i)
            most = std::max (most, ac[(size_t) i]);
        return most;
    };
    bpm = backbeatAmongThirds (kick, snare, bpm, best, familyAt, refine, barAt, crackRepeatAt, oneBarAt);

    // The faster member when every beat of it carries about as much as the
    // next: kicks on each, or kicks and snares in turn (drum and bass at
    // 174), not a strong beat and a weaker eighth note between (a ballad at
    // 80), nor where a clear backbeat keeps the slower one.
    if (2.0 * bpm <= fastestDoubleBpm)
    {
        const auto all = smoothedOnsets (envelope, 1.0);
        OnsetEnvelope lowOnly;
        lowOnly.onset = envelope.low;
        lowOnly.low.assign (envelope.low.size(), 0.0f);
        const auto lowSmoothed = smoothedOnsets (lowOnly, 0.0);

        const double period = fps * 60.0 / (2.0 * bpm);
        const double phase = strongestPhase (all, period);
        const auto evenness = [&] (const std::vector<float>& values) {
            const double one = gridMean (values, 2.0 * period, phase);
            const double other = gridMean (values, 2.0 * period, phase + period);
            const double larger = std::max (one, other);
            return larger > 1e-9 ? std::min (one, other) / larger : 0.0;
        };
        const auto drums = backbeatAt (kick, snare, bpm);
        if (! crackBackbeatAt (kick, crack, bpm)
            && (drums == Backbeat::twice
                || (drums != Backbeat::here && ! clearBackbeatAt (kick, snare, bpm)
                    && std::max (evenness (lowSmoothed), evenness (all)) > evenBeatsRatio)))
            bpm *= 2.0;
    }
    const double level = drumLevel (envelope, bpm);
    return evenSnareBandsLevel (envelope,
                                snarlingBassLevel (envelope, fastHatFigureLevel (envelope, halfTimeHatsAroundDrumsLevel (envelope, breakbeatLevel (envelope, clappedFourToTheFloorLevel (envelope, fourToTheFloorLevel (envelope, level)))))));
}
} // namespace brimza
