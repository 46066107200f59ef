#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The one set of audio file formats that every part of the program opens:
// songs on the deck, sample banks, tags, Sketch sources, drum folders, set
// assets, stems and the command-line tools. Choosers offer exactly these.
namespace brimza::songformats
{
// Registers the formats in the order they are tried: the FFmpeg decoder first
// for the formats it decodes better than the framework (MP3 with its delay
// trimmed, AAC and ALAC in MP4, Opus), then the framework's WAV, AIFF, FLAC
// and Ogg Vorbis readers, then FFmpeg again for Ogg files that hold Opus. The framework's MP3 reader is left out: it writes past its buffers on
// damaged frames.
void registerSongFormats (juce::AudioFormatManager& formats);

// Extensions that open, lower case with their dots (".mp3", ...).
const juce::StringArray& songExtensions();

// The same as chooser patterns: "*.wav;*.aif;...".
juce::String chooserPatterns();

// Where the song choosers start: the user's music folder, or the home
// folder when there is none (never the process's working directory).
juce::File songFolder();

// True when the file's extension is one of songExtensions().
bool hasSongExtension (const juce::File& file);

// Opens a song for reading, or says why not in a sentence that names the file
// ("Cannot open song.wav: ..."). Every registered reader is held to the same
// limits: a sample rate of 1 kHz .. 768 kHz, 1 .. 64 channels and a length
// that is not negative (an empty file opens, holding nothing). The WAV and AIFF readers also refuse AIFF comment chunks
// that announce more notes than they hold, and cut a length the header
// declares beyond the file's bytes to what the file holds.
std::unique_ptr<juce::AudioFormatReader> openSong (juce::AudioFormatManager& formats, const juce::File& file,
                                                   juce::String& whyNot);
} // namespace brimza::songformats
