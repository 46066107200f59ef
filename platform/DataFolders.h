#pragma once

#include <juce_core/juce_core.h>

namespace brimza::folders
{
// The per-user data folder: <application data>/BrimzaPlug/BrimzaPlugKORVANE.
// Holds sets, the cue database, MIDI mappings, the plug-in inventory and the
// subfolders created at start-up. Nothing is created here.
juce::File performanceDataDirectory();

// <application data>/BrimzaPlugKORVANE: recorded tags, skins and the effect
// maker exclusions live here. Nothing is created here.
juce::File korvaneLibraryDirectory();

// The "Recorded Tags" folder under korvaneLibraryDirectory().
juce::File recordedTagsDirectory();
} // namespace brimza::folders
