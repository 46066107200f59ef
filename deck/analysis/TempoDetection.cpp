// Tempo and first downbeat of a file: its own tempo tag, the onset analysis,
// and a plain energy estimator when neither gives an answer.
#include "deck/analysis/MusicalTiming.h"
#include "deck/StandaloneDeck.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace brimza
{
namespace
{
constexpr double fallbackBpm = 120.0;

// A tempo tag's value: digits, sign, point and "/" are kept ("12 8" reads
// as 128), a fraction "a/b" is divided, and only 30..260 BPM is accepted.
double tempoFromMetadata (const juce::StringPairArray& metadata)
{
    static const std::vector<juce::String> candidates { "BPM",  "bpm",     "Tempo",   "tempo", "TBPM",
                                                        "TBP",  "X-Tempo", "x-tempo", "TPEB",  "tpeb" };

    for (const auto& key : candidates)
    {
        const auto value = metadata.getValue (key, {});
        if (value.isEmpty())
            continue;

        const auto s = value.trim().retainCharacters ("0123456789.+-/");
        if (s.isEmpty())
            continue;

        if (s.containsChar ('/'))
        {
            juce::StringArray tokens;
            tokens.addTokens (s, "/", {});
            if (tokens.size() < 2)
                continue;

            const double a = tokens[0].getDoubleValue();
            const double b = tokens[1].getDoubleValue();
            if (a > 0.0 && b > 0.0 && a / b >= 30.0 && a / b <= 260.0)
                return a / b;
        }
        else
        {
            const double v = s.getDoubleValue();
            if (std::isfinite (v) && v >= 30.0 && v <= 260.0)
                return v;
        }
    }

    return 0.0;
}

} // namespace

double estimateTempoFromEnergy (juce::AudioFormatReader& reader, double& beatOffset)
{
    beatOffset = 0.0;
    const double sampleRate = reader.sampleRate;
    if (! (sampleRate > 0.0))
        return fallbackBpm;

    const auto wanted = std::min (MusicalTiming::nearestAway (sampleRate * 90.0), reader.lengthInSamples);
    if (wanted < 8192 || wanted > std::numeric_limits<int>::max())
        return fallbackBpm;

    const int numSamples = (int) wanted;
    juce::AudioBuffer<float> audio (1, numSamples);
    if (! reader.read (audio.getArrayOfWritePointers(), 1, 0, numSamples))
        return fallbackBpm;

    constexpr int frameSize = 512;
    const int frames = numSamples / frameSize;
    std::vector<float> e ((size_t) frames);
    {
        const float* x = audio.getReadPointer (0);
        float prevRms = 0.0f;
        float largest = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            double sum = 0.0;
            for (int s = i * frameSize; s < (i + 1) * frameSize; ++s)
                sum += (double) x[s] * (double) x[s];
            const auto rms = (float) std::sqrt (sum / frameSize);
            e[(size_t) i] = std::max (0.0f, rms - 0.92f * prevRms);
            largest = std::max (largest, e[(size_t) i]);
            prevRms = rms;
        }
        if (largest < 1e-4f)
            return fallbackBpm;
    }

    double mean = 0.0;
    for (auto v : e)
        mean += v;
    mean /= std::max (frames, 1);
    double squares = 0.0;
    for (auto& v : e)
    {
        v = (float) ((double) v - mean);
        squares += (double) v * (double) v;
    }
    if (squares > 1e-12)
    {
        const auto scale = (float) (1.0 / std::sqrt (squares));
        for (auto& v : e)
            v *= scale;
    }

    auto lagged = [&e, frames] (int lag) {
        double sum = 0.0;
        for (int k = lag; k < frames; ++k)
            sum += (double) e[(size_t) k] * (double) e[(size_t) (k - lag)];
        return sum / (frames - lag);
    };

    const double framesPerSecond = sampleRate / frameSize;
    int bestBpm = 120;
    double bestScore = -1.0;
    for (int bpm = 70; bpm <= 180; ++bpm)
    {
        const int lag = MusicalTiming::nearest (framesPerSecond * 60.0 / bpm);
        if (lag < 1 || lag >= frames)
            continue;

        double s = lagged (lag);
        if (2 * lag < frames)
            s += 0.3 * lagged (2 * lag);
        if (lag != 1 && lag / 2 < frames)
            s += 0.1 * lagged (lag / 2);
        if (bpm >= 85 && bpm <= 150)
            s *= 1.035;

        if (s > bestScore)
        {
            bestScore = s;
            bestBpm = bpm;
        }
    }

    const double tempo = juce::jlimit (40.0, 240.0, (double) bestBpm);

    // Without a positive score there is no grid to place: the offset stays 0
    // rather than whatever the previous file had.
    if (bestScore > 0.0)
    {
        const int period = std::max (1, MusicalTiming::nearest (framesPerSecond * 60.0 / tempo));
        int bestPhase = 0;
        double bestAverage = -1.0;
        for (int phase = 0; phase < period && phase < frames; ++phase)
        {
            double sum = 0.0;
            int count = 0;
            for (int k = phase; k < frames; k += period)
            {
                sum += std::max (0.0f, e[(size_t) k]);
                ++count;
            }
            const double average = sum / count;
            if (average > bestAverage)
            {
                bestAverage = average;
                bestPhase = phase;
            }
        }
        beatOffset = bestPhase / framesPerSecond;
    }

    return tempo;
}

double StandaloneDeck::taggedBpm (const juce::AudioFormatReader& reader)
{
    return tempoFromMetadata (reader.metadataValues);
}

double StandaloneDeck::detectBpm (juce::AudioFormatReader& reader, double* beatOffset)
{
    double unusedOffset = 0.0;
    double& offset = beatOffset != nullptr ? *beatOffset : unusedOffset;

    const double meta = tempoFromMetadata (reader.metadataValues);

    MusicalTiming::Result analysis;
    if (reader.sampleRate > 0.0 && reader.lengthInSamples >= 4096
        && std::min (MusicalTiming::nearestAway (reader.sampleRate * 120.0), reader.lengthInSamples)
               <= std::numeric_limits<int>::max())
        analysis = MusicalTiming::analyse (reader, 120.0, 600.0);

    if (meta > 0.0 && analysis.valid)
    {
        // A tag close to the analysis is trusted for the tempo; the grid comes
        // from the audio either way. The tag also settles a pulse the audio
        // leaves open: a tag at twice or half the analysed tempo names the
        // level of the same beats (a 128 BPM tag on a file read at 64).
        offset = analysis.beatOffset;
        if (std::abs (analysis.bpm - meta) <= 6.0)
            return meta;
        if (meta >= 40.0 && meta <= 240.0)
            for (const double factor : { 2.0, 0.5 })
                if (std::abs (analysis.bpm * factor - meta) <= 6.0 * std::min (1.0, factor))
                {
                    // The first downbeat stays on the analysed grid and
                    // within one bar at the tag's tempo.
                    offset = std::fmod (analysis.beatOffset, 4.0 * 60.0 / meta);
                    return meta;
                }
        return analysis.bpm;
    }

    if (meta > 0.0)
    {
        offset = 0.0;
        return meta;
    }

    if (analysis.valid)
    {
        offset = analysis.beatOffset;
        return analysis.bpm;
    }

    return estimateTempoFromEnergy (reader, offset);
}
} // namespace brimza
