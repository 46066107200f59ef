#include "platform/KeyRepeat.h"

#if defined(__linux__) || defined(__FreeBSD__)

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/XKBlib.h>

namespace brimza::platform
{
bool makeHeldKeysContinuous()
{
    // The setting belongs to a display connection: it must be the
    // framework's own, which receives the window's key events.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    static ::Display* doneFor = nullptr;
    if (doneFor == display)
        return true;

    Bool supported = False;
    {
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        XkbSetDetectableAutoRepeat (display, True, &supported);
    }
    if (supported)
        doneFor = display;
    return supported == True;
}
} // namespace brimza::platform

#else

namespace brimza::platform
{
bool makeHeldKeysContinuous() { return true; }
} // namespace brimza::platform

#endif
