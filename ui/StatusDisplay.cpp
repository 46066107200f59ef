#include "ui/StatusDisplay.h"

#include <cstdio>

namespace brimza
{
StatusDisplay::StatusDisplay (PerformanceState& s, PerformanceEngine& e) : state (s), engine (e)
{
    startTimer (50);
}

StatusDisplay::~StatusDisplay() { stopTimer(); }

// Repaints only when something it shows changed.
void StatusDisplay::timerCallback()
{
    auto shown = titleText() + "\n" + tempoLine() + "\n" + padLine() + (engine.recording.load() ? "\nREC" : "\nREADY");
    if (shown == shownTexts)
        return;
    shownTexts = std::move (shown);
    repaint();
}

juce::String StatusDisplay::titleText() const { return state.currentScene().name; }

juce::String StatusDisplay::tempoLine() const
{
    return "BPM " + juce::String (bpm.load(), 1) + "   MAIN " + (state.holdMode.load() == 0 ? "TOGGLE" : "MOMENTARY")
           + "   AUTO FX ONE SHOT";
}

juce::String StatusDisplay::padLine() const
{
    const int pad = engine.lastPad.load();
    const juce::String padPart = pad < 0 ? juce::String ("LAST PAD --") : "LAST PAD " + juce::String (pad + 1).paddedLeft ('0', 2);

    // Percent as the shortest plain number: 0.45 shows 45, 0.125 shows 12.5.
    char macro[32];
    std::snprintf (macro, sizeof (macro), "%g", (double) (engine.gestureAmount.load() * 100.0f));
    return padPart + "   MACRO " + juce::String (macro) + "%";
}

void StatusDisplay::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();

    juce::ColourGradient background (juce::Colour (0xff303b49), 0.0f, 0.0f, juce::Colour (0xff090e15), 0.0f, H, false);
    background.addColour (0.26, juce::Colour (0xff131c27));
    g.setGradientFill (background);
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 8.0f);

    g.setColour (juce::Colour (0x7321a9ff));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 8.0f, 1.0f);

    const auto left = juce::Justification::centredLeft, right = juce::Justification::centredRight;

    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xff26e07f));
    g.drawText (titleText(), juce::Rectangle<float> (14.0f, 8.0f, 180.0f, 24.0f), left, true);

    g.setFont (juce::Font (13.0f));
    g.setColour (juce::Colours::white);
    g.drawText (tempoLine(), juce::Rectangle<float> (14.0f, 34.0f, W - 28.0f, 20.0f), left, true);

    const bool recording = engine.recording.load();
    g.setColour (juce::Colour (recording ? 0xffff3030 : 0xff26e07f));
    g.drawText (recording ? "REC" : "READY", juce::Rectangle<float> (W - 100.0f, 8.0f, 86.0f, 24.0f), right, true);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xff8291a7));
    g.drawText (padLine(), juce::Rectangle<float> (W - 260.0f, 36.0f, 246.0f, 18.0f), right, true);
}
} // namespace brimza
