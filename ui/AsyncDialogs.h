#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace brimza::dialogs
{
// The platform's asynchronous message box with one "OK" button, attached to
// `associatedComponent` (may be null). Returns at once.
void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     juce::Component* associatedComponent);

// An asynchronous box with two buttons (the framework's AlertWindow, the same
// on every platform), attached to `associatedComponent` (may be null).
// Returns at once; `onResult` later receives 1 for `okText` (or Return), 0 for
// `cancelText`, Escape or when the box was closed.
void showOkCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText,
                      juce::Component* associatedComponent, std::function<void (int)> onResult);

// Opens `menu` asynchronously, anchored to `anchor`; `onResult` later receives
// the chosen item id, or 0 when the menu was dismissed.
void showMenu (const juce::PopupMenu& menu, juce::Component* anchor, std::function<void (int)> onResult);

// What a file chooser asks for.
struct FileRequest
{
    juce::String title;
    juce::File initialLocation;      // none when empty
    juce::String patterns;           // e.g. "*.wav;*.aif"; any file when empty
    int flags = 0;                   // juce::FileBrowserComponent flags
};

// Builds the chooser for `request` into `holder` (destroying, and so closing,
// the chooser it held) and launches it asynchronously. `onResult` later
// receives the chosen file or folder, or an empty file when the chooser was
// cancelled; the caller's handler must allow for its owner being gone by then.
void chooseFile (std::unique_ptr<juce::FileChooser>& holder, const FileRequest& request,
                 std::function<void (const juce::File&)> onResult);

// Where message boxes, menus and file choosers go instead of the screen while
// one is installed: lets code that reports through dialogs run without a
// display.
class Presenter
{
public:
    virtual ~Presenter() = default;
    virtual void messageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             juce::Component* associatedComponent) = 0;
    virtual void menu (const juce::PopupMenu& menu, juce::Component* anchor, std::function<void (int)> onResult) = 0;
    // A presenter that does not take choosers leaves them unanswered, as a
    // chooser nobody closes.
    virtual void fileChooser (const FileRequest&, std::function<void (const juce::File&)>) {}
    // A presenter that does not answer questions cancels them.
    virtual void okCancelBox (juce::MessageBoxIconType, const juce::String& /*title*/, const juce::String& /*message*/,
                              const juce::String& /*okText*/, const juce::String& /*cancelText*/,
                              juce::Component* /*associatedComponent*/, std::function<void (int)> onResult)
    {
        if (onResult)
            onResult (0);
    }
};

// Message thread. Null restores the screen.
void setPresenter (Presenter* presenter);
} // namespace brimza::dialogs
