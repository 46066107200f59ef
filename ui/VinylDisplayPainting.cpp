// The turntable's drawing: plate, platter and record, the label, the
// tonearm, the start/stop button, the pitch section and the decorative
// hardware. Everything is read from the deck at paint time.
#include "ui/VinylDisplay.h"

#include "ui/DeckReadouts.h"
#include "ui/VinylLogo.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr juce::uint32 blue = 0xff21a9ff;

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

// Decoded once, on first use, and kept for the life of the program.
const juce::Image& logoImage()
{
    static const juce::Image logo = juce::ImageFileFormat::loadFrom (vinylLogoPngData(), vinylLogoPngSize());
    return logo;
}

void fillAndStroke (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, juce::Colour stroke, float thickness)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (stroke);
    g.drawRoundedRectangle (r, corner, thickness);
}
} // namespace

void VinylDisplay::paint (juce::Graphics& g)
{
    const auto geo = geometry();

    juce::ColourGradient plate (juce::Colour (0xffaab1b7), 3.0f, 3.0f, juce::Colour (0xff30373e), geo.W + 3.0f, geo.H + 3.0f, true);
    plate.addColour (0.45, juce::Colour (0xff68727a));
    g.setGradientFill (plate);
    g.fillRoundedRectangle (3.0f, 3.0f, geo.W, geo.H, 7.0f);
    g.setColour (juce::Colour (0xd1000000));
    g.drawRoundedRectangle (3.0f, 3.0f, geo.W, geo.H, 7.0f, 2.2f);
    g.setColour (juce::Colour (0xff15191d));
    g.fillRoundedRectangle (9.0f, 9.0f, std::max (geo.W - 12.0f, 0.0f), std::max (geo.H - 12.0f, 0.0f), 5.0f);

    paintPlatter (g, geo);
    paintLabel (g, geo);
    paintTonearm (g, geo);
    paintControls (g, geo);
    paintPitchSection (g, geo);
}

void VinylDisplay::paintPlatter (juce::Graphics& g, const Geometry& geo) const
{
    const float Q = std::max (geo.Q, 0.0f);
    const auto platter = juce::Rectangle<float> (geo.px - 5.0f, geo.py - 5.0f, Q + 10.0f, Q + 10.0f);
    g.setColour (juce::Colour (0xff9da7af));
    g.fillEllipse (platter);
    g.setColour (juce::Colours::black);
    g.drawEllipse (platter, 2.0f);

    static constexpr juce::uint8 haloAlpha[] { 0x06, 0x0d, 0x13, 0x1a, 0x20, 0x26, 0x2d };
    static constexpr float haloStroke[] { 3.45f, 3.1f, 2.75f, 2.4f, 2.05f, 1.7f, 1.35f };
    for (int i = 0; i < 7; ++i)
    {
        const float k = (float) (7 - i);
        g.setColour (juce::Colour (blue).withAlpha (haloAlpha[i]));
        g.drawEllipse (platter.expanded (k), haloStroke[i]);
    }

    const auto record = juce::Rectangle<float> (geo.px, geo.py, Q, Q);
    juce::ColourGradient vinyl (juce::Colour (0x804778d1), record.getX(), record.getY(),
                                juce::Colour (0x800b1d58), record.getRight(), record.getBottom(), true);
    vinyl.addColour (0.42, juce::Colour (0x80183b91));
    g.setGradientFill (vinyl);
    g.fillEllipse (record);

    g.setColour (juce::Colour (0x14ffffff));
    for (int i = 0; i < 8; ++i)
    {
        const float inset = 4.0f + 3.0f * (float) i;
        if (Q - 2.0f * inset > 0.0f)
            g.drawEllipse (record.reduced (inset), 0.65f);
    }

    g.setColour (juce::Colour (0xa8ffffff));
    const float radius = 0.485f * Q;
    for (int i = 0; i < 48; ++i)
    {
        const float a = juce::MathConstants<float>::twoPi * (float) i / 48.0f;
        g.fillEllipse (geo.cx + radius * std::cos (a) - 0.9f, geo.cy + radius * std::sin (a) - 0.9f, 1.8f, 1.8f);
    }
}

