#include "control/GlobalHotkeyMonitor.h"

namespace brimza
{
GlobalHotkeyMonitor::GlobalHotkeyMonitor (KeyCallback callback)
    : GlobalHotkeyMonitor (std::move (callback), platform::createSystemKeyObserver(), platform::applicationUserDefaults())
{
}

GlobalHotkeyMonitor::GlobalHotkeyMonitor (KeyCallback callback,
                                          std::unique_ptr<platform::GlobalKeyObserver> systemObserver,
                                          std::unique_ptr<platform::UserDefaults> userDefaults)
    : keyCallback (std::move (callback)), observer (std::move (systemObserver)), defaults (std::move (userDefaults))
{
}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor()
{
    if (eventMonitor != nullptr)
        observer->removeMonitor (eventMonitor);
    eventMonitor = nullptr;
    monitorInstalled = false;
}

bool GlobalHotkeyMonitor::setEnabled (bool on)
{
    if (! on)
    {
        if (eventMonitor != nullptr)
            observer->removeMonitor (eventMonitor);
        eventMonitor = nullptr;
        monitorInstalled = false;
        return false;
    }

    if (monitorInstalled)
        return true;

    if (observer->isTrusted())
    {
        eventMonitor = observer->addMonitor ([this] (const platform::GlobalKeyEvent& e) { handleKeyEvent (e); });
        monitorInstalled = eventMonitor != nullptr;
        return monitorInstalled;
    }

    // The prompt is shown once per user; the flag is stored first so that a
    // crash in the prompt cannot bring it back at every start.
    if (defaults->getBool (promptShownKey))
        return false;
    defaults->setBool (promptShownKey, true);
    observer->requestTrust();
    return false;
}

void GlobalHotkeyMonitor::handleKeyEvent (const platform::GlobalKeyEvent& event)
{
    if (event.characters.isEmpty() || keyCallback == nullptr)
        return;

    // The first UTF-16 unit, as the system reports the key.
    const auto key = (wchar_t) (juce::uint16) event.characters.toUTF16().getAddress()[0];

    int flags = 0;
    if (event.shift)
        flags |= juce::ModifierKeys::shiftModifier;
    if (event.control)
        flags |= juce::ModifierKeys::ctrlModifier;
    if (event.alt)
        flags |= juce::ModifierKeys::altModifier;

    keyCallback (key, event.keyDown, juce::ModifierKeys (flags));
}
} // namespace brimza
