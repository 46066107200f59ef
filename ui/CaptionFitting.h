#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza
{
// Captions that fit their box. The framework's fitted text squeezes a line,
// then wraps it, then cuts it with an ellipsis, and lets text with its own
// line breaks run out of the box; a caption here first squeezes, then wraps
// (at most maxLines lines), then steps its font down to a readable floor,
// and only then cuts. The glyphs come back positioned, so painting and the
// layout checks see the same thing.
struct FittedCaption
{
    juce::GlyphArrangement glyphs;
    float fontHeight = 0.0f;
    // Every character is shown, within the box, at the floor or above.
    bool complete = false;
};

constexpr float captionFloorHeight = 8.0f;

FittedCaption fitCaption (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, int maxLines,
                          float minHorizontalScale);

// A text button's caption where the framework's button look puts it: the
// button's font, indents and two lines.
FittedCaption textButtonCaption (juce::TextButton& button);

// The framework's V4 look with captions that fit.
class FittedCaptionLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};
} // namespace brimza
