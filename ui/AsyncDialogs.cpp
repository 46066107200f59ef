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

// What the two buttons of a question return to the modal callback.
constexpr int okResult = 1;
constexpr int cancelResult = 0;

// A box must not open behind a window that stays on top (the framework's own
// boxes check the same).
bool anyWindowIsAlwaysOnTop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible() && c->isAlwaysOnTop())
            return true;
    return false;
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

    // The box is the framework's own AlertWindow, built here with our return
    // values, on every platform. The platform boxes behind NativeMessageBox
    // number their buttons differently: on Linux a two-button box goes
    // through AlertWindow::showOkCancelBox and calls back 1 for the first
    // button and 0 for the second, while the macOS and Windows boxes call back
    // the button's index (0 for the first). A box that answers the opposite of
    // its caption clears a set or replaces a file on CANCEL, so the answer must
    // not depend on which of them the framework picks.
    auto* box = new juce::AlertWindow (title, message, icon, associatedComponent);
    box->addButton (okText, okResult, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton (cancelText, cancelResult, juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape, and closing the window through the window manager
    // (AlertWindow::userTriedToCloseWindow), both leave with 0: cancel.
    box->setEscapeKeyCancels (true);
    box->setAlwaysOnTop (anyWindowIsAlwaysOnTop());
    box->enterModalState (true,
                          juce::ModalCallbackFunction::create ([callback = std::move (onResult)] (int result) {
                              if (callback)
                                  callback (result == okResult ? 1 : 0);
                          }),
                          true);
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
