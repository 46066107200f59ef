#pragma once

#include "deck/StemSeparationService.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

namespace brimza::test
{
// Peak level of each written stem (vocals, drums, bass, other), so a test can
// tell the stems apart once loaded.
float stemPeak (int index);

// Writes the four stems into `folder` as 1 s stereo WAV files at their peak
// levels; the stem numbered `leaveOut` (0..3) is not written.
void writeStems (const juce::File& folder, int leaveOut = -1);

// A short song (a drum loop of `seconds`) at `file`.
juce::File writeSong (const juce::File& file, double seconds = 6.0);

// What a job reported to its completion.
struct StemOutcome
{
    bool called = false;
    bool ok = false;
    StemFiles files;
    juce::String message;
};

// Starts a job and pumps the message loop until its completion ran (or
// 20 s passed). The start must succeed.
StemOutcome runStemJob (StemSeparationService& service, const juce::File& song, const juce::File& cacheRoot);

// The stem engine stand-ins built beside the tests (see stem_bridge/).
juce::File stemBridge (const char* variant);

// An existing model file for the stand-ins (they only check it is readable).
juce::File stemModelFile();

// The project's own stem engine library as the build places it beside the
// standalone executable, and its settings file there.
juce::File stemEngineLibrary();
juce::File stemEngineSettings();
} // namespace brimza::test
