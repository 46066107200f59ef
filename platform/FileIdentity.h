#pragma once

#include <juce_core/juce_core.h>

namespace brimza::files
{
// True when both name the same file by the file system's own rules: the same
// file on disk when both exist (whatever links or letter case led there),
// else the same absolute path, compared exactly. Never compares names by
// letter case alone: on Linux "Kick.wav" and "kick.wav" are two files.
bool sameFile (const juce::File& a, const juce::File& b);
} // namespace brimza::files
