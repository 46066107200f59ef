#include "SongInput.h"

#include <cmath>
#include <limits>

namespace brimza::stems
{
namespace
{
// The separation holds the song, its spectrum's magnitudes and four stems in
// memory; inside the program a longer song could take the memory a
// performance needs. The bound is in time at ordinary rates and in sample
// frames at high ones, where the memory goes.
constexpr double longestMinutes = 15.0;
constexpr juce::int64 mostFrames = (juce::int64) (longestMinutes * 60.0 * 48000.0);

constexpr double lowestRate = 1000.0, highestRate = 768000.0;

// Compressed formats can hold long silences in few bytes, but no codec the
// readers know packs more than this many samples into one byte of file.
constexpr juce::int64 mostSamplesPerCompressedByte = 4096;

bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

// The declared length fits in what the file holds: exactly for uncompressed
// formats, within the densest compression otherwise.
bool lengthFitsTheFile (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const auto frames = reader.lengthInSamples;
    const auto channels = (juce::int64) reader.numChannels;
    if (isUncompressed (reader))
    {
        const auto bytesPerSample = (juce::int64) juce::jmax (1u, reader.bitsPerSample / 8u);
        return frames <= fileBytes / (channels * bytesPerSample);
    }
    return frames <= fileBytes * mostSamplesPerCompressedByte / channels;
}
} // namespace

void sanitiseSamples (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = data[i];
            data[i] = std::isfinite (x) ? juce::jlimit (-loudestSample, loudestSample, x) : 0.0f;
        }
    }
}

bool checkDeclaredSong (const juce::AudioFormatReader& reader, const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();
    const double rate = reader.sampleRate;
    if (! (rate > 0.0) || reader.lengthInSamples <= 0 || reader.numChannels == 0)
    {
        error = "The song holds no audio: " + path;
        return false;
    }
    if (! (rate >= lowestRate && rate <= highestRate))
    {
        const auto shown = std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate);
        error = "The song's sample rate (" + shown + " Hz) is not one the stem engine takes: " + path;
        return false;
    }
    if (! lengthFitsTheFile (reader, file.getSize()))
    {
        error = "The song file is damaged: it declares more audio than it holds: " + path;
        return false;
    }
    if ((double) reader.lengthInSamples > longestMinutes * 60.0 * rate)
    {
        error = "The song is too long to separate (over " + juce::String ((int) longestMinutes) + " minutes): " + path;
        return false;
    }
    if (reader.lengthInSamples > mostFrames)
    {
        error = "The song holds too many samples to separate (over " + juce::String ((int) longestMinutes)
                + " minutes at 48 kHz): " + path;
        return false;
    }
    static_assert (mostFrames < std::numeric_limits<int>::max());
    return true;
}

bool readSong (juce::AudioFormatReader& reader, const juce::File& file, SongAudio& out, juce::String& error)
{
    if (! checkDeclaredSong (reader, file, error))
        return false;

    // Mono stays mono; more than two channels are separated as their first two.
    const int channels = juce::jmin (2, (int) reader.numChannels);
    const int length = (int) reader.lengthInSamples;
    out.samples.setSize (channels, length);
    if (! reader.read (&out.samples, 0, length, 0, true, channels > 1))
    {
        error = "The song could not be decoded: " + file.getFullPathName();
        return false;
    }
    sanitiseSamples (out.samples);
    out.sampleRate = reader.sampleRate;
    return true;
}
} // namespace brimza::stems
