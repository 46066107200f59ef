#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza
{
// What the user is told after saving or loading a performance set.
struct PerformanceSetMessage
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
    juce::String title;
    juce::String text;
};

PerformanceSetMessage performanceSetSaveMessage (bool saved);

// A loaded set is named by its file name with extension.
PerformanceSetMessage performanceSetLoadMessage (bool loaded, const juce::File& setFile);

// Shows the message in the platform's asynchronous message box, attached to
// `owner` (the editor). Message thread.
void showPerformanceSetMessage (const PerformanceSetMessage& message, juce::Component* owner);
} // namespace brimza
