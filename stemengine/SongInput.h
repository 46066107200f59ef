#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza::stems
{
// The song as the separation takes it: at most two channels of finite
// samples within a sane level, and a length the file really holds.
struct SongAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Samples beyond this level (about +24 dBFS) are clipped to it: a float file
// may go over full scale, but nothing musical goes this far, and the
// separation's powers of the spectrum must stay within float range.
constexpr float loudestSample = 16.0f;

// Checks what `reader` declares (rate, length, channels) against what the
// separation can take and what `file` can hold, before anything is
// allocated, then decodes it. Non-finite samples become silence and absurd
// ones are clipped. False, with `error` the message for the user, when the
// song cannot be separated.
bool readSong (juce::AudioFormatReader& reader, const juce::File& file, SongAudio& out, juce::String& error);

// The checks of `readSong` that come before decoding: what the reader
// declares against the bounds and the file's size.
bool checkDeclaredSong (const juce::AudioFormatReader& reader, const juce::File& file, juce::String& error);

// Makes every sample of `buffer` finite and within +-`loudestSample`.
void sanitiseSamples (juce::AudioBuffer<float>& buffer);
} // namespace brimza::stems
