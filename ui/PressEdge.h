#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza
{
// Turns the state changes of a button into the presses and releases a
// performer made. A button reports every change between normal, over and
// down, so hovering, a dialog closing over it or a focus change also reach
// its state callback; only a change into or out of the down state is a
// press or a release. Message thread.
class PressEdge
{
public:
    enum class Edge
    {
        none,
        press,
        release
    };

    // Call from the button's state callback with its current state.
    Edge next (const juce::Button& button) noexcept
    {
        const bool down = button.getState() == juce::Button::buttonDown;
        if (down == isDown)
            return Edge::none;
        isDown = down;
        return down ? Edge::press : Edge::release;
    }

    bool isDown = false;
};
} // namespace brimza
