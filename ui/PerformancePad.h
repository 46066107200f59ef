#pragma once

#include "ui/CaptionFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brimza
{
// The hardware-style pad of the Korvane surface: a backlit rubber pad on a
// dark bezel whose light glides toward a target while it animates. With a
// hardware face it carries a recessed display (LED bar, LCD with the
// caption, pad number); the first four pads of such a grid are XY pads with
// a Z strip on their right edge.
//
// The pad does not act by itself: its owner listens to the button's state
// changes (onStateChange) and to onXY, and tells it what to show.
// Message thread only.
class PerformancePad : public juce::Button,
                       private juce::Timer
{
public:
    PerformancePad (const juce::String& caption, int padIndex, bool hardwareFace);
    ~PerformancePad() override;

    // Moves the light toward `level` (0..1) on the animation timer; nothing
    // when the light already rests at or moves toward that level.
    void animateSurface (float level);

    // Each setter stores and repaints only when the value differs.

    void setAccentColour (juce::Colour colour);
    void setEngaged (bool shouldBeEngaged);
    void setStateOn (bool shouldBeOn);
    void setDetailText (const juce::String& text);
    // Also settles the light on its resting level (0.28 latched, else 0).
    void setLatched (bool shouldBeLatched);

    // The first four pads of a hardware grid take X, Y and Z from the mouse.
    bool isXYPad() const noexcept { return hardwareFace && padIndex <= 3; }
    // The light is still moving toward its target.
    bool isAnimating() const noexcept { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    // One animation step (the 16 ms timer).
    void timerCallback() override;

    // The text the LCD shows: the caption, and on the effect pads the on/off
    // state with the detail.
    juce::String displayText() const;
    // Where the LCD sits (hardware face), and the caption as it is drawn.
    juce::Rectangle<int> lcdBounds() const;
    FittedCaption caption() const;

    std::function<void (float x, float y, float z)> onXY;

    const int padIndex;
    juce::Colour accentColour { 0xff0000ff };
    bool latched = false;
    bool engaged = false;
    const bool hardwareFace;
    bool stateOn = false;
    juce::String detailText;
    float xValue = 0.5f, yValue = 1.0f, zValue = 0.5f;
    bool editingZ = false;
    float lightLevel = 0.0f;
    float lightTarget = 0.0f;
    juce::uint32 lastTickMs = 0;
    // The millisecond clock the light's steps are timed on (tests drive their own).
    std::function<juce::uint32()> clock { [] { return juce::Time::getMillisecondCounter(); } };

    static constexpr int lightIntervalMs = 16;
    static constexpr int zStripWidth = 28;
    static constexpr float latchedLight = 0.28f;

private:
    void startLight (float target);
    void updateXY (const juce::MouseEvent&);
    void updateZ (const juce::MouseEvent&);
    void fireXY();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PerformancePad)
};
} // namespace brimza
