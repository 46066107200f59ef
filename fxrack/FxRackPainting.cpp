#include "fxrack/FxRackView.h"

namespace
{
// A fixed hash of a dot's position: picks its colour and strength.
juce::uint32 dotHash (int x, int y)
{
    auto h = (juce::uint32) x * 73856093u ^ (juce::uint32) y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

juce::ColourGradient verticalGradient (juce::Rectangle<float> r, std::initializer_list<std::pair<double, juce::Colour>> stops)
{
    juce::ColourGradient gradient (stops.begin()->second, 0.0f, r.getY(), (stops.end() - 1)->second, 0.0f, r.getBottom(), false);
    for (auto it = stops.begin() + 1; it + 1 < stops.end(); ++it)
        gradient.addColour (it->first, it->second);
    return gradient;
}
} // namespace

void FxRackView::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto wf = (float) w, hf = (float) h;

    juce::ColourGradient background (juce::Colour (0xff25282a), 0.0f, 0.0f, juce::Colour (0xff030405), wf, hf, false);
    background.addColour (0.22, juce::Colour (0xff121517));
    background.addColour (0.68, juce::Colour (0xff08090a));
    g.setGradientFill (background);
    g.fillAll();

    if (w > 16)
        for (int y = 0; y < h; y += 3)
        {
            g.setColour (juce::Colour (y % 6 == 0 ? 0x05ffffffu : 0x06000000u));
            g.fillRect (8, y, w - 16, 1);
        }

    if (h > 26)
        for (int y = 13; y < h - 13; y += 11)
            for (int x = 13 + (y % 7); x < w - 13; x += 13)
            {
                const auto hash = dotHash (x, y);
                const auto alpha = 0.015f + 0.002f * (float) (hash & 7u);
                g.setColour (((hash >> 3) & 1u) != 0 ? juce::Colour (0xff8da0b4).withAlpha (alpha)
                                                      : juce::Colours::black.withAlpha (alpha));
                g.fillEllipse ((float) x, (float) y, 1.0f, 1.0f);
            }

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.drawRoundedRectangle (7.0f, 11.0f, wf - 14.0f, hf - 14.0f, 20.0f, 6.0f);
    g.setColour (juce::Colour (0xff64758a));
    g.drawRoundedRectangle (7.0f, 7.0f, wf - 14.0f, hf - 14.0f, 20.0f, 2.0f);
    g.setColour (juce::Colour (0x5921a9ff));
    g.drawRoundedRectangle (10.0f, 10.0f, wf - 20.0f, hf - 20.0f, 18.0f, 1.2f);

    for (int b = 0; b < numBuses; ++b)
    {
        const auto plate = rowBounds (b).toFloat();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xad));
        g.fillRoundedRectangle (plate, 6.0f);
        const bool selected = b == selectedBus;
        g.setColour (juce::Colour (selected ? 0x6121a9ffu : 0x6639454fu));
        g.drawRoundedRectangle (plate, 6.0f, selected ? 1.6f : 0.9f);
    }

    g.setColour (juce::Colour (0xff21a9ff));
    titleCaption().glyphs.draw (g);
    g.setColour (juce::Colour (0xff93a7bf));
    helpCaption().glyphs.draw (g);
}

// The title and the help line end before the header's buttons.
brimza::FittedCaption FxRackView::titleCaption() const
{
    const auto area = juce::Rectangle<int> (18, 8, scanButton.getX() - 8 - 18, 28).toFloat();
    auto caption = brimza::fitCaption ("BRIMZAPLUG KORVANE  |  FX RACK  |  10 BUSES / " + juce::String (slotsPerBus) + " INSERTS",
                               juce::Font (18.0f, juce::Font::bold), area, 1, 0.7f);
    leftAlign (caption, area);
    return caption;
}

