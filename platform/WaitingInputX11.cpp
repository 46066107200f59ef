#include "platform/WaitingInput.h"

#if defined(__linux__) || defined(__FreeBSD__)

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's entry point for running a registered file-descriptor
// handler on request (its plug-in wrappers use it for a host's run loop).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace brimza::platform
{
namespace
{
bool inputIsWaiting()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    return XEventsQueued (display, QueuedAlready) > 0;
}
} // namespace

void deliverWaitingInput()
{
    if (! inputIsWaiting())
        return;

    // Run as a message of its own, not inside the caller: the events may
    // close windows or delete the component that asked.
    juce::MessageManager::callAsync ([] {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (display != nullptr && inputIsWaiting())
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
    });
}
} // namespace brimza::platform

#else

namespace brimza::platform
{
void deliverWaitingInput() {}
} // namespace brimza::platform

#endif
