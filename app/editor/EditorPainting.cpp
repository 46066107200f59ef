// The hardware backdrop of the Korvane surface, the master fader and the
// hardware text buttons.
#include "app/editor/PluginEditor.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
void paintScrew (juce::Graphics& g, float cx, float cy)
{
    const auto circle = [cx, cy] (float diameter) {
        return juce::Rectangle<float> (diameter, diameter).withCentre ({ cx, cy });
    };
    g.setColour (juce::Colour (0xd9000000));
    g.fillEllipse (circle (18.0f));
    g.setColour (juce::Colour (0xb88f969c));
    g.drawEllipse (circle (14.0f), 1.4f);
    g.setColour (juce::Colour (0xff0a0c0e));
    g.fillEllipse (circle (8.0f));
    g.setColour (juce::Colour (0x73b7c0c6));
    g.drawLine (cx - 3.0f, cy, cx + 3.0f, cy, 1.2f);
}
} // namespace

// The backdrop is thousands of small shapes that only change with the
// window's size, and it is drawn again under every child that repaints: it
// is painted once into an image and the image is what the editor draws.
void Editor::paint (juce::Graphics& g)
{
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int imageW = juce::roundToInt ((float) getWidth() * scale), imageH = juce::roundToInt ((float) getHeight() * scale);
    if (imageW <= 0 || imageH <= 0)
        return;

    if (backdropImage.getWidth() != imageW || backdropImage.getHeight() != imageH
        || backdropLogo != logoImage.getPixelData())
    {
        backdropLogo = logoImage.getPixelData();
        backdropImage = juce::Image (juce::Image::RGB, imageW, imageH, false);
        juce::Graphics imageGraphics (backdropImage);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBackdrop (imageGraphics);
    }

    if (scale == 1.0f)
        g.drawImageAt (backdropImage, 0, 0);
    else
        g.drawImageTransformed (backdropImage, juce::AffineTransform::scale (1.0f / scale));
}

void Editor::paintBackdrop (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const float w = (float) W, h = (float) H;

    juce::ColourGradient backdrop (juce::Colour (0xff25282a), 0.0f, 0.0f, juce::Colour (0xff030405), w, h, false);
    backdrop.addColour (0.22, juce::Colour (0xff121517));
    backdrop.addColour (0.68, juce::Colour (0xff08090a));
    g.setGradientFill (backdrop);
    g.fillAll();

    // Scan lines.
    if (W - 16 > 0)
        for (int y = 0; y < H; y += 3)
        {
            g.setColour (juce::Colour (y % 6 == 0 ? 0x05ffffffu : 0x06000000u));
            g.fillRect (8, y, W - 16, 1);
        }

    // Speckle from a fixed hash, so it never shimmers between repaints.
    if (H > 26)
        for (int y = 13; y < H - 13; y += 11)
            for (int x = 13 + (y % 7); x < W - 13; x += 13)
            {
                const juce::uint32 hash = ((juce::uint32) x * 0x9e3779b1u) ^ ((juce::uint32) y * 0x85ebca77u);
                const auto rgb = (hash & 1u) != 0 ? juce::Colour (0xff8da0b4) : juce::Colours::black;
                g.setColour (rgb.withAlpha (0.018f + 0.002f * (float) (hash & 7u)));
                g.fillEllipse ((float) x, (float) y, 1.0f + (float) (hash & 1u), 1.0f);
            }

    // Bezel.
    const float bw = (float) juce::jmax (W - 14, 0), bh = (float) juce::jmax (H - 14, 0);
    const auto outline = [&g] (juce::uint32 argb, float x, float y, float width, float height, float corner,
                               float thickness) {
        g.setColour (juce::Colour (argb));
        g.drawRoundedRectangle (x, y, width, height, corner, thickness);
    };
    outline (0xeb000000, 7.0f, 11.0f, bw, bh, 24.0f, 7.0f);
    outline (0xff020408, 7.0f, 9.0f, bw, bh, 23.0f, 4.0f);
    outline (0xff64758a, 7.0f, 7.0f, bw, bh, 23.0f, 2.2f);
    outline (0x2effffff, 9.0f, 8.0f, juce::jmax (0.0f, bw - 4.0f), juce::jmax (0.0f, bh - 4.0f), 21.0f, 1.5f);
    outline (0x6121a9ff, 10.0f, 10.0f, juce::jmax (0.0f, bw - 6.0f), juce::jmax (0.0f, bh - 6.0f), 20.0f, 1.2f);

    for (const auto& [x, y] : { std::pair { 30.0f, 30.0f }, { w - 30.0f, 30.0f }, { 30.0f, h - 30.0f },
                                { w - 30.0f, h - 30.0f }, { w / 2.0f, 22.0f }, { w / 2.0f, h - 22.0f } })
        paintScrew (g, x, y);

    const int logoSize = isStandalone ? 90 : 70;
    if (logoImage.isValid())
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (logoImage, 20, 8, 2 * logoSize, logoSize, 0, 0, logoImage.getWidth(), logoImage.getHeight());
    }

    g.setColour (juce::Colour (0xff93a7bf));
    g.setFont (footerFont());
    g.drawText (footerText, footerArea(), juce::Justification::centredRight, true);
}

