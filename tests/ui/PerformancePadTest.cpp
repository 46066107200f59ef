#include "ui/PerformancePad.h"

#include "support/ComponentTesting.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace brimza::test
{
namespace
{
struct XY
{
    float x, y, z;
};

struct PadUnderTest
{
    PadUnderTest (int index, bool hardwareFace, int w = 200, int h = 160) : pad ("PAD", index, hardwareFace)
    {
        pad.setBounds (0, 0, w, h);
        pad.setVisible (true);
        pad.onXY = [this] (float x, float y, float z) { calls.push_back ({ x, y, z }); };
    }

    PerformancePad pad;
    std::vector<XY> calls;
};
} // namespace

TEST (PerformancePad, StartsDarkWithoutFocusOrTimer)
{
    PerformancePad pad ("FX", 0, true);
    EXPECT_FALSE (pad.getWantsKeyboardFocus());
    EXPECT_FALSE (pad.isAnimating());
    EXPECT_EQ (pad.getButtonText(), "FX");
    EXPECT_EQ (pad.accentColour, juce::Colour (0xff0000ff));
    EXPECT_FLOAT_EQ (pad.xValue, 0.5f);
    EXPECT_FLOAT_EQ (pad.yValue, 1.0f);
    EXPECT_FLOAT_EQ (pad.zValue, 0.5f);
    EXPECT_TRUE (pad.isXYPad());
    EXPECT_FALSE (PerformancePad ("MODE", 0, false).isXYPad());
    EXPECT_FALSE (PerformancePad ("GATE", 4, true).isXYPad());
}

TEST (PerformancePad, PressesMoveXYOrZByWhereAndHowTheyLand)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* what;
        int index;
        bool hardwareFace;
        juce::Point<float> at;
        juce::ModifierKeys mods;
        std::optional<XY> expected; // none: no XY call and nothing moves
    };
    // A 200 x 160 pad: x over 10..190, y over 10..150 (1 at the top); the
    // right 28 px and Shift edit z (1 at the top).
    const Case cases[] {
        { "top-left corner", 0, true, { 0.0f, 0.0f }, {}, XY { 0.0f, 1.0f, 0.5f } },
        { "centre", 3, true, { 100.0f, 80.0f }, {}, XY { 0.5f, 0.5f, 0.5f } },
        { "right strip", 1, true, { 180.0f, 150.0f }, {}, XY { 0.5f, 1.0f, 0.0625f } },
        { "shift anywhere", 2, true, { 50.0f, 40.0f }, shift, XY { 0.5f, 1.0f, 0.75f } },
        { "gesture pad", 4, true, { 100.0f, 80.0f }, {}, std::nullopt },
        { "mode pad", 0, false, { 100.0f, 80.0f }, {}, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PadUnderTest t (c.index, c.hardwareFace);
        t.pad.mouseDown (mouseAt (t.pad, c.at, c.mods));
        const XY now { t.pad.xValue, t.pad.yValue, t.pad.zValue };
        const XY expected = c.expected.value_or (XY { 0.5f, 1.0f, 0.5f });
        EXPECT_NEAR (now.x, expected.x, 1e-5f);
        EXPECT_NEAR (now.y, expected.y, 1e-5f);
        EXPECT_NEAR (now.z, expected.z, 1e-5f);
        ASSERT_EQ (t.calls.size(), c.expected ? 1u : 0u);
        if (c.expected)
        {
            EXPECT_NEAR (t.calls[0].x, expected.x, 1e-5f);
            EXPECT_NEAR (t.calls[0].y, expected.y, 1e-5f);
            EXPECT_NEAR (t.calls[0].z, expected.z, 1e-5f);
        }
        t.pad.mouseUp (mouseAt (t.pad, c.at));
        EXPECT_FALSE (t.pad.editingZ);
    }
}

