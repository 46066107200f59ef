#pragma once

#include "support/EditorWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza::test
{
// A component shown in a window of its own on the test's X display, with
// mouse events fed into that window the way the window system delivers
// them: hovering, entering and leaving children, presses, drags and releases
// all take the framework's own paths. Call prepareEditorWindows() before
// the first component of the test is made (the framework connects to its
// display once, at the first component), then check `isReady()`.
class ScreenMouse
{
public:
    explicit ScreenMouse (juce::Component& c) : root (c)
    {
        if (! prepareEditorWindows())
            return;
        root.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        root.setVisible (true);
    }

    ~ScreenMouse()
    {
        if (root.isOnDesktop())
            root.removeFromDesktop();
    }

    bool isReady() const { return root.getPeer() != nullptr; }

    // The pointer moves to `where` in `target`'s coordinates, with the
    // left button held or not.
    void moveTo (juce::Component& target, juce::Point<float> where, bool buttonDown = false)
    {
        send (root.getLocalPoint (&target, where), buttonDown ? juce::ModifierKeys::leftButtonModifier : 0);
    }
    void moveToCentre (juce::Component& target, bool buttonDown = false)
    {
        moveTo (target, target.getLocalBounds().getCentre().toFloat(), buttonDown);
    }
    void press (juce::Component& target)
    {
        moveToCentre (target);
        moveToCentre (target, true);
    }
    // Lets go of the button where the pointer is.
    void release() { send (lastPosition, 0); }

    // Sweeps the pointer in small steps along a line in `target`'s coordinates.
    void sweep (juce::Component& target, juce::Point<float> from, juce::Point<float> to, bool buttonDown = false)
    {
        constexpr int steps = 40;
        for (int i = 0; i <= steps; ++i)
            moveTo (target, from + (to - from) * ((float) i / steps), buttonDown);
    }

private:
    void send (juce::Point<float> position, int buttons)
    {
        lastPosition = position;
        time += 10;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons);
        root.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position,
                                          juce::ModifierKeys::currentModifiers, juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& root;
    juce::Point<float> lastPosition;
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace brimza::test
