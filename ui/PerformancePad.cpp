#include "ui/PerformancePad.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr juce::uint32 haloBlue = 0xff21a9ff;

// Rectangles in the pad's drawing never have a negative size.
juce::Rectangle<float> box (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

juce::Colour blue (float alpha) { return juce::Colour (haloBlue).withAlpha (alpha); }

// Each channel moved toward white by the same factor, truncated.
juce::Colour towardWhite (juce::Colour c, float keep)
{
    const auto lift = [keep] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

juce::Colour scaled (juce::Colour c, float factor, juce::uint8 alpha)
{
    const auto scale = [factor] (juce::uint8 v) { return (juce::uint8) ((float) v * factor); };
    return juce::Colour (scale (c.getRed()), scale (c.getGreen()), scale (c.getBlue()), alpha);
}

float perceivedBrightness (juce::Colour c)
{
    const auto r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

juce::ColourGradient verticalGradient (juce::Rectangle<float> r, std::initializer_list<std::pair<double, juce::Colour>> stops)
{
    juce::ColourGradient gradient;
    gradient.point1 = { r.getX(), r.getY() };
    gradient.point2 = { r.getX(), r.getBottom() };
    gradient.isRadial = false;
    for (const auto& [position, colour] : stops)
        gradient.addColour (position, colour);
    return gradient;
}

void clipTo (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Path p;
    p.addRectangle (r);
    g.reduceClipRegion (p);
}

juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }
} // namespace

PerformancePad::PerformancePad (const juce::String& caption, int index, bool withHardwareFace)
    : juce::Button (caption), padIndex (index), hardwareFace (withHardwareFace)
{
    setButtonText (caption);
    setWantsKeyboardFocus (false);
}

PerformancePad::~PerformancePad() { stopTimer(); }

//==============================================================================
void PerformancePad::startLight (float target)
{
    lightTarget = target;
    lastTickMs = clock();
    startTimer (lightIntervalMs);
    repaint();
}

// Owners call this on every poll tick: a light already resting at, or
// already moving toward, the level costs nothing.
void PerformancePad::animateSurface (float level)
{
    const float target = juce::jlimit (0.0f, 1.0f, level);
    if (target == lightTarget && (isTimerRunning() || lightLevel == lightTarget))
        return;
    startLight (target);
}

// The setters change nothing, and repaint nothing, when the value is already
// shown.
void PerformancePad::setAccentColour (juce::Colour colour)
{
    if (accentColour == colour)
        return;
    accentColour = colour;
    repaint();
}

void PerformancePad::setEngaged (bool shouldBeEngaged)
{
    if (engaged == shouldBeEngaged)
        return;
    engaged = shouldBeEngaged;
    repaint();
}

void PerformancePad::setStateOn (bool shouldBeOn)
{
    if (stateOn == shouldBeOn)
        return;
    stateOn = shouldBeOn;
    repaint();
}

void PerformancePad::setDetailText (const juce::String& text)
{
    if (detailText == text)
        return;
    detailText = text;
    repaint();
}

void PerformancePad::setLatched (bool shouldBeLatched)
{
    if (latched != shouldBeLatched)
    {
        latched = shouldBeLatched;
        repaint();
    }
    animateSurface (latched ? latchedLight : 0.0f);
}

void PerformancePad::timerCallback()
{
    const auto now = clock();
    const auto dt = (float) (juce::uint32) (now - lastTickMs) / 1000.0f;
    lastTickMs = now;

    // The light comes up quicker than it fades.
    const float rate = lightTarget > lightLevel ? 20.0f : 11.0f;
    lightLevel += (lightTarget - lightLevel) * std::min (dt * rate, 1.0f);

    if (std::abs (lightTarget - lightLevel) < 0.004f)
    {
        lightLevel = lightTarget;
        stopTimer();
    }
    repaint();
}

//==============================================================================
void PerformancePad::fireXY()
{
    if (onXY)
        onXY (xValue, yValue, zValue);
    repaint();
}

void PerformancePad::updateXY (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    xValue = juce::jlimit (0.0f, 1.0f, (e.position.x - 10.0f) / std::max (std::max (w - 20.0f, 0.0f), 1.0f));
    yValue = 1.0f - juce::jlimit (0.0f, 1.0f, (e.position.y - 10.0f) / std::max (std::max (h - 20.0f, 0.0f), 1.0f));
    fireXY();
}

void PerformancePad::updateZ (const juce::MouseEvent& e)
{
    zValue = 1.0f - juce::jlimit (0.0f, 1.0f, e.position.y / std::max ((float) getHeight(), 1.0f));
    fireXY();
}

void PerformancePad::mouseDown (const juce::MouseEvent& e)
{
    startLight (1.0f);

    if (isXYPad())
    {
        editingZ = e.position.x >= (float) (getWidth() - zStripWidth) || e.mods.isShiftDown();
        if (editingZ)
            updateZ (e);
        else
            updateXY (e);
    }

    juce::Button::mouseDown (e);
}

void PerformancePad::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);

    if (isXYPad())
    {
        if (editingZ)
            updateZ (e);
        else
            updateXY (e);
    }
}

