// The library's entry points: read the settings and the song, separate,
// write the four stems as 32-bit float WAV files (float, so stems that peak
// above the mix are not clipped and the four still add up to it).
//
// The song is decoded with the same framework readers as the deck uses, so a
// stem has exactly the song's length and start, also for compressed files
// whose decoders disagree about leading padding.
#include "BrimzaStemBridge.h"
#include "StemSeparator.h"
#include "platform/TextFileReading.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include "platform/SongFormats.h"

namespace
{
using brimza::stems::SeparatorSettings;
using brimza::stems::StemBuffers;

void setError (char* buffer, int32_t size, const juce::String& message)
{
    if (buffer == nullptr || size <= 0)
        return;
    std::snprintf (buffer, (size_t) size, "%s", message.toRawUTF8());
}

juce::File fileFromPath (const char* path)
{
    if (path == nullptr)
        return {};
    const auto text = juce::String::fromUTF8 (path);
    return juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();
}

// Writes `buffer` as a float WAV file through a temporary file, so that a
// file of the final name is always complete.
bool writeStem (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, juce::String& error)
{
    const juce::TemporaryFile temporary (file);
    {
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream().release());
        if (stream == nullptr)
        {
            error = "Could not write " + file.getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
        {
            error = "Could not write " + file.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now
        // In slices: the writer converts through a scratch block as large as
        // what it is given, and a whole song's worth costs more in page
        // faults than the conversion itself.
        constexpr int slice = 1 << 16;
        for (int start = 0; start < buffer.getNumSamples(); start += slice)
            if (! writer->writeFromAudioSampleBuffer (buffer, start, std::min (slice, buffer.getNumSamples() - start)))
            {
                error = "Could not write " + file.getFullPathName() + " (disk full?)";
                return false;
            }
        if (! writer->flush())
        {
            error = "Could not write " + file.getFullPathName() + " (disk full?)";
            return false;
        }
    }
    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "Could not write " + file.getFullPathName();
        return false;
    }
    return true;
}

int32_t run (const char* modelPath, const char* songPath, const char* outputFolderPath, char* errorBuffer,
             int32_t errorBufferSize, brimza_stem_report_fn report, void* context)
{
    const auto fail = [&] (int32_t code, const juce::String& message) {
        setError (errorBuffer, errorBufferSize, message);
        return code;
    };

    const auto settingsFile = fileFromPath (modelPath);
    const auto song = fileFromPath (songPath);
    const auto folder = fileFromPath (outputFolderPath);

    SeparatorSettings settings;
    if (! settingsFile.existsAsFile())
        return fail (2, "The stem engine's settings file is missing: " + juce::String::fromUTF8 (modelPath ? modelPath : ""));
    juce::String settingsError;
    const auto settingsText = brimza::textfile::read (settingsFile, 1024 * 1024);
    if (! settingsText.wasRead())
        settingsError = settingsText.problem;
    if (! settingsText.wasRead() || ! settings.parse (settingsText.text, settingsError))
        return fail (2, "The stem engine's settings file " + settingsFile.getFullPathName() + " is not valid: "
                            + settingsError);

    if (! song.existsAsFile())
        return fail (3, "The song file is missing: " + juce::String::fromUTF8 (songPath ? songPath : ""));
    if (! folder.isDirectory())
        return fail (4, "The stem output folder does not exist: "
                            + juce::String::fromUTF8 (outputFolderPath ? outputFolderPath : ""));

    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));
    if (reader == nullptr)
        return fail (5, "The song could not be decoded: " + song.getFullPathName());
    if (reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return fail (5, "The song holds no audio: " + song.getFullPathName());
    // The separation holds the song, its spectrum's magnitudes and four
    // stems in memory, about 1.2 GB for 8 minutes at 44.1 kHz; inside the
    // program a longer song could take the memory a performance needs.
    constexpr double longestMinutes = 15.0;
    if ((double) reader->lengthInSamples > longestMinutes * 60.0 * reader->sampleRate)
        return fail (5, "The song is too long to separate (over " + juce::String ((int) longestMinutes)
                            + " minutes): " + song.getFullPathName());

    // Mono stays mono; more than two channels are separated as their first two.
    const int channels = juce::jmin (2, (int) reader->numChannels);
    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> mix (channels, length);
    if (! reader->read (&mix, 0, length, 0, true, channels > 1))
        return fail (5, "The song could not be decoded: " + song.getFullPathName());
    const double rate = reader->sampleRate;
    reader.reset();

    bool stopped = false;
    const auto progress = [&] (float fraction) {
        if (report != nullptr && report (context, 0.9f * fraction) != 0)
            stopped = true;
        return ! stopped;
    };

    StemBuffers stems;
    if (! brimza::stems::separateStems (mix, rate, settings, progress, stems) || stopped)
        return fail (6, "Stem separation cancelled.");

    const std::pair<const char*, const juce::AudioBuffer<float>*> files[] {
        { "vocals.wav", &stems.vocals }, { "drums.wav", &stems.drums }, { "bass.wav", &stems.bass },
        { "other.wav", &stems.other }
    };
    int written = 0;
    for (const auto& [name, buffer] : files)
    {
        juce::String error;
        if (! writeStem (folder.getChildFile (name), *buffer, rate, error))
            return fail (7, error);
        if (report != nullptr && report (context, 0.9f + 0.025f * (float) ++written) != 0)
            return fail (6, "Stem separation cancelled.");
    }
    return 0;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int32_t
    brimza_stem_separate_v2 (const char* modelPath, const char* songPath, const char* outputFolderPath,
                             char* errorBuffer, int32_t errorBufferSize)
{
    return brimza_stem_separate_v2_observed (modelPath, songPath, outputFolderPath, errorBuffer, errorBufferSize,
                                             nullptr, nullptr);
}

extern "C" __attribute__ ((visibility ("default"))) int32_t
    brimza_stem_separate_v2_observed (const char* modelPath, const char* songPath, const char* outputFolderPath,
                                      char* errorBuffer, int32_t errorBufferSize, brimza_stem_report_fn report,
                                      void* context)
{
    // Nothing may be thrown across the C boundary; running out of memory on a
    // very long song is the one likely cause.
    try
    {
        return run (modelPath, songPath, outputFolderPath, errorBuffer, errorBufferSize, report, context);
    }
    catch (const std::exception& e)
    {
        setError (errorBuffer, errorBufferSize, juce::String ("Stem separation failed: ") + e.what());
    }
    catch (...)
    {
        setError (errorBuffer, errorBufferSize, "Stem separation failed.");
    }
    return 8;
}
