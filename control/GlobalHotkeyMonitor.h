#pragma once

#include "platform/GlobalKeyObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace brimza
{
// Hands key presses and releases made while another application has the
// keyboard focus to its owner's callback, so the instrument can be played
// from the keyboard in the background. The system allows this only with the
// user's permission; the system's prompt for it is asked for once per user
// account (a flag in the application's user defaults remembers it).
//
// Message thread only: setEnabled, the destructor and the key handler.
class GlobalHotkeyMonitor
{
public:
    // Key character, down (true) or up (false), modifiers (shift, ctrl and
    // alt flags only).
    using KeyCallback = std::function<void (wchar_t, bool, juce::ModifierKeys)>;

    static constexpr const char* promptShownKey = "BrimzaPlugKORVANEAccessibilityPromptShown";

    explicit GlobalHotkeyMonitor (KeyCallback callback);

    // With the system's observer and user defaults replaced (tests).
    GlobalHotkeyMonitor (KeyCallback callback,
                         std::unique_ptr<platform::GlobalKeyObserver> observer,
                         std::unique_ptr<platform::UserDefaults> defaults);

    ~GlobalHotkeyMonitor();

    // Installs (on) or removes (off) the system monitor; returns whether one
    // is installed, that is whether keys are being delivered.
    bool setEnabled (bool on);

    bool isInstalled() const noexcept { return monitorInstalled; }

    // One event seen by the system monitor.
    void handleKeyEvent (const platform::GlobalKeyEvent& event);

private:
    // Destroyed last, after the system monitor is gone.
    KeyCallback keyCallback;
    void* eventMonitor = nullptr;
    bool monitorInstalled = false;

    std::unique_ptr<platform::GlobalKeyObserver> observer;
    std::unique_ptr<platform::UserDefaults> defaults;

    JUCE_DECLARE_NON_COPYABLE (GlobalHotkeyMonitor)
};
} // namespace brimza
