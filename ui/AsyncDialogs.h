#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brimza::dialogs
{
// The platform's asynchronous message box with one "OK" button, attached to
// `associatedComponent` (may be null). Returns at once.
void showMessageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     juce::Component* associatedComponent);

// Opens `menu` asynchronously, anchored to `anchor`; `onResult` later receives
// the chosen item id, or 0 when the menu was dismissed.
void showMenu (const juce::PopupMenu& menu, juce::Component* anchor, std::function<void (int)> onResult);

// Where message boxes and menus go instead of the screen while one is
// installed: lets code that reports through dialogs run without a display.
class Presenter
{
public:
    virtual ~Presenter() = default;
    virtual void messageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                             juce::Component* associatedComponent) = 0;
    virtual void menu (const juce::PopupMenu& menu, juce::Component* anchor, std::function<void (int)> onResult) = 0;
};

// Message thread. Null restores the screen.
void setPresenter (Presenter* presenter);
} // namespace brimza::dialogs
