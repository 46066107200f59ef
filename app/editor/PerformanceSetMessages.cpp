#include "app/editor/PerformanceSetMessages.h"

#include "ui/AsyncDialogs.h"

namespace brimza
{
PerformanceSetMessage performanceSetSaveMessage (bool saved)
{
    if (saved)
        return { juce::MessageBoxIconType::InfoIcon, "Performance Set saved",
                 "State and referenced audio were packaged for recall." };
    return { juce::MessageBoxIconType::WarningIcon, "Performance Set not saved",
             "The selected set location could not be written." };
}

PerformanceSetMessage performanceSetLoadMessage (bool loaded, const juce::File& setFile)
{
    if (loaded)
        return { juce::MessageBoxIconType::InfoIcon, "Performance Set loaded", setFile.getFileName() };
    return { juce::MessageBoxIconType::WarningIcon, "Performance Set not loaded",
             "The selected set is empty or unreadable." };
}

void showPerformanceSetMessage (const PerformanceSetMessage& message, juce::Component* owner)
{
    dialogs::showMessageBox (message.icon, message.title, message.text, owner);
}
} // namespace brimza