void VinylDisplay::paintLabel (juce::Graphics& g, const Geometry& geo) const
{
    juce::Image cover;
    {
        const juce::ScopedLock sl (deck.lock);
        cover = deck.artwork;
    }

    const float L = 0.62f * std::max (geo.Q, 0.0f);
    if (L > 0.0f)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (platterAngle, geo.cx, geo.cy));
        juce::Path circle;
        circle.addEllipse (geo.cx - L / 2.0f, geo.cy - L / 2.0f, L, L);
        g.reduceClipRegion (circle);

        // Images are drawn with the current colour's opacity.
        g.setOpacity (1.0f);
        if (cover.isValid())
        {
            const float scale = std::max (L / (float) cover.getWidth(), L / (float) cover.getHeight());
            g.drawImageTransformed (cover, juce::AffineTransform::scale (scale).translated (geo.cx - (float) cover.getWidth() * scale / 2.0f,
                                                                                            geo.cy - (float) cover.getHeight() * scale / 2.0f));
        }
        else
        {
            g.setColour (juce::Colour (0xff07111c));
            g.fillPath (circle);
            g.setOpacity (1.0f);
            const auto& logo = logoImage();
            if (logo.isValid())
            {
                const float scale = std::min (0.84f * L / (float) logo.getWidth(), 0.56f * L / (float) logo.getHeight());
                g.drawImageTransformed (logo, juce::AffineTransform::scale (scale).translated (geo.cx - (float) logo.getWidth() * scale / 2.0f,
                                                                                               geo.cy - (float) logo.getHeight() * scale / 2.0f));
            }
        }
    }

    g.setColour (juce::Colour (0xffdce8f5));
    g.fillEllipse (geo.cx - 3.0f, geo.cy - 3.0f, 6.0f, 6.0f);
}

void VinylDisplay::paintTonearm (juce::Graphics& g, const Geometry& geo) const
{
    const float Q = geo.Q;
    const double length = songLengthSeconds (deck);
    const float m = length > 0.0 ? (float) juce::jlimit (0.0, 1.0, displayedPosition() / length) : 0.0f;
    const float theta = 0.34f + 0.14f * m + 0.035f * glow * std::sin (armPhase);
    const float r = Q * (0.43f - 0.21f * m);

    const auto T = songLoaded (deck) ? juce::Point<float> (geo.cx + r * std::cos (theta), geo.cy + r * std::sin (theta))
                                     : juce::Point<float> (geo.px + Q + 7.0f, geo.py + 28.0f);
    const juce::Point<float> P0 (geo.px + Q + 19.0f, geo.py + 24.0f);

    g.setColour (juce::Colour (0xcc000000));
    g.fillEllipse (P0.x - 1.0f, geo.py, 18.0f, 14.0f);
    g.setColour (juce::Colour (0xff9aa5ae));
    g.drawEllipse (P0.x - 1.0f, geo.py, 18.0f, 14.0f, 2.0f);

    const float mid = P0.y + 0.58f * (T.y - P0.y);
    juce::Path arm;
    arm.startNewSubPath (P0);
    arm.cubicTo (P0.x - 10.0f, P0.y + 24.0f, P0.x - 1.0f, mid + 7.0f, T.x, T.y);
    g.setColour (juce::Colour (0xb2000000));
    g.strokePath (arm, juce::PathStrokeType (7.0f));
    g.setColour (juce::Colour (0xffb8c5d3));
    g.strokePath (arm, juce::PathStrokeType (3.6f));

    g.setColour (juce::Colour (0xff252b31));
    g.fillEllipse (P0.x - 11.0f, P0.y - 11.0f, 22.0f, 22.0f);
    g.setColour (juce::Colour (0xffc7ced4));
    g.drawEllipse (P0.x - 11.0f, P0.y - 11.0f, 22.0f, 22.0f, 2.0f);
    g.setColour (juce::Colour (0xffeaf5ff));
    g.fillEllipse (P0.x - 6.0f, P0.y - 6.0f, 12.0f, 12.0f);
    fillAndStroke (g, { P0.x + 3.0f, P0.y + 22.0f, 12.0f, 5.0f }, 2.0f, juce::Colour (0xff1e252c), juce::Colour (0xffb3bec8), 1.0f);

    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::rotation (std::atan2 (T.y - mid, T.x - (P0.x - 12.0f)), T.x, T.y));
        g.setColour (juce::Colour (0xbf000000));
        g.fillRoundedRectangle (T.x - 18.0f, T.y - 5.0f, 18.0f, 10.0f, 2.0f);
        g.setColour (juce::Colour (0xffd9e0e6));
        g.fillRoundedRectangle (T.x - 17.0f, T.y - 4.0f, 15.0f, 8.0f, 1.5f);
        g.setColour (juce::Colour (0xff252b31));
        g.fillRoundedRectangle (T.x - 7.0f, T.y - 3.0f, 7.0f, 6.0f, 1.0f);
    }

    g.setColour (juce::Colour (glow > 0.05f ? blue : 0xfff05060));
    g.drawLine (T.x, T.y - 1.0f, T.x, T.y + 4.0f, 1.2f);
    g.fillEllipse (T.x - 2.5f, T.y + 2.0f, 5.0f, 4.0f);
}

