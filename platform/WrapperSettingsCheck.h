#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brimza::platform
{
// The options the standalone wrapper gives its settings file, and the file
// they name (~/.config/BrimzaPlugKORVANE.settings here).
juce::PropertiesFile::Options wrapperSettingsOptions();
juce::File wrapperSettingsFile();

// The wrapper reads its settings with the framework's XML parser before any
// of our code runs, and that parser recurses once per level of nesting and
// never finishes on some damaged text, so one bad file would stop every start.
// Called before the application object exists: a settings file that is not a
// well-formed "PROPERTIES" document of bounded size and depth (including the
// XML held inside its values) is set aside, and the application starts with
// the wrapper's defaults. Returns true when the file was set aside.
bool setAsideUnreadableWrapperSettings (const juce::File& file);
} // namespace brimza::platform