juce::Font Editor::footerFont() { return juce::Font (10.0f, juce::Font::bold); }

// Right-aligned to end where the buttons' right-hand group ends, as wide as
// its text, just under the second button row.
juce::Rectangle<int> Editor::footerArea() const
{
    const int width = (int) std::ceil (footerFont().getStringWidthFloat (footerText)) + 2;
    return { getWidth() - 46 - width, footerTop, width, 20 };
}

//==============================================================================
juce::Font Editor::MixerFaderLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();
    const auto room = (float) (label.getWidth() - label.getBorderSize().getLeftAndRight());
    const float squeeze = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    while (font.getHeight() > brimza::captionFloorHeight && font.getStringWidthFloat (label.getText()) * squeeze > room)
        font = font.withHeight (juce::jmax (brimza::captionFloorHeight, font.getHeight() - 0.5f));
    return font;
}

void Editor::MixerFaderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float, float, juce::Slider::SliderStyle style,
                                                      juce::Slider&)
{
    const juce::Colour accent (0xff21a9ff);
    const bool horizontal = width > height || style == juce::Slider::LinearHorizontal
                            || style == juce::Slider::LinearBar;
    const std::array<juce::uint8, 5> glowAlphas { 0x09, 0x12, 0x1b, 0x24, 0x2d };
    const std::array<float, 5> glowGrowth { 2.75f, 2.2f, 1.65f, 1.1f, 0.55f };
    const std::array<juce::uint8, 9> haloAlphas { 0x0c, 0x12, 0x17, 0x1d, 0x22, 0x28, 0x2e, 0x33, 0x39 };

    if (! horizontal)
    {
        const float cx = (float) x + (float) width / 2.0f;
        const float top = (float) y + 9.0f, length = (float) height - 18.0f, bottom = top + length;

        const juce::Rectangle<float> track (cx - 8.0f, top, 16.0f, length);
        g.setColour (juce::Colour (0xc7000000));
        g.fillRoundedRectangle (track, 7.0f);
        g.setColour (juce::Colour (0xb2dce8f5));
        g.drawRoundedRectangle (track, 7.0f, 1.5f);

        const float fill = bottom - sliderPos;
        const float glowHeight = juce::jmax (0.0f, fill);
        for (size_t i = 0; i < glowAlphas.size(); ++i)
        {
            const float d = glowGrowth[i];
            g.setColour (accent.withAlpha (glowAlphas[i]));
            g.fillRoundedRectangle (cx - 5.0f - d, sliderPos, 10.0f + 2.0f * d, glowHeight, 6.0f);
        }
        g.setColour (accent);
        g.fillRoundedRectangle (cx - 5.0f, sliderPos, 10.0f, glowHeight, 5.0f);

        g.setColour (juce::Colour (0xff71849a));
        for (int i = 0; i <= 10; ++i)
        {
            const float tickY = (float) juce::roundToInt (top + length * (float) i / 10.0f);
            const float tickLength = i % 5 == 0 ? 12.0f : 8.0f;
            g.fillRect (cx - 17.0f, tickY, tickLength, 1.0f);
            g.fillRect (cx + 17.0f - tickLength, tickY, tickLength, 1.0f);
        }

        const juce::Rectangle<float> thumb (cx - 19.0f, sliderPos - 9.0f, 38.0f, 18.0f);
        for (int k = 0; k < 9; ++k)
        {
            g.setColour (accent.withAlpha (haloAlphas[(size_t) k]));
            const float hw = 51.5f - 1.5f * (float) k, hh = 31.5f - 1.5f * (float) k;
            g.drawRoundedRectangle (juce::Rectangle<float> (hw, hh).withCentre (thumb.getCentre()), 6.0f,
                                    1.12f + 0.12f * (float) k);
        }
        juce::ColourGradient body (juce::Colour (0xfff2f7fc), 0.0f, thumb.getY(), juce::Colour (0xff8795a5), 0.0f,
                                   thumb.getY() + 18.0f, false);
        body.addColour (0.42, juce::Colour (0xffc9d4df));
        g.setGradientFill (body);
        g.fillRoundedRectangle (thumb, 4.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (thumb, 5.0f, 3.0f);
        g.setColour (juce::Colour (0xff111923));
        g.fillRoundedRectangle (thumb.getX() + 8.0f, thumb.getY() + 7.5f, 22.0f, 3.0f, 1.5f);
        g.setColour (juce::Colour (0xffbde9ff));
        g.fillRect (thumb.getX() + 5.0f, (float) juce::roundToInt (thumb.getY() + 9.0f), 28.0f, 1.0f);
        return;
    }

    const float cy = (float) y + (float) height / 2.0f;
    const float left = (float) x + 9.0f, length = juce::jmax ((float) width - 18.0f, 1.0f), right = left + length;

    const juce::Rectangle<float> track (left, cy - 8.0f, length, 16.0f);
    g.setColour (juce::Colour (0xc7000000));
    g.fillRoundedRectangle (track, 7.0f);
    g.setColour (juce::Colour (0xb2dce8f5));
    g.drawRoundedRectangle (track, 7.0f, 1.5f);

    const float fill = juce::jmax (0.0f, juce::jlimit (left, right, sliderPos) - left);
    for (size_t i = 0; i < glowAlphas.size(); ++i)
    {
        const float d = glowGrowth[i];
        g.setColour (accent.withAlpha (glowAlphas[i]));
        g.fillRoundedRectangle (left, cy - 8.0f - d, fill, 16.0f + 2.0f * d, 6.0f);
    }
    g.setColour (accent);
    g.fillRoundedRectangle (left, cy - 8.0f, fill, 16.0f, 5.0f);

    g.setColour (juce::Colour (0xff71849a));
    for (int i = 0; i <= 10; ++i)
    {
        const float tickX = (float) juce::roundToInt (left + length * (float) i / 10.0f);
        const float tickLength = i % 5 == 0 ? 12.0f : 8.0f;
        g.fillRect (tickX, cy - 17.0f, 1.0f, tickLength);
        g.fillRect (tickX, cy + 17.0f - tickLength, 1.0f, tickLength);
    }

    const juce::Rectangle<float> thumb (sliderPos - 9.0f, cy - 19.0f, 18.0f, 38.0f);
    for (int k = 0; k < 9; ++k)
    {
        g.setColour (accent.withAlpha (haloAlphas[(size_t) k]));
        const float hw = 31.5f - 1.5f * (float) k, hh = 51.5f - 1.5f * (float) k;
        g.drawRoundedRectangle (juce::Rectangle<float> (hw, hh).withCentre (thumb.getCentre()), 6.0f,
                                1.12f + 0.12f * (float) k);
    }
    juce::ColourGradient body (juce::Colour (0xfff2f7fc), thumb.getX(), 0.0f, juce::Colour (0xff8795a5),
                               thumb.getX() + 18.0f, 0.0f, false);
    body.addColour (0.42, juce::Colour (0xffc9d4df));
    g.setGradientFill (body);
    g.fillRoundedRectangle (thumb, 4.0f);
    g.setColour (accent);
    g.drawRoundedRectangle (thumb, 5.0f, 3.0f);
    g.setColour (juce::Colour (0xff111923));
    g.fillRoundedRectangle (thumb.getX() + 7.5f, thumb.getY() + 8.0f, 3.0f, 22.0f, 1.5f);
    g.setColour (juce::Colour (0xffbde9ff));
    g.fillRect ((float) juce::roundToInt (thumb.getX() + 9.0f), thumb.getY() + 5.0f, 1.0f, 28.0f);
}

void Editor::HardwareButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                              const juce::Colour& base, bool highlighted, bool down)
{
    const float press = down ? 1.8f : 0.0f;
    const float w = juce::jmax (0.0f, (float) button.getWidth() - 3.2f);
    const float h = juce::jmax (0.0f, (float) button.getHeight() - 3.2f);
    const juce::Rectangle<float> face (1.6f, 1.6f + press, w, h);
    const auto ring = button.findColour (juce::TextButton::textColourOffId);

    g.setColour (juce::Colour (0xe0000000));
    g.fillRoundedRectangle (-0.8f, 2.4f, w + 4.8f, h + 4.8f, 5.0f);

    g.setColour (juce::Colour (0x6ba8b1b7));
    g.drawRoundedRectangle (0.6f, face.getY() - 2.0f, w + 2.0f, h + 2.0f, 5.0f, 1.2f);

    juce::ColourGradient shading (juce::Colour (0xff4c5459), 0.0f, face.getY(), juce::Colour (0xff0a0c0e), 0.0f,
                                  face.getBottom(), false);
    shading.addColour (0.22, juce::Colour (0xff1c2328));
    shading.addColour (0.5, base.brighter (highlighted ? 0.18f : 0.04f));
    shading.addColour (0.8, juce::Colour (0xff0b1013));
    g.setGradientFill (shading);
    g.fillRoundedRectangle (face, 4.5f);

    g.setColour (juce::Colour (0xb8000000));
    g.fillRoundedRectangle (4.6f, face.getY() + 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f), 2.5f);

    const juce::uint8 ringAlpha = down ? 0xfa : (highlighted ? 0xd9 : 0x99);
    g.setColour (ring.withAlpha (ringAlpha));
    g.drawRoundedRectangle (face, 4.5f, down ? 1.8f : 1.15f);

    g.setColour (juce::Colour (0x42ffffff));
    g.drawLine (5.6f, face.getY() + 2.1f, w - 2.4f, face.getY() + 2.1f, 1.0f);
}
