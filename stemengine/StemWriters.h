#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

namespace brimza::stems
{
// Writes the four stems, "vocals.wav", "drums.wav", "bass.wav" and
// "other.wav", as 32-bit float WAV files (float, so stems that peak above
// the mix are not clipped and the four still add up to it), piece by piece.
// Each goes to a temporary file beside its final name; `finish` moves all
// four into place, so a file of a final name is always complete.
class StemWriters
{
public:
    bool open (const juce::File& folder, double sampleRate, int channels, juce::String& error);

    // `count` samples from sample 0 of each buffer (vocals, drums, bass, other).
    bool write (const juce::AudioBuffer<float> (&stems)[4], int count, juce::String& error);
    bool write (const juce::AudioBuffer<float>* const (&stems)[4], int start, int count, juce::String& error);

    bool finish (juce::String& error);

    static constexpr const char* names[4] = { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };

private:
    std::array<std::unique_ptr<juce::TemporaryFile>, 4> files;
    std::array<std::unique_ptr<juce::AudioFormatWriter>, 4> writers;
};
} // namespace brimza::stems
