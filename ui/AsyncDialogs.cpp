#include "ui/AsyncDialogs.h"

namespace brimza::dialogs
{
namespace
{
Presenter*& installedPresenter()
{
    static Presenter* presenter = nullptr;
    return presenter;
}
} // namespace

void setPresenter (Presenter* presenter) { installedPresenter() = presenter; }

void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     juce::Component* associatedComponent)
{
    if (auto* presenter = installedPresenter())
    {
        presenter->messageBox (icon, title, message, associatedComponent);
        return;
    }

    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (icon)
                                           .withTitle (title)
                                           .withMessage (message)
                                           .withButton ("OK")
                                           .withAssociatedComponent (associatedComponent),
                                       nullptr);
}

void showOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText,
                      juce::Component* associatedComponent, std::function<void (int)> onResult)
{
    if (auto* presenter = installedPresenter())
    {
        presenter->okCancelBox (icon, title, message, okText, cancelText, associatedComponent, std::move (onResult));
        return;
    }

    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (icon)
                                           .withTitle (title)
                                           .withMessage (message)
                                           .withButton (okText)
                                           .withButton (cancelText)
                                           .withAssociatedComponent (associatedComponent),
                                       [callback = std::move (onResult)] (int buttonIndex) {
                                           // The first button is OK; closing the box answers as cancel.
                                           if (callback)
                                               callback (buttonIndex == 0 ? 1 : 0);
                                       });
}

void showMenu (const juce::PopupMenu& menu, juce::Component* anchor, std::function<void (int)> onResult)
{
    if (auto* presenter = installedPresenter())
    {
        presenter->menu (menu, anchor, std::move (onResult));
        return;
    }

    auto toShow = menu;
    toShow.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (anchor), std::move (onResult));
}

void chooseFile (std::unique_ptr<juce::FileChooser>& holder, const FileRequest& request,
                 std::function<void (const juce::File&)> onResult)
{
    holder = std::make_unique<juce::FileChooser> (request.title, request.initialLocation, request.patterns);

    if (auto* presenter = installedPresenter())
    {
        presenter->fileChooser (request, std::move (onResult));
        return;
    }

    holder->launchAsync (request.flags, [onResult = std::move (onResult)] (const juce::FileChooser& chooser) {
        onResult (chooser.getResult());
    });
}
} // namespace brimza::dialogs
