#include "support/ScreenInput.h"

#include <X11/Xlib.h>

namespace brimza::test
{
namespace
{
// Runs xdotool bounded to ten seconds; false when it fails or is missing.
bool runXdotool (const juce::StringArray& arguments, juce::String* output)
{
    juce::ChildProcess child;
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    if (! child.start (command, output != nullptr ? juce::ChildProcess::wantStdOut : 0))
        return false;
    // What the commands used here print fits the pipe: it is read once
    // xdotool has ended.
    if (! child.waitForProcessToFinish (10000))
    {
        child.kill();
        return false;
    }
    if (output != nullptr)
        *output = child.readAllProcessOutput();
    return child.getExitCode() == 0;
}
} // namespace

bool xdotool (const juce::StringArray& arguments) { return runXdotool (arguments, nullptr); }

juce::String xdotoolOutput (const juce::StringArray& arguments)
{
    juce::String output;
    return runXdotool (arguments, &output) ? output : juce::String();
}

namespace
{
juce::String nativeWindowOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};
    return juce::String ((juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle());
}
} // namespace

bool clickOnScreen (juce::Component& component)
{
    if (component.getPeer() == nullptr)
        return false;
    const auto logical = component.getScreenBounds().getCentre();
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (logical);
    // No --sync: it waits for the pointer to move, forever when it is already there.
    return xdotool ({ "mousemove", juce::String (physical.x), juce::String (physical.y), "click", "1" });
}

bool typeInto (juce::Component& window, const juce::String& keys)
{
    const auto id = nativeWindowOf (window);
    return id.isNotEmpty() && xdotool ({ "windowfocus", "--sync", id }) && xdotool ({ "key", keys });
}

bool closeLikeWindowManager (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, event.xclient.window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

juce::AlertWindow* findAlertWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (box->getName() == title && box->isShowing())
                return box;
    return nullptr;
}

juce::FileChooserDialogBox* findFileChooserWindow (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            if (box->getName() == title && box->isShowing())
                return box;
    return nullptr;
}

juce::Button* findButtonByCaption (juce::Component& parent, const juce::String& caption)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == caption)
            return button;
        if (auto* inner = findButtonByCaption (*child, caption))
            return inner;
    }
    return nullptr;
}

namespace
{
juce::Component* findAccessible (juce::Component& parent, juce::AccessibilityRole role, const juce::String& title)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getRole() == role && handler->getTitle() == title && child->isShowing())
            return child;
        if (auto* inner = findAccessible (*child, role, title))
            return inner;
    }
    return nullptr;
}
} // namespace

juce::Component* findMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing())
            if (auto* item = findAccessible (*window, juce::AccessibilityRole::menuItem, text))
                return item;
    return nullptr;
}

juce::StringArray buttonCaptions (juce::Component& parent)
{
    juce::StringArray captions;
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            captions.add (button->getButtonText());
        captions.addArray (buttonCaptions (*child));
    }
    return captions;
}
} // namespace brimza::test