void PerformancePad::mouseUp (const juce::MouseEvent& e)
{
    startLight (latched ? latchedLight : 0.0f);

    // A button released before its pressed look was painted flashes itself
    // down again, which its owner would hear as a second press. A pad acts
    // on its state changes only, so the release must end the press once.
    const auto triggersOnDown = getTriggeredOnMouseDown();
    setTriggeredOnMouseDown (true);
    juce::Button::mouseUp (e);
    setTriggeredOnMouseDown (triggersOnDown);

    editingZ = false;
}

void PerformancePad::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Deliberately not passed on to the parent outside XY mode either.
    if (! isXYPad())
        return;

    zValue = juce::jlimit (0.0f, 1.0f, zValue + 0.16f * wheel.deltaY);
    fireXY();
}

//==============================================================================
juce::Rectangle<int> PerformancePad::lcdBounds() const
{
    const int tw = std::max (getWidth() - 22, 0), th = std::max (getHeight() - 22, 0);
    const int lcdW = juce::roundToInt (0.92 * tw);
    int lcdH = juce::jlimit (28, 54, juce::roundToInt (0.34 * getHeight()));
    // The effect pads carry their name and a detail line: their LCD grows
    // into the pad (never past it) until the text has room.
    if (hardwareFace && padIndex <= 3 && detailText.isNotEmpty())
    {
        const auto font = boldFont (juce::jlimit (10.5f, 16.5f, 0.135f * (float) getHeight()));
        while (lcdH < th && ! fitCaption (displayText(), font, { 0.0f, 0.0f, (float) std::max (lcdW - 10, 0), (float) (lcdH - 4) },
                                          4, 0.72f).complete)
            lcdH = std::min (th, lcdH + 4);
    }
    return { 11 + (tw - lcdW) / 2, 11 + (th - lcdH) / 2, lcdW, lcdH };
}

FittedCaption PerformancePad::caption() const
{
    const auto lcd = lcdBounds();
    // Without a display the caption uses the face, inside its rim, so that a
    // two-line caption has room on a short pad.
    const auto area = hardwareFace ? juce::Rectangle<int> (lcd.getX() + 5, lcd.getY() + 2, std::max (lcd.getWidth() - 10, 0),
                                                           lcd.getHeight() < 5 ? 0 : lcd.getHeight() - 4)
                                   : juce::Rectangle<int> (9, 6, std::max (getWidth() - 18, 0), std::max (getHeight() - 12, 0));
    const bool twoParts = padIndex <= 3 && detailText.isNotEmpty();
    return fitCaption (displayText(), boldFont (juce::jlimit (10.5f, 16.5f, 0.135f * (float) getHeight())), area.toFloat(),
                       twoParts ? 4 : 2, 0.72f);
}

juce::String PerformancePad::displayText() const
{
    if (padIndex <= 3 && detailText.isNotEmpty())
        return getButtonText() + "\n" + (stateOn ? "ON" : "OFF") + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")) + detailText;
    return getButtonText();
}

