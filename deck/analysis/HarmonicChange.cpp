// Pitch class profiles per beat and their change from beat to beat.
#include "deck/analysis/HarmonicChange.h"
#include "deck/analysis/RealFrameFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

namespace brimza
{
std::vector<double> harmonicChangePerBeat (const juce::AudioBuffer<float>& audio, double sampleRate, double firstBeat,
                                           double beatLength, int windowsPerBeat)
{
    constexpr int order = 12, size = 1 << order;
    const int samples = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    std::vector<double> change;
    if (samples < size || channels == 0 || ! (beatLength > 0.0) || ! (sampleRate > 0.0))
        return change;

    // Each spectrum bin between 55 Hz and 1.8 kHz counts towards its
    // nearest pitch class; below, bins are too wide for semitones, above,
    // drums and overtones dominate.
    std::vector<int> pitchClass ((size_t) size / 2, -1);
    for (int b = 1; b < size / 2; ++b)
    {
        const double f = b * sampleRate / size;
        if (f >= 55.0 && f <= 1800.0)
            pitchClass[(size_t) b] = ((int) std::lround (12.0 * std::log2 (f / 440.0)) % 12 + 12) % 12;
    }

    RealFrameFft fft (size);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<std::array<double, 12>> profiles;
    std::vector<double> norms;
    for (int k = 0;; ++k)
    {
        const double start = firstBeat + k * beatLength;
        if (start < 0.0 || start + beatLength > samples)
            break;

        std::array<double, 12> chroma {};
        for (int w = 0; w < windowsPerBeat; ++w)
        {
            const auto at = (int) std::min ((double) samples - size, start + w * beatLength / windowsPerBeat);
            float* data = fft.frame();
            std::fill (data, data + size, 0.0f);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::add (data, audio.getReadPointer (c, at), size);
            window.multiplyWithWindowingTable (data, (size_t) size);
            const auto* spectrum = fft.transform();
            for (int b = 1; b < size / 2; ++b)
                if (const int pc = pitchClass[(size_t) b]; pc >= 0)
                    chroma[(size_t) pc] += std::sqrt ((double) std::abs (spectrum[b]));
        }

        double norm = 0.0;
        for (auto v : chroma)
            norm += v * v;
        norm = std::sqrt (norm);
        if (norm > 0.0)
            for (auto& v : chroma)
                v /= norm;
        profiles.push_back (chroma);
        norms.push_back (norm);
    }

    // A beat far quieter than the music around it (a gap, a silent intro)
    // has no harmony to change from or to.
    double meanNorm = 0.0;
    for (auto n : norms)
        meanNorm += n;
    meanNorm /= std::max<size_t> (1, norms.size());

    change.assign (profiles.size(), 0.0);
    for (size_t k = 1; k < profiles.size(); ++k)
    {
        if (norms[k] < 0.1 * meanNorm || norms[k - 1] < 0.1 * meanNorm)
            continue;
        double dot = 0.0;
        for (size_t i = 0; i < 12; ++i)
            dot += profiles[k][i] * profiles[k - 1][i];
        change[k] = 1.0 - dot;
    }
    return change;
}
} // namespace brimza
