#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace brimza::platform
{
// One key press or release observed system-wide.
struct GlobalKeyEvent
{
    // The key's characters with every modifier but Shift ignored; empty for
    // keys that type nothing (modifiers alone, most function keys).
    juce::String characters;
    bool keyDown = true;
    bool shift = false;
    bool control = false;
    bool alt = false;     // Option / Alt
    bool command = false; // Command / Super
};

// The system's observer of key events sent to other applications.
class GlobalKeyObserver
{
public:
    using Handler = std::function<void (const GlobalKeyEvent&)>;

    virtual ~GlobalKeyObserver() = default;

    // Whether the system lets this application observe other applications'
    // keys (on X11: the user said yes to our question, and a display can be
    // opened).
    virtual bool isTrusted() = 0;

    // Asks the system to show its permission prompt (on X11: our own
    // question, shown asynchronously; the answer arrives later).
    virtual void requestTrust() = 0;

    // Starts observing. The handler is called on the message thread, never
    // after removeMonitor returned. Returns an opaque handle, or nullptr when
    // the system gave no monitor.
    virtual void* addMonitor (Handler handler) = 0;
    virtual void removeMonitor (void* handle) = 0;
};

// Where X11 keeps the user's answer to the question below (true: allowed),
// in applicationUserDefaults().
constexpr const char* globalKeysAllowedKey = "BrimzaPlugKORVANEGlobalKeysAllowed";

// The question X11 asks once per user before other programs' keys are read.
constexpr const char* globalKeysQuestionTitle = "Read keys typed into other programs?";
constexpr const char* globalKeysQuestionText =
    "GLOBAL KEYS lets you play BrimzaPlugKORVANE with Control-key shortcuts while another program has the "
    "keyboard focus. To do that it reads every key you press and release in every other program on this "
    "screen, including what you type into a browser or a text editor. It acts only on Control-key "
    "combinations (they fire pads and samples and switch modes), and it keeps and sends nothing.\n\n"
    "If you allow it, click GLOBAL KEYS OFF to switch the keys on; the same button switches them off again. "
    "You are asked only once; the answer is kept as BrimzaPlugKORVANEGlobalKeysAllowed in the application's "
    "settings file.";

// The observer of the platform this build runs on.
std::unique_ptr<GlobalKeyObserver> createSystemKeyObserver();

// Boolean preferences of the user account that survive restarts.
class UserDefaults
{
public:
    virtual ~UserDefaults() = default;
    virtual bool getBool (const juce::String& key) = 0; // absent reads as false
    virtual void setBool (const juce::String& key, bool value) = 0;
};

// The application's properties file: the one the standalone wrapper keeps
// its settings in while it runs (so its saves keep our keys), else a file of
// the same name and place.
std::unique_ptr<UserDefaults> applicationUserDefaults();
} // namespace brimza::platform
