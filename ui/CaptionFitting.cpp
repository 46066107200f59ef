#include "ui/CaptionFitting.h"

namespace brimza
{
namespace
{
// Greedy word wrap of one paragraph: a line takes words while it fits when
// squeezed to the smallest horizontal scale. False when a single word alone
// does not fit.
bool wrapParagraph (const juce::String& paragraph, const juce::Font& font, float width, float minScale, juce::StringArray& lines)
{
    juce::StringArray words;
    words.addTokens (paragraph.trim(), " ", {});
    words.removeEmptyStrings();

    bool fits = true;
    juce::String line;
    for (const auto& word : words)
    {
        const auto candidate = line.isEmpty() ? word : line + " " + word;
        if (line.isNotEmpty() && font.getStringWidthFloat (candidate) * minScale > width)
        {
            lines.add (line);
            line = word;
        }
        else
        {
            line = candidate;
        }
        fits = fits && font.getStringWidthFloat (line) * minScale <= width;
    }
    lines.add (line);
    return fits;
}
} // namespace

FittedCaption fitCaption (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, int maxLines,
                          float minHorizontalScale)
{
    FittedCaption result;
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f || text.trim().isEmpty())
    {
        result.complete = text.trim().isEmpty();
        return result;
    }

    juce::StringArray paragraphs;
    paragraphs.addLines (text);
    const int lineLimit = std::max (maxLines, paragraphs.size());

    const float nominal = font.getHeight();
    for (float height = nominal;; height = std::max (height - 0.5f, captionFloorHeight))
    {
        const auto f = font.withHeight (height);
        juce::StringArray lines;
        bool fits = true;
        for (const auto& paragraph : paragraphs)
            fits = wrapParagraph (paragraph, f, area.getWidth(), minHorizontalScale, lines) && fits;
        fits = fits && lines.size() <= lineLimit && (float) lines.size() * height <= area.getHeight() + 0.01f;

        const bool last = height <= captionFloorHeight;
        if (fits || last)
        {
            // At the floor the first lines that have room are drawn, each
            // cut with an ellipsis where it is still too wide.
            const int shown = fits ? lines.size()
                                   : juce::jlimit (1, lines.size(), std::min (lineLimit, (int) (area.getHeight() / height)));
            const float top = area.getY() + std::max (0.0f, (area.getHeight() - (float) shown * height) / 2.0f);
            for (int i = 0; i < shown; ++i)
                result.glyphs.addFittedText (f, lines[i], area.getX(), top + (float) i * height, area.getWidth(), height,
                                             juce::Justification::centred, 1, minHorizontalScale);
            result.fontHeight = height;
            result.complete = fits;
            return result;
        }
    }
}

FittedCaption textButtonCaption (juce::TextButton& button)
{
    // The framework's own geometry for button text (LookAndFeel_V2).
    const auto font = button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
    const int yIndent = std::min (4, button.proportionOfHeight (0.3f));
    const int cornerSize = std::min (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = std::min (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto areaWithIndents = [&button, yIndent] (int left, int right) {
        return juce::Rectangle<float> ((float) left, (float) yIndent, (float) (button.getWidth() - left - right),
                                       (float) (button.getHeight() - 2 * yIndent));
    };
    const float minScale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
    auto caption = fitCaption (button.getButtonText(), font, areaWithIndents (leftIndent, rightIndent), 2, minScale);
    // A tight caption may use the margins the rounded corners leave.
    constexpr int tightIndent = 3;
    if (! caption.complete && (leftIndent > tightIndent || rightIndent > tightIndent))
        caption = fitCaption (button.getButtonText(), font,
                              areaWithIndents (std::min (leftIndent, tightIndent), std::min (rightIndent, tightIndent)), 2,
                              minScale);
    return caption;
}

void FittedCaptionLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    textButtonCaption (button).glyphs.draw (g);
}
} // namespace brimza
