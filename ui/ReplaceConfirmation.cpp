#include "ui/ReplaceConfirmation.h"

#include "platform/FileIdentity.h"
#include "ui/AsyncDialogs.h"

namespace brimza::dialogs
{
void saveReplacingOnlyWhenAgreed (const juce::File& named, const juce::File& target, const juce::String& title,
                                  juce::Component* owner, std::function<void()> save)
{
    if (! target.exists() || files::sameFile (named, target))
    {
        save();
        return;
    }

    showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title,
                     "\"" + target.getFileName() + "\" already exists in " + target.getParentDirectory().getFullPathName()
                         + ".\n\nDo you want to replace it?",
                     "REPLACE", "CANCEL", owner, [save = std::move (save)] (int result) {
                         if (result == 1)
                             save();
                     });
}
} // namespace brimza::dialogs