// Two lines where one does not fit the button.
FittedCaption VinylDisplay::startStopCaption (const Geometry& geo) const
{
    const auto button = juce::Rectangle<float> (12.0f, geo.H - 4.0f - geo.bh, geo.bw, geo.bh);
    return fitCaption (songAudiblyPlaying (deck) ? "BRAKE / STOP" : "START / PLAY", bold (8.0f), button.reduced (3.0f, 1.0f), 2, 0.8f);
}

void VinylDisplay::paintControls (juce::Graphics& g, const Geometry& geo) const
{
    const float W = geo.W, H = geo.H;
    const bool running = songAudiblyPlaying (deck);

    g.setColour (juce::Colour (0xffff4058));
    g.fillEllipse (W - 17.0f, H - 15.0f, 7.0f, 7.0f);

    // Start/stop button.
    const auto button = juce::Rectangle<float> (12.0f, H - 4.0f - geo.bh, geo.bw, geo.bh);
    const auto glowColour = juce::Colour (running ? 0xffff4d61 : 0xff4fc6ff);
    static constexpr float grow[] { 4.2f, 2.8f, 1.4f };
    static constexpr juce::uint8 growAlpha[] { 0x1f, 0x14, 0x0a };
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (glowColour.withAlpha (growAlpha[i]));
        g.fillRoundedRectangle (button.expanded (grow[i]), 4.0f);
    }
    const auto ink = juce::Colour (running ? 0xffff7181 : 0xffb9eaff);
    fillAndStroke (g, button, 4.0f, juce::Colour (running ? 0xff4a2028 : 0xff1b3f50), ink, 1.5f);
    startStopCaption (geo).glyphs.draw (g);

    // Power switch, beside the button (a wide button would cover it).
    const float sx = std::max (54.0f, button.getRight() + 8.0f);
    fillAndStroke (g, { sx, H - 21.0f, 20.0f, 16.0f }, 2.0f, juce::Colour (0xff20262c), juce::Colour (0xffd8e3eb), 1.0f);
    const float gw = running ? 4.0f : 1.0f;
    g.setColour (juce::Colour (running ? 0x5755c8ff : 0x1a55c8ff));
    g.fillEllipse (sx + 4.0f - gw, H - 18.0f - gw, 12.0f + 2.0f * gw, 10.0f + 2.0f * gw);
    g.setColour (juce::Colour (running ? 0xffd8f7ff : 0xff4d6573));
    g.fillEllipse (sx + 4.0f, H - 18.0f, 12.0f, 10.0f);

    // Knob.
    g.setColour (juce::Colour (0xff20262b));
    g.fillEllipse (11.0f, 12.0f, 18.0f, 18.0f);
    g.setColour (juce::Colour (0xffc9d0d5));
    g.drawEllipse (11.0f, 12.0f, 18.0f, 18.0f, 1.5f);
    g.drawLine (20.0f, 21.0f, 25.0f, 16.0f, 1.8f);

    // Speed plate.
    const auto plate = juce::Rectangle<float> (sx + 24.0f, H - 20.0f, 37.0f, 14.0f);
    fillAndStroke (g, plate, 2.0f, juce::Colour (0xff22292f), juce::Colour (0xffd7dee3), 1.0f);
    g.setFont (bold (5.8f));
    g.drawText ("33   45", plate, juce::Justification::centred, false);
}