brimza::FittedCaption FxRackView::helpCaption() const
{
    const auto area = juce::Rectangle<int> (18, 34, scanButton.getX() - 8 - 18, 20).toFloat();
    auto caption = brimza::fitCaption ("Select a bus, then Auto-Pick or load an insert manually. Click loaded inserts to edit.",
                               juce::Font (11.0f), area, 1, 0.7f);
    leftAlign (caption, area);
    return caption;
}

// Fitted captions come centred; the header's texts start at the left.
void FxRackView::leftAlign (brimza::FittedCaption& caption, juce::Rectangle<float> area)
{
    const auto bounds = caption.glyphs.getBoundingBox (0, -1, true);
    caption.glyphs.moveRangeOfGlyphs (0, -1, area.getX() - bounds.getX(), 0.0f);
}

//==============================================================================
void FxRackView::RackHardwareLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                const juce::Colour& backgroundColour,
                                                                bool isMouseOverButton, bool isButtonDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto drop = isButtonDown ? 1.6f : 0.0f;
    const auto textColour = button.findColour (juce::TextButton::textColourOffId);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (-0.6f, 2.2f, w + 1.2f, h + 1.2f, 5.0f);

    const juce::Rectangle<float> body (1.4f, 1.4f + drop, juce::jmax (0.0f, w - 2.8f), juce::jmax (0.0f, h - 2.8f));
    g.setGradientFill (verticalGradient (body, { { 0.0, juce::Colour (0xff525a60) },
                                                 { 0.2, juce::Colour (0xff20272c) },
                                                 { 0.55, backgroundColour.brighter (isMouseOverButton ? 0.16f : 0.03f) },
                                                 { 0.82, juce::Colour (0xff090d10) },
                                                 { 1.0, juce::Colour (0xff080b0e) } }));
    g.fillRoundedRectangle (body, 4.5f);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x94));
    g.fillRoundedRectangle (body.reduced (4.4f), 2.4f);

    const auto outlineAlpha = isButtonDown ? 0xfa : isMouseOverButton ? 0xe0 : 0x9e;
    g.setColour (textColour.withAlpha ((juce::uint8) outlineAlpha));
    g.drawRoundedRectangle (body, 4.5f, isButtonDown ? 2.0f : 1.4f);

    if (w > 10.8f)
    {
        g.setColour (juce::Colour (0x38ffffff));
        g.drawLine (5.4f, 3.4f + drop, w - 5.4f, 3.4f + drop, 1.0f);
    }
}

void FxRackView::RackHardwareLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                            bool isMouseOverButton, bool isButtonDown)
{
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const bool on = button.getToggleState();

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (1.5f, isButtonDown ? 3.5f : 4.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.5f);

    const juce::Rectangle<float> body (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f));
    g.setGradientFill (verticalGradient (body, { { 0.0, juce::Colour (0xff475057) },
                                                 { 0.45, juce::Colour (0xff151c21) },
                                                 { 1.0, juce::Colour (0xff090c0f) } }));
    g.fillRoundedRectangle (body, 4.0f);

    const auto cy = body.getCentreY();
    g.setColour (juce::Colours::black);
    g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ 10.5f, cy }));
    g.setColour (on ? juce::Colour (0xff20ef78) : juce::Colour (0xffffb741).withAlpha (0.24f));
    g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ 10.5f, cy }));
    if (on)
    {
        g.setColour (juce::Colour (0x3820ef78));
        g.drawEllipse (juce::Rectangle<float> (13.0f, 13.0f).withCentre ({ 10.5f, cy }), 2.0f);
    }

    if (on)
        g.setColour (juce::Colour (0xe620ef78));
    else
        g.setColour (juce::Colour (isMouseOverButton ? 0xb8ffb741u : 0x7affb741u));
    g.drawRoundedRectangle (body, 4.0f, on ? 1.8f : 1.0f);

    g.setColour (button.findColour (juce::ToggleButton::textColourId)
                     .withAlpha ((juce::uint8) (button.isEnabled() ? 0xf5 : 0x59)));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (17.0f, 0.0f, juce::jmax (1.0f, w - 19.0f), h),
                juce::Justification::centred, true);
}
