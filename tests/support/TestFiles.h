#pragma once

#include "support/AudioSynthesis.h"

namespace brimza::test
{
// A folder for this test's files inside the test process's temporary home
// (created when missing, removed with the home folder when the process ends).
juce::File testFolder (const juce::String& name);

// Encodes a WAV file with the installed command-line encoders:
// "mp3" (lame), "flac" (flac), "ogg" (oggenc). `extraArguments` go before
// the file names (for example tag options). Returns the new file, or a
// non-existent file after a test failure.
juce::File encode (const juce::File& wav, const juce::String& format, const juce::StringArray& extraArguments = {});
} // namespace brimza::test
