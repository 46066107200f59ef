#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace brimza::bench
{
// Points the home and data folders of this process at `home` (created when
// missing), so that a benchmark never reads or writes the user's own
// settings, cue database or sets.
inline void keepUserDataOut (const juce::File& home)
{
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
}
} // namespace brimza::bench