void PerformancePad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const int wi = getWidth(), hi = getHeight();
    const auto w = (float) wi, h = (float) hi;
    const float L = juce::jlimit (0.0f, 1.0f, lightLevel);
    const float d = 4.5f * L;
    const float fw = std::max (w - 10.0f, 0.0f), fh = std::max (h - 10.0f, 0.0f);
    const auto F = box (5.0f, 5.0f + d, fw, fh);
    const bool active = down || latched;
    const bool halo = engaged || highlighted || down || latched;

    // 1. Halo.
    if (halo)
    {
        const float s = active ? 0.014f : (engaged ? 0.01008f : 0.0063f);
        for (int k = 1; k <= 12; ++k)
        {
            const float o = (float) (13 - k) * 0.78f;
            g.setColour (blue (std::min ((float) k * s, 1.0f)));
            g.drawRoundedRectangle (box (5.0f - o, F.getY() - o, fw + 2.0f * o, fh + 2.0f * o), 14.0f,
                                    (float) (13 - k) * 0.34f + 1.1f);
        }
    }

    // 2. Bezel.
    const float b = F.getY() - 1.0f - 0.35f * d;
    g.setColour (juce::Colour (0xf0000000));
    g.fillRoundedRectangle (box (1.5f, b, fw + 7.0f, fh + 7.0f), 14.0f);
    g.setColour (juce::Colour (0x6b76879a));
    g.drawRoundedRectangle (box (2.5f, b, fw + 5.0f, fh + 5.0f), 13.0f, 2.0f);
    g.setColour (juce::Colour (0xff05080d));
    g.fillRoundedRectangle (box (3.8f, b + 2.3f, fw + 2.4f, fh + 2.4f), 11.0f);
    g.setColour (juce::Colours::black.withAlpha (juce::jlimit (0.0f, 1.0f, 0.85f - 0.23f * lightLevel)));
    g.fillRoundedRectangle (box (3.0f, F.getY() + 5.0f - 0.65f * d, fw + 4.0f, fh + 4.0f), 13.0f);
    g.setColour (juce::Colour (0x9e000000));
    g.fillRoundedRectangle (box (4.0f, F.getY() + 3.0f, fw + 2.0f, fh + 2.0f), 12.0f);

    // 3. Face.
    g.setGradientFill (verticalGradient (F, { { 0.0, juce::Colour (0xff3d4857) },
                                              { 0.22, juce::Colour (0xff242f3e) },
                                              { 0.52, accentColour.withAlpha ((juce::uint8) (active ? 0x9e : 0x2e)) },
                                              { 0.78, juce::Colour (0xff111925) },
                                              { 1.0, juce::Colour (0xff0d131c) } }));
    g.fillRoundedRectangle (F, 11.0f);

    // 4. Grain: a fixed dot pattern per pad, from a hash of the position.
    {
        const juce::Graphics::ScopedSaveState saved (g);
        clipTo (g, F);
        const int top = (int) F.getY(), bottom = (int) F.getBottom(), right = (int) F.getRight();
        for (int y = top + 5; y < bottom; y += 7)
            for (int x = 10 + y % 3; x < right; x += 9)
            {
                const auto hash = ((juce::uint32) x * 73856093u) ^ ((juce::uint32) y * 19349663u)
                                  ^ ((juce::uint32) (padIndex + 1) * 83492791u);
                const auto colour = (hash & 1u) != 0 ? juce::Colours::white : juce::Colours::black;
                g.setColour (colour.withAlpha (0.018f + 0.006f * (float) (hash % 4u)));
                g.fillEllipse ((float) x, (float) y, 1.2f, 1.2f);
            }
    }

    // 5. Display with its LED bar.
    if (hardwareFace)
    {
        const auto S = box (9.0f, F.getY() + 4.0f, fw - 8.0f, fh - 8.0f);
        g.setGradientFill (verticalGradient (S, { { 0.0, juce::Colour (0xff1a2430) },
                                                  { 0.18, juce::Colour (0xff0d151e) },
                                                  { 0.66, juce::Colour (0xff000000) },
                                                  { 1.0, juce::Colour (0xff03070b) } }));
        g.fillRoundedRectangle (S, 7.5f);
        g.setColour (accentColour.withAlpha ((juce::uint8) (active ? 0x57 : 0x1f)));
        g.drawRoundedRectangle (box (10.0f, S.getY() + 1.0f, S.getWidth() - 2.0f, S.getHeight() - 2.0f), 6.5f,
                                active ? 2.2f : 1.0f);

        const float B = active ? 0.95f : engaged ? 0.78f : highlighted ? 0.68f : 0.42f;
        const float u = S.getBottom() - 8.0f;
        const float Lb = S.getWidth() - 18.0f;
        for (int k = 0; k <= 5; ++k)
        {
            const auto kf = (float) k;
            g.setColour (accentColour.withAlpha (0.028f * B * (kf + 1.0f)));
            g.fillRoundedRectangle (box (12.6f + 0.9f * kf, u - 3.36f + 0.56f * kf, Lb + 10.8f - 1.8f * kf, 9.12f - 1.12f * kf), 3.0f);
        }
        g.setColour (towardWhite (accentColour, 0.7407407f).withAlpha (B));
        g.fillRoundedRectangle (box (18.0f, u, Lb, 2.4f), 2.0f);
        if (Lb > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.62f * B));
            g.fillRect (box (18.0f, (float) juce::roundToInt (u + 0.6f), Lb, 1.0f));
        }
    }

    // 6. Rim.
    g.setColour (juce::Colour (0xeb000000));
    g.drawRoundedRectangle (box (5.0f, F.getY() + 3.0f, fw, fh), 11.0f, 4.4f);
    g.setColour (juce::Colour (0x5cffffff));
    g.drawRoundedRectangle (box (6.0f, F.getY() - 0.5f, fw - 2.0f, fh - 2.0f), 10.0f, 2.4f);
    g.setColour (juce::Colour (0x29ffffff));
    g.drawLine (14.0f, F.getY() + 3.0f, F.getRight() - 9.0f, F.getY() + 3.0f, 2.0f);
    g.setColour (juce::Colour (0xb2000000));
    g.drawLine (13.0f, F.getBottom() - 2.0f, F.getRight() - 8.0f, F.getBottom() - 2.0f, 3.0f);
    if (halo)
    {
        g.setColour (juce::Colour (haloBlue));
        g.drawRoundedRectangle (F, 11.0f, 2.2f + 1.1f * lightLevel);
    }
    else
    {
        g.setColour (accentColour.withAlpha ((juce::uint8) 0xb8));
        g.drawRoundedRectangle (F, 11.0f, 1.1f);
    }

    // 7. Scan lines.
    if (fw > 8.0f)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        clipTo (g, F);
        g.setColour (juce::Colour (0x03ffffff));
        for (int y = (int) F.getY() + 3; y < (int) F.getBottom(); y += 4)
            g.fillRect (box (9.0f, (float) y, fw - 8.0f, 1.0f));
    }

    // 8. Text colour: dark on a bright accent while the pad is lit.
    const auto captionColour = (perceivedBrightness (accentColour) > 0.75f && active) ? juce::Colour (0xff111827)
                                                                                        : juce::Colours::white;
    auto textColour = captionColour;

    // 9. LCD.
    const int tw = std::max (wi - 22, 0), th = std::max (hi - 22, 0);
    const auto lcdBox = lcdBounds();
    const int lcdW = lcdBox.getWidth(), lcdH = lcdBox.getHeight();
    const int lcdX = lcdBox.getX(), lcdY = lcdBox.getY();
    const auto fx = (float) lcdX, fy = (float) lcdY, fW = (float) lcdW, fH = (float) lcdH;
    const bool effectPad = padIndex <= 3;

    if (hardwareFace)
    {
        const auto T = effectPad ? juce::Colour (stateOn ? 0xff28f078 : 0xffff4058) : accentColour;
        g.setColour (juce::Colour (0xe6000000));
        g.fillRoundedRectangle (box (fx - 4.0f, fy - 2.0f, fW + 8.0f, fH + 8.0f), 6.0f);
        g.setColour (juce::Colour (0xb8607083));
        g.drawRoundedRectangle (box (fx - 3.0f, fy - 4.0f, fW + 6.0f, fH + 6.0f), 6.0f, 1.8f);

        const auto lcd = box (fx, fy, fW, fH);
        g.setGradientFill (verticalGradient (lcd, { { 0.0, effectPad ? scaled (T, 0.54347831f, 0xfa) : juce::Colour (0xfa09202b) },
                                                    { 0.18, T.withAlpha ((juce::uint8) 0x29) },
                                                    { 0.58, juce::Colour (0xff02090d) },
                                                    { 1.0, juce::Colour (0xff010406) } }));
        g.fillRoundedRectangle (lcd, 4.0f);

        if (effectPad)
        {
            g.setColour (T.withAlpha ((juce::uint8) 0x33));
            g.fillRoundedRectangle (box (fx - 3.0f, fy - 3.0f, fW + 6.0f, fH + 6.0f), 5.0f);
        }
        g.setColour (T.withAlpha ((juce::uint8) (effectPad ? 0xfa : halo ? 0xe6 : 0x8c)));
        g.drawRoundedRectangle (box (fx + 1.0f, fy + 1.0f, fW - 2.0f, fH - 2.0f), 3.0f, 1.4f);

        g.setColour (juce::Colour (0x1cffffff));
        g.fillRoundedRectangle (box (fx + 3.0f, fy + 3.0f, fW - 6.0f, 0.27f * fH), 2.0f);

        {
            const juce::Graphics::ScopedSaveState saved (g);
            clipTo (g, box (fx + 2.0f, fy + 2.0f, fW - 4.0f, fH - 4.0f));
            g.setColour (juce::Colour (0x38000000));
            for (int y = lcdY + 3; y < lcdY + lcdH - 2; y += 3)
                g.fillRect (box (fx + 3.0f, (float) y, fW - 6.0f, 1.0f));
        }

        textColour = ! effectPad ? juce::Colour (0xffd9f7ff) : juce::Colour (stateOn ? 0xffbaffd0 : 0xffffc1c8);
    }

    // 10. Caption.
    g.setColour (textColour);
    caption().glyphs.draw (g);

    // 11. Pad number.
    if (hardwareFace && padIndex <= 15)
    {
        g.setColour (captionColour.withAlpha ((juce::uint8) 0x7a));
        g.setFont (boldFont (9.0f));
        g.drawText (juce::String (padIndex + 1).paddedLeft ('0', 2), juce::Rectangle<int> (11, 11, tw, th),
                    juce::Justification::topLeft, false);
    }

    // 12. Latch dot.
    if (latched)
    {
        g.setColour (captionColour);
        g.fillEllipse (F.getRight() - 14.0f, F.getY() + 8.0f, 6.0f, 6.0f);
        g.setColour (juce::Colour (0x9921a9ff));
        g.drawEllipse (F.getRight() - 17.0f, F.getY() + 5.0f, 12.0f, 12.0f, 2.0f);
    }

    // 13. XY crosshair and Z strip.
    if (isXYPad() && (highlighted || down || latched))
    {
        const auto A = box (15.0f, F.getY() + 10.0f, fw - 20.0f, fh - 20.0f);
        const float px = 15.0f + xValue * A.getWidth();
        const float py = A.getBottom() - yValue * A.getHeight();

        g.setColour (juce::Colour (0x66bdefff));
        if (A.getHeight() > 0.0f)
            g.fillRect (box ((float) juce::roundToInt (px), A.getY(), 1.0f, A.getHeight()));
        if (A.getWidth() > 0.0f)
            g.fillRect (box (15.0f, (float) juce::roundToInt (py), A.getWidth(), 1.0f));
        g.setColour (juce::Colours::white);
        g.fillEllipse (px - 4.0f, py - 4.0f, 8.0f, 8.0f);

        const juce::Rectangle<int> labels (15, juce::roundToInt (A.getY()), juce::roundToInt (A.getWidth()), juce::roundToInt (A.getHeight()));
        g.setFont (boldFont (8.0f));
        g.setColour (juce::Colour (0xb89deaff));
        g.drawText ("X PARAM", labels, juce::Justification::bottomRight, false);
        g.drawText ("Y WET", labels, juce::Justification::topLeft, false);

        const float q = std::min (A.getWidth(), 7.0f);
        g.setColour (juce::Colour (0xb8000000));
        g.fillRoundedRectangle (box (A.getRight() - q, A.getY(), q, A.getHeight()), 2.0f);
        const auto amber = juce::Colour (0xffffb52e);
        g.setColour (amber);
        g.fillRoundedRectangle (box (A.getRight() - q, A.getBottom() - zValue * A.getHeight(), q, zValue * A.getHeight()), 2.0f);
        g.drawText ("Z DRAG", labels.withWidth (juce::roundToInt (A.getWidth() - q)), juce::Justification::topRight, false);
    }
}
} // namespace brimza
