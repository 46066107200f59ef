#include "ui/FxPresetStrip.h"

namespace brimza
{
FxPresetStrip::FxPresetStrip (PerformanceState& s) : state (s)
{
    for (int i = 0; i < (int) buttons.size(); ++i)
    {
        auto& button = buttons[(size_t) i];
        button = std::make_unique<juce::TextButton>();
        button->setWantsKeyboardFocus (false);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff101923));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff167fc2));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffb9dfff));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        button->onClick = [this, i] {
            if (onPresetClicked)
                onPresetClicked (i);
            refresh();
        };
        addAndMakeVisible (*button);
    }
    refresh();
}

void FxPresetStrip::refresh()
{
    for (int i = 0; i < (int) buttons.size(); ++i)
    {
        const int p = state.presetForSlot (i);
        buttons[(size_t) i]->setButtonText (juce::String (i + 1));
        buttons[(size_t) i]->setTooltip ("FX " + juce::String (i + 1) + " preset " + juce::String (p + 1) + ": "
                                         + state.getFxPresetName (i * PerformanceState::numPresetsPerSlot + p));
    }
}

void FxPresetStrip::resized()
{
    const auto inner = juce::Rectangle<int> (2, 2, std::max (getWidth() - 4, 0), std::max (getHeight() - 4, 0));
    const int q = inner.getWidth() / 4;
    for (int i = 0; i < 4; ++i)
    {
        const int x = inner.getX() + i * q;
        const int w = i < 3 ? q : inner.getRight() - x;
        buttons[(size_t) i]->setBounds (x, inner.getY(), w, inner.getHeight());
    }
}

void FxPresetStrip::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (0xff02060b));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    g.setColour (juce::Colour (0xbf21a9ff));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f, 1.2f);
}
} // namespace brimza