void VinylDisplay::paintPitchSection (juce::Graphics& g, const Geometry& geo) const
{
    const float fx = geo.fx, FL = geo.FL;

    g.setColour (juce::Colour (0xbf000000));
    g.fillRoundedRectangle (fx, faderTop, 7.0f, FL, 2.0f);
    g.setColour (juce::Colour (0xb8d7dee3));
    for (int k = 0; k <= 8; ++k)
        g.fillRect (fx - 5.0f, (float) juce::roundToInt (faderTop + (float) k * FL / 8.0f), 4.0f, 1.0f);

    // The cap sits where the pitch is: mid travel at 0 %.
    const float pitch = juce::jlimit (-maxPitchPercent, maxPitchPercent, deck.pitchPercent.load());
    const float capCentre = faderTop + FL * (maxPitchPercent - pitch) / (2.0f * maxPitchPercent);
    const auto cap = juce::Rectangle<float> (fx - 5.5f, capCentre - 4.0f, 18.0f, 8.0f);
    static constexpr juce::uint8 capGlow[] { 0x2e, 0x22, 0x17, 0x0b };
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (juce::Colour (blue).withAlpha (capGlow[i]));
        g.fillRoundedRectangle (cap.expanded ((float) (4 - i)), (float) (7 - i));
    }
    juce::ColourGradient capFill (juce::Colour (0xffe2f4ff), cap.getX(), cap.getY(), juce::Colour (0xff526573), cap.getX(), cap.getBottom(), false);
    capFill.addColour (0.38, juce::Colour (0xff83d8ff));
    g.setGradientFill (capFill);
    g.fillRoundedRectangle (cap, 2.5f);
    g.setColour (juce::Colour (blue));
    g.drawRoundedRectangle (cap, 2.5f, 1.2f);

    g.setFont (bold (5.5f));
    g.setColour (juce::Colour (0xffdce8f5));
    g.drawText ("PITCH LOCK", juce::Rectangle<float> (fx - 13.0f, 58.0f, 36.0f, 9.0f), juce::Justification::centred, false);

    const auto reset = juce::Rectangle<float> (fx - 29.0f, geo.by2, 21.0f, 12.0f);
    fillAndStroke (g, reset, 2.0f, juce::Colour (0xff151d25), juce::Colour (0xc721a9ff), 0.9f);
    g.setColour (juce::Colour (0xffc5edff));
    g.drawText ("RESET", reset, juce::Justification::centred, false);

    const auto lock = juce::Rectangle<float> (fx - 6.0f, geo.by2, 25.0f, 12.0f);
    g.setColour (juce::Colour (pitchLocked ? 0xff35f2a1 : 0xc721a9ff));
    g.fillRoundedRectangle (lock, 2.0f);
    g.setColour (juce::Colours::black);
    g.drawText (pitchLocked ? "UNLOCK" : "LOCK", lock, juce::Justification::centred, false);
}
} // namespace brimza