TEST (PerformancePad, DragsFollowTheModeChosenAtThePressAndClampOutsideThePad)
{
    PadUnderTest t (0, true);
    t.pad.mouseDown (mouseAt (t.pad, 100.0f, 80.0f));
    t.pad.mouseDrag (mouseAt (t.pad, -50.0f, 500.0f));
    EXPECT_FLOAT_EQ (t.pad.xValue, 0.0f);
    EXPECT_FLOAT_EQ (t.pad.yValue, 0.0f);
    t.pad.mouseDrag (mouseAt (t.pad, 900.0f, -30.0f));
    EXPECT_FLOAT_EQ (t.pad.xValue, 1.0f);
    EXPECT_FLOAT_EQ (t.pad.yValue, 1.0f);
    EXPECT_FLOAT_EQ (t.pad.zValue, 0.5f);
    t.pad.mouseUp (mouseAt (t.pad, 900.0f, -30.0f));

    // A drag that began on the Z strip keeps editing z wherever it goes.
    t.pad.mouseDown (mouseAt (t.pad, 190.0f, 80.0f));
    t.pad.mouseDrag (mouseAt (t.pad, 20.0f, 16.0f));
    EXPECT_NEAR (t.pad.zValue, 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ (t.pad.xValue, 1.0f);
    t.pad.mouseDrag (mouseAt (t.pad, 20.0f, 400.0f));
    EXPECT_FLOAT_EQ (t.pad.zValue, 0.0f);
    EXPECT_EQ (t.calls.size(), 6u);
}

TEST (PerformancePad, WheelStepsZOnXYPadsOnly)
{
    struct Case
    {
        int index;
        bool hardwareFace;
        float startZ, deltaY, expectedZ;
    };
    const Case cases[] {
        { 0, true, 0.5f, 1.0f, 0.66f }, { 3, true, 0.5f, -2.0f, 0.18f }, { 1, true, 0.9f, 3.0f, 1.0f },
        { 2, true, 0.1f, -1.0f, 0.0f }, { 4, true, 0.5f, 1.0f, 0.5f },  { 0, false, 0.5f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        PadUnderTest t (c.index, c.hardwareFace);
        t.pad.zValue = c.startZ;
        t.pad.mouseWheelMove (mouseAt (t.pad, 50.0f, 50.0f), wheel (0.0f, c.deltaY));
        EXPECT_NEAR (t.pad.zValue, c.expectedZ, 1e-5f) << "pad " << c.index << " delta " << c.deltaY;
        EXPECT_EQ (t.calls.size(), c.hardwareFace && c.index <= 3 ? 1u : 0u);
    }
}

TEST (PerformancePad, PressAndReleaseReachTheOwnerAsButtonStates)
{
    // A release that comes before the pressed look was painted (a fast
    // click) must still reach the owner as exactly one press and one release.
    for (const bool paintedDown : { true, false })
    {
        PadUnderTest t (7, true);
        std::vector<juce::Button::ButtonState> seen;
        t.pad.onStateChange = [&] { seen.push_back (t.pad.getState()); };

        t.pad.mouseDown (mouseAt (t.pad, 50.0f, 50.0f));
        EXPECT_FLOAT_EQ (t.pad.lightTarget, 1.0f);
        EXPECT_TRUE (t.pad.isAnimating());
        if (paintedDown)
            render (t.pad); // painted down, as on screen
        t.pad.mouseUp (mouseAt (t.pad, 50.0f, 50.0f));
        EXPECT_FLOAT_EQ (t.pad.lightTarget, 0.0f);
        EXPECT_FALSE (t.pad.latched) << "a click never latches the pad by itself";
        EXPECT_FALSE (t.pad.getTriggeredOnMouseDown());

        ASSERT_EQ (seen.size(), 2u) << paintedDown;
        EXPECT_EQ (seen[0], juce::Button::buttonDown);
        EXPECT_EQ (seen[1], juce::Button::buttonNormal);
    }
}

TEST (PerformancePad, LightRisesFasterThanItFallsAndSettlesAtRest)
{
    PerformancePad pad ("P", 5, true);
    juce::uint32 now = 100000;
    pad.clock = [&now] { return now; };

    // One step of 20 ms: rising closes 40 % of the gap, falling 22 %.
    pad.animateSurface (1.0f);
    now += 20;
    pad.timerCallback();
    EXPECT_NEAR (pad.lightLevel, 0.40f, 1e-5f);

    pad.lightLevel = 1.0f;
    pad.animateSurface (0.0f);
    now += 20;
    pad.timerCallback();
    EXPECT_NEAR (pad.lightLevel, 0.78f, 1e-5f);

    // A long step lands on the target and stops the timer.
    now += 500;
    pad.timerCallback();
    EXPECT_FLOAT_EQ (pad.lightLevel, 0.0f);
    EXPECT_FALSE (pad.isAnimating());

    // Levels are clamped, and latching rests the light at 0.28.
    pad.animateSurface (3.0f);
    EXPECT_FLOAT_EQ (pad.lightTarget, 1.0f);
    pad.setLatched (true);
    EXPECT_FLOAT_EQ (pad.lightTarget, 0.28f);

    // Releasing a latched pad returns it to that resting light.
    pad.setBounds (0, 0, 100, 100);
    pad.setVisible (true);
    pad.mouseDown (mouseAt (pad, 10.0f, 10.0f));
    pad.mouseUp (mouseAt (pad, 10.0f, 10.0f));
    EXPECT_FLOAT_EQ (pad.lightTarget, 0.28f);
}

TEST (PerformancePad, EffectPadsShowTheirStateAndDetailInTheCaption)
{
    PerformancePad effect ("FX 2  REVERB", 1, true);
    EXPECT_EQ (effect.displayText(), "FX 2  REVERB") << "no detail: the caption alone";
    effect.setDetailText ("HALL");
    EXPECT_EQ (effect.displayText(), juce::String (juce::CharPointer_UTF8 ("FX 2  REVERB\nOFF \xe2\x80\xa2 HALL")));
    effect.setStateOn (true);
    EXPECT_TRUE (effect.displayText().contains ("\nON "));

    PerformancePad gesture ("ROLL", 10, true);
    gesture.setDetailText ("X");
    EXPECT_EQ (gesture.displayText(), "ROLL");
}

TEST (PerformancePad, PaintsAtAnySizeAndInEveryState)
{
    for (const auto size : { juce::Point<int> (0, 0), { 3, 2 }, { 24, 24 }, { 240, 180 } })
        for (const bool hardware : { true, false })
            for (const int index : { 0, 9 })
            {
                PerformancePad pad ("A LONG CAPTION THAT HAS TO SHRINK AND WRAP", index, hardware);
                pad.setBounds (0, 0, size.x, size.y);
                pad.setDetailText ("DETAIL");
                pad.setLatched (true);
                pad.setEngaged (true);
                pad.lightLevel = 0.7f;
                pad.setState (juce::Button::buttonDown);
                const auto image = render (pad);
                EXPECT_TRUE (image.isValid());
            }
}

TEST (PerformancePad, LatchedFaceGlowsInItsAccent)
{
    // A mode pad (no display over the face), empty caption: the middle of
    // the face shows the accent stop of the face gradient.
    const auto faceCentre = [] (bool latched) {
        PerformancePad pad ("", 2, false);
        pad.setBounds (0, 0, 120, 120);
        pad.setAccentColour (juce::Colour (0xffff2020));
        pad.latched = latched;
        const auto image = render (pad);
        return pixel (image, 60.0f, 5.0f + 0.52f * 110.0f);
    };
    const auto lit = faceCentre (true), dark = faceCentre (false);
    EXPECT_GT (lit.getRed(), dark.getRed() + 40);
    EXPECT_GT (lit.getRed(), lit.getGreen() + 60);
}

TEST (PerformancePad, EffectLcdIsGreenWhenOnAndRedWhenOff)
{
    const auto lcdColour = [] (bool on) {
        PerformancePad pad ("A", 0, true);
        pad.setBounds (0, 0, 200, 160);
        pad.setStateOn (on);
        const auto image = render (pad);
        // LCD: tw 178, th 138, lcdH 54, lcdW 164 -> (18, 53).
        return pixel (image, 24.0f, 57.0f);
    };
    const auto on = lcdColour (true), off = lcdColour (false);
    EXPECT_GT (on.getGreen(), on.getRed() + 40);
    EXPECT_GT (off.getRed(), off.getGreen() + 40);
}

TEST (PerformancePad, LatchDotTurnsDarkOnBrightAccents)
{
    const auto dot = [] (juce::uint32 accent) {
        PerformancePad pad ("", 6, false);
        pad.setBounds (0, 0, 120, 100);
        pad.setAccentColour (juce::Colour (accent));
        pad.latched = true; // light 0: the face starts at y 5
        const auto image = render (pad);
        return pixel (image, 115.0f - 11.0f, 5.0f + 11.0f);
    };
    EXPECT_LT (dot (0xffffffff).getBrightness(), 0.3f) << "white accent: dark dot";
    EXPECT_GT (dot (0xff203050).getBrightness(), 0.9f) << "dim accent: white dot";
}

TEST (PerformancePad, CrosshairDotFollowsXYOnLitXYPads)
{
    const auto dotPixel = [] (int index) {
        PerformancePad pad ("", index, true);
        pad.setBounds (0, 0, 200, 160);
        pad.latched = true;
        pad.xValue = 0.25f;
        pad.yValue = 0.75f;
        const auto image = render (pad);
        // Area A = (15, 15, 170, 130): the dot at 15 + 0.25 * 170, 145 - 0.75 * 130.
        return pixel (image, 15.0f + 0.25f * 170.0f + 1.5f, 145.0f - 0.75f * 130.0f + 1.5f);
    };
    EXPECT_GT (dotPixel (0).getBrightness(), 0.95f);
    EXPECT_LT (dotPixel (4).getBrightness(), 0.8f) << "pads beyond the first four have no crosshair";
}
} // namespace brimza::test
