#include "support/KnownStemSong.h"
#include "support/AudioSynthesis.h"

#include <cmath>
#include "platform/SongFormats.h"

namespace brimza::test
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
}

KnownStemSong KnownStemSong::make (double seconds, double rate, int channels)
{
    KnownStemSong song;
    song.sampleRate = rate;
    const int length = (int) (seconds * rate);
    for (auto& part : song.parts)
    {
        part.setSize (2, length);
        part.clear();
    }
    juce::Random noise (7);
    double voicePhase = 0.0, bassPhase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;

        // Voice: phrases of 1 s every 1.5 s, vibrato and a slow glide.
        const double inPhrase = std::fmod (t, 1.5);
        const double voiceLevel = inPhrase < 1.0 ? std::sin (juce::MathConstants<double>::pi * inPhrase) : 0.0;
        const double f0 = 200.0 * std::pow (2.0, 0.3 * inPhrase + 0.08 * std::sin (twoPi * 5.5 * t));
        voicePhase += f0 / rate;
        double voice = 0.0;
        for (int h = 1; h <= 10; ++h)
            voice += std::sin (twoPi * h * voicePhase) / h;
        voice *= 0.12 * voiceLevel;

        // Drums: a kick every half second, a noise hat between.
        const double sinceKick = std::fmod (t, 0.5);
        const double kick = 0.7 * std::exp (-sinceKick / 0.09)
                            * std::sin (twoPi * (50.0 * sinceKick + 4.0 * (1.0 - std::exp (-sinceKick / 0.04))));
        const double sinceHat = std::fmod (t + 0.25, 0.5);
        const double hat = 0.25 * std::exp (-sinceHat / 0.03) * (noise.nextDouble() * 2.0 - 1.0);

        // Bass: a note a second, alternating two pitches, held for 0.9 s.
        const double sinceNote = std::fmod (t, 1.0);
        const double bassHz = ((int) t % 2 == 0) ? 55.0 : 73.42;
        bassPhase += bassHz / rate;
        double bass = 0.0;
        for (int h = 1; h <= 6; ++h)
            bass += std::sin (twoPi * h * bassPhase) / (h * h);
        bass *= 0.3 * std::min (1.0, sinceNote / 0.01) * (sinceNote < 0.9 ? 1.0 : std::max (0.0, (1.0 - sinceNote) / 0.1));

        // Chord: different notes on the left and on the right.
        const double chordL = 0.06 * (std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 415.3 * t) + 0.5 * std::sin (twoPi * 659.3 * t));
        const double chordR = 0.06 * (std::sin (twoPi * 392.0 * t) + std::sin (twoPi * 493.9 * t) + 0.5 * std::sin (twoPi * 784.0 * t));

        for (int ch = 0; ch < 2; ++ch)
        {
            song.parts[0].setSample (ch, i, (float) voice);
            song.parts[1].setSample (ch, i, (float) (kick + hat * (ch == 0 ? 0.8 : 0.6)));
            song.parts[2].setSample (ch, i, (float) bass);
            song.parts[3].setSample (ch, i, (float) (ch == 0 ? chordL : chordR));
        }
    }

    if (channels == 1)
        for (auto& part : song.parts)
        {
            part.addFrom (0, 0, part, 1, 0, length);
            part.applyGain (0, 0, length, 0.5f);
            part.setSize (1, length, true);
        }

    song.mix.setSize (channels == 1 ? 1 : 2, length);
    song.mix.clear();
    for (auto& part : song.parts)
        for (int ch = 0; ch < song.mix.getNumChannels(); ++ch)
            song.mix.addFrom (ch, 0, part, ch, 0, length);
    return song;
}

void KnownStemSong::writeMix (const juce::File& file) const
{
    file.getParentDirectory().createDirectory();
    writeWav (file, mix, sampleRate, {}, 32);
}

double signalToDistortion (const juce::AudioBuffer<float>& truth, const juce::AudioBuffer<float>& estimate)
{
    double signal = 0.0, error = 0.0;
    const int n = std::min (truth.getNumSamples(), estimate.getNumSamples());
    for (int ch = 0; ch < truth.getNumChannels(); ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = truth.getSample (ch, i);
            const double d = estimate.getSample (std::min (ch, estimate.getNumChannels() - 1), i) - t;
            signal += t * t;
            error += d * d;
        }
    return 10.0 * std::log10 ((signal + 1.0e-30) / (error + 1.0e-30));
}

bool readWholeFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    sampleRate = reader->sampleRate;
    return reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
}
} // namespace brimza::test
