// The onset envelope behind the tempo and beat analysis.
#include "deck/analysis/OnsetEnvelope.h"

#include <algorithm>
#include <cmath>

namespace brimza
{
OnsetEnvelope onsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const OnsetEnvelope invalid;
    constexpr int hop = OnsetEnvelope::hop;

    // 2-4. Three one-pole bands and the level per frame of 128 samples, and
    // their positive flux against the previous frame.
    const int channels = std::min (2, audio.getNumChannels());
    const int frames = channels > 0 ? audio.getNumSamples() / hop : 0;
    if (frames < 1 || ! (sampleRate > 0.0))
        return invalid;
    const double fps = sampleRate / hop;
    const auto aLow = (float) (1.0 - std::exp (-1130.9733552923256 / sampleRate));
    const auto aMid = (float) (1.0 - std::exp (-15079.644737231007 / sampleRate));

    std::vector<float> novelty ((size_t) frames), lowFlux ((size_t) frames), snareFlux ((size_t) frames),
        loudness ((size_t) frames);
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
            loudness[(size_t) i] = rms;
            // Snares and claps: flux in both the middle and the high band,
            // less some of what the low band explains (the click of kicks).
            // Not all of it: a snare's own body reaches into the low band,
            // and taking it whole left snares no stronger than the hats
            // around them, so that a backbeat went unheard.
            snareFlux[(size_t) i] = std::max (0.0f, std::min (midF, 2.0f * highF) - 0.5f * lowF);

            prevLow = low;
            prevMid = mid;
            prevHigh = high;
            prevRms = rms;
        }
    }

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

    OnsetEnvelope result;
    result.onset = std::move (onset);
    result.low = std::move (lowFlux);
    result.snare = std::move (snareFlux);
    result.loudness = std::move (loudness);
    result.fps = fps;
    result.valid = true;
    return result;
}
} // namespace brimza
