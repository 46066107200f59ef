// The library's entry points: read the settings and the song, separate with
// the trained network the settings name (or with the hand-made masks when
// they name none), write the four stems as 32-bit float WAV files.
//
// The song is decoded with the same framework readers as the deck uses, so a
// stem has exactly the song's length and start, also for compressed files
// whose decoders disagree about leading padding.
#include "BrimzaStemBridge.h"
#include "NetworkSeparator.h"
#include "PiecewiseMasks.h"
#include "SongInput.h"
#include "StemSeparator.h"
#include "platform/TextFileReading.h"
#include "StemWriters.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include "platform/SongFormats.h"

namespace
{
using brimza::stems::SeparatorSettings;
using brimza::stems::StemWriters;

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
    juce::String whyNot;
    std::unique_ptr<juce::AudioFormatReader> reader (brimza::songformats::openSong (formats, song, whyNot));
    if (reader == nullptr)
        return fail (5, "The song could not be decoded (" + whyNot.fromFirstOccurrenceOf (": ", false, false)
                            + "): " + song.getFullPathName());
    brimza::stems::SongAudio input;
    juce::String inputError;
    if (! brimza::stems::readSong (*reader, song, input, inputError))
        return fail (5, inputError);
    reader.reset();
    const auto& mix = input.samples;
    const double rate = input.sampleRate;

    bool stopped = false;
    const auto progress = [&] (float fraction) {
        if (report != nullptr && report (context, 0.95f * fraction) != 0)
            stopped = true;
        return ! stopped;
    };

    StemWriters writers;
    juce::String writeError;
    if (! writers.open (folder, rate, mix.getNumChannels(), writeError))
        return fail (7, writeError);

    if (settings.model.isNotEmpty())
    {
        // The trained network; its stems are written as they are finished.
        const auto modelFile = settingsFile.getSiblingFile (settings.model);
        brimza::stems::MaskNetwork network;
        juce::String modelError;
        if (! network.load (modelFile, modelError))
            return fail (2, "The stem engine's model file " + modelFile.getFullPathName() + " is not valid: " + modelError);
        const auto sink = [&] (int, int count, const juce::AudioBuffer<float> (&pieces)[4]) {
            return writers.write (pieces, count, writeError);
        };
        // The hand-made masks' kick and bass tracking in the lowest bins
        // first (a small share of the work), then the network.
        brimza::stems::LowBandMasks lowBand;
        const bool split = settings.drumBassSplitHz > 0.0;
        constexpr float lowShare = 0.15f;
        if (split
            && ! brimza::stems::lowBandMasks (mix, rate, settings, 2.0 * settings.drumBassSplitHz,
                                              [&] (float f) { return progress (lowShare * f); }, lowBand))
            return fail (6, "Stem separation cancelled.");
        const auto networkProgress = [&] (float f) { return progress (split ? lowShare + (1.0f - lowShare) * f : f); };
        const brimza::stems::DrumBassSplit drumBass { split ? &lowBand : nullptr, settings.drumBassSplitHz,
                                                      settings.drumBassSplitOctaves };
        const brimza::stems::WienerOptions wiener { settings.wienerIterations, settings.wienerBlockSeconds,
                                                    settings.wienerRegularisation, settings.wienerBeforeSplit,
                                                    settings.wienerMaskExponent };
        if (! brimza::stems::separateWithNetwork (mix, rate, network, networkProgress, sink, drumBass, wiener))
            return writeError.isNotEmpty() ? fail (7, writeError) : fail (6, "Stem separation cancelled.");
    }
    else
    {
        // The hand-made masks, a piece of the song at a time.
        const auto sink = [&] (int, int count, const juce::AudioBuffer<float> (&pieces)[4]) {
            return writers.write (pieces, count, writeError);
        };
        if (! brimza::stems::separateStemsInPieces (mix, rate, settings, progress, sink))
            return writeError.isNotEmpty() ? fail (7, writeError) : fail (6, "Stem separation cancelled.");
    }
    if (stopped)
        return fail (6, "Stem separation cancelled.");
    if (! writers.finish (writeError))
        return fail (7, writeError);
    if (report != nullptr && report (context, 1.0f) != 0)
        return fail (6, "Stem separation cancelled.");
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
