// The deck panel's hardware look: the slab with its rim, scan lines and song
// information line, the green LCD sample buttons and the raised buttons whose
// rims glow in their text colour.
#include "ui/DeckPanel.h"

#include "ui/DeckReadouts.h"

namespace brimza
{
namespace
{
float clampedSize (float size) { return std::max (size, 0.0f); }
} // namespace

void DeckPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::ColourGradient body (juce::Colour (0xff394654), 0.0f, 0.0f, juce::Colour (0xff080d13), 0.0f, h, false);
    body.addColour (0.2, juce::Colour (0xff17212c));
    g.setGradientFill (body);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    g.setColour (juce::Colour (0xe0000000)); // drop shadow
    g.drawRoundedRectangle (3.0f, 5.0f, clampedSize (w - 6.0f), clampedSize (h - 6.0f), 10.0f, 3.0f);
    g.setColour (juce::Colour (0x599ba5ad)); // inner bevel
    g.drawRoundedRectangle (2.0f, 1.0f, clampedSize (w - 4.0f), clampedSize (h - 4.0f), 10.0f, 1.2f);
    g.setColour (juce::Colour (0x8c21a9ff)); // rim
    g.drawRoundedRectangle (0.5f, 0.5f, clampedSize (w - 1.0f), clampedSize (h - 1.0f), 12.0f, 1.2f);

    if (w > 12.0f)
    {
        g.setColour (juce::Colour (0x06ffffff));
        for (float y = 3.0f; y < h; y += 3.0f)
            g.fillRect (6.0f, y, w - 12.0f, 1.0f);
    }

    g.setColour (juce::Colour (0xff9fb2c8));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (informationText(), informationArea(), juce::Justification::centredLeft, true);
}

// In the second row: from x 145 while the setup row is closed, else after
// its last button; up to the stems or ADVANCED, whichever comes first.
juce::Rectangle<float> DeckPanel::informationArea() const
{
    const auto row = advancedButton.getBounds();
    int left = 145, right = row.getX() - 8;
    if (advancedOpen)
        left = loadSetButton.getRight() + 8;
    for (const auto& stem : stemButtons)
        if (stem.isVisible() && ! stem.getBounds().isEmpty())
            right = std::min (right, stem.getX() - 8);
    return { (float) left, (float) row.getY(), clampedSize ((float) (right - left)), (float) row.getHeight() };
}

juce::String DeckPanel::informationText() const
{
    // A song on its way in, or one that did not open, is what the performer
    // needs to know first.
    const auto progress = deck.getLoadProgress();
    const auto stageText = [&progress]() -> juce::String {
        if (progress.stage == StandaloneDeck::LoadProgress::Stage::decoding)
            return "DECODING " + juce::String (juce::roundToInt (100.0f * progress.fraction)) + "%";
        if (progress.stage == StandaloneDeck::LoadProgress::Stage::analysing)
            return "ANALYSING";
        return {};
    };
    if (progress.stage != StandaloneDeck::LoadProgress::Stage::idle && ! progress.playable)
        return "LOADING " + progress.name + "   " + stageText();
    const auto failure = deck.getLoadFailure();
    if (failure.isNotEmpty())
        return failure;

    // A song that already plays while its analysis runs shows how far that
    // has come where its tempo will be.
    const auto name = playerName (deck.song);
    const double bpm = songLoaded (deck) ? deck.song.bpm.load() : 120.0;
    return (name.isNotEmpty() ? name : juce::String ("NO SONG LOADED")) + "   " + juce::String (deck.getPosition(), 1)
         + " / " + juce::String (deck.getLength(), 1) + " SEC   "
         + (progress.playable ? stageText() : juce::String (bpm, 1) + " BPM");
}

//==============================================================================
DeckPanel::TriggerLcdButton::~TriggerLcdButton() = default;

void DeckPanel::TriggerLcdButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> inner (1.0f, 1.0f, clampedSize (w - 2.0f), clampedSize (h - 2.0f));

    // Halo: five widening layers of the LCD green, faintest outside.
    constexpr juce::uint32 haloColours[] { 0x0654ffad, 0x0b54ffad, 0x1154ffad, 0x1654ffad, 0x1c54ffad };
    for (int k = 0; k < 5; ++k)
    {
        g.setColour (juce::Colour (haloColours[k]));
        g.fillRoundedRectangle (inner.expanded (0.45f * (float) (5 - k)), 5.0f);
    }

    juce::ColourGradient face (juce::Colour (down ? 0xff0c4935 : 0xff073124), 1.0f, 1.0f, juce::Colour (0xff010906), 1.0f,
                               h - 1.0f, false);
    face.addColour (0.24, juce::Colour (highlighted ? 0x3d54ffad : 0x2454ffad));
    g.setGradientFill (face);
    g.fillRoundedRectangle (inner, 5.0f);

    g.setColour (juce::Colour (0xff789487));
    g.drawRoundedRectangle (inner, 5.0f, 2.0f);
    g.setColour (juce::Colour (0xe654ffad));
    g.drawRoundedRectangle (3.0f, 3.0f, clampedSize (w - 6.0f), clampedSize (h - 6.0f), 3.0f, 1.2f);

    g.setColour (juce::Colour (0xffc5ffe2));
    caption().glyphs.draw (g);
}

// One line; a long sample name steps its font down before it is cut.
FittedCaption DeckPanel::TriggerLcdButton::caption() const
{
    const juce::Font font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::bold);
    const juce::Rectangle<int> area (7, 3, std::max (getWidth() - 14, 0), std::max (getHeight() - 6, 0));
    return fitCaption (getButtonText(), font, area.toFloat(), 1, 0.72f);
}

//==============================================================================
void DeckPanel::HardwareButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                 const juce::Colour& background, bool highlighted,
                                                                 bool down)
{
    // A pressed button sits 2 px lower; its shadow stays put.
    const float o = down ? 2.0f : 0.0f;
    const float W = clampedSize ((float) button.getWidth() - 3.0f);
    const float H = clampedSize ((float) button.getHeight() - 3.0f);
    const float top = o + 1.5f;
    const auto rim = button.findColour (juce::TextButton::textColourOffId);

    g.setColour (juce::Colour (0xe6000000));
    g.fillRoundedRectangle (-0.5f, 2.5f, W + 4.0f, H + 4.0f, 5.0f);

    g.setColour (juce::Colour (0x9968737d));
    g.drawRoundedRectangle (0.5f, top - 2.0f, W + 2.0f, H + 2.0f, 5.0f, 1.2f);

    juce::ColourGradient face (juce::Colour (0xff39424b), 1.5f, top, juce::Colour (0xff080b0e), 1.5f, top + H, false);
    face.addColour (0.35, background.brighter (highlighted ? 0.15f : 0.02f));
    face.addColour (0.74, juce::Colour (0xff11171c));
    g.setGradientFill (face);
    g.fillRoundedRectangle (1.5f, top, W, H, 4.0f);

    g.setColour (juce::Colour (0xb8000000));
    g.fillRoundedRectangle (4.5f, top + 3.0f, clampedSize (W - 6.0f), clampedSize (H - 6.0f), 2.5f);

    g.setColour (rim.withAlpha ((juce::uint8) (down ? 0xf2 : highlighted ? 0xd1 : 0x94)));
    g.drawRoundedRectangle (1.5f, top, W, H, 4.0f, down ? 1.8f : 1.0f);

    g.setColour (juce::Colour (0x38ffffff));
    g.drawLine (5.5f, top + 2.0f, W - 2.5f, top + 2.0f, 1.0f);
}
} // namespace brimza
