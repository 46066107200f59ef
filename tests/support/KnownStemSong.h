#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza::test
{
// A song made of four parts of known content, each the way the stem engine
// is meant to tell it apart: a centred voice-like tone that glides and stops
// between phrases, kick thumps and noise hats, a sustained low bass line and
// a chord spread wide across left and right. The mix is their exact sum.
struct KnownStemSong
{
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> parts[4]; // vocals, drums, bass, other
    juce::AudioBuffer<float> mix;

    // `channels` 1 folds every part to mono.
    static KnownStemSong make (double seconds, double sampleRate = 44100.0, int channels = 2);

    // Writes the mix as a 32-bit float WAV file.
    void writeMix (const juce::File& file) const;
};

// Signal-to-distortion ratio of `estimate` against `truth` in dB, over all
// channels: 10 log10 (truth energy / energy of the difference).
double signalToDistortion (const juce::AudioBuffer<float>& truth, const juce::AudioBuffer<float>& estimate);

// Reads a whole audio file; false when it cannot be read.
bool readWholeFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);
} // namespace brimza::test
