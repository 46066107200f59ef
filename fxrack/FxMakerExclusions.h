#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace brimza::makers
{
// The maker a plug-in is listed and excluded under: its manufacturer name
// without surrounding white space, or "Unknown Manufacturer" when blank.
juce::String makerOf (const juce::PluginDescription& description);

// The makers of the plug-ins, each once (the first spelling met wins over
// later ones that differ only in letter case), sorted ignoring case.
juce::StringArray distinctMakers (const juce::Array<juce::PluginDescription>& plugins);

// "fx-manufacturer-exclusions.txt" in the Korvane library folder.
juce::File exclusionsFile();

// Bounds on what loadExclusions reads: a maker's name is a few words.
constexpr juce::int64 maxExclusionsFileBytes = 4 * 1024 * 1024;
constexpr int maxMakerNameLength = 4096;

// The excluded makers stored in `file`, in order with case and duplicates
// kept: one per line ("\r\n", "\n" or "\r"), trimmed, blank lines dropped.
// A missing file gives an empty list. So does one that cannot be read as
// text within the bounds above (a folder in its place, a line longer than a
// name, bytes that are not text): it is set aside, so that the next change
// of the list does not replace it.
juce::StringArray loadExclusions (const juce::File& file);

// Writes the list one name per line ("\r\n" between names, none after the
// last) through a temporary file. False, with the file left as it was, when
// the folder cannot be created or the write fails.
bool saveExclusions (const juce::File& file, const juce::StringArray& excluded);

// Removes the first entry equal to `maker` ignoring case, or appends `maker`
// when there is none.
void toggleExclusion (juce::StringArray& excluded, const juce::String& maker);
} // namespace brimza::makers
