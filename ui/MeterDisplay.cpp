#include "ui/MeterDisplay.h"

#include "ui/WavePalettes.h"

#include <cmath>

namespace brimza
{
MeterDisplay::MeterDisplay (PerformanceState& s, PerformanceEngine& e) : state (s), engine (e)
{
    startTimer (33);
}

MeterDisplay::~MeterDisplay() { stopTimer(); }

// Repaints only when a level or the palette changed, so silence costs nothing.
void MeterDisplay::timerCallback()
{
    const Shown now { engine.outputPeak.load(), engine.outputPeakRight.load(), state.wavePaletteIndex.load() };
    if (now.left == shown.left && now.right == shown.right && now.palette == shown.palette)
        return;
    shown = now;
    repaint();
}

double MeterDisplay::levelDb (float peak)
{
    if (! (peak > 0.0f))
        return -60.0;
    return std::max (20.0 * std::log10 ((double) peak), -60.0);
}

float MeterDisplay::fillFraction (float peak)
{
    return (float) juce::jlimit (0.0, 1.0, (levelDb (peak) + 60.0) / 60.0);
}

void MeterDisplay::paintBar (juce::Graphics& g, float x, float width, float peak, juce::Colour paletteColour) const
{
    const auto H = (float) getHeight();
    const double dB = levelDb (peak);
    const float v = fillFraction (peak);
    const float a = std::max (H - 16.0f, 1.0f);

    g.setColour (juce::Colour (0xff222a35));
    g.fillRoundedRectangle (x, barTop, width, a, 4.0f);

    const float levelY = barTop + a - a * v, levelH = std::max (a * v, 0.0f);
    g.setColour (dB > -1.0 ? juce::Colour (0xffff4058) : paletteColour);
    g.fillRoundedRectangle (x, levelY, width, levelH, 4.0f);

    g.setColour (juce::Colour (0xff62c9ffu).withAlpha (0.65f * v));
    g.drawRoundedRectangle (x - 2.0f, levelY - 2.0f, width + 4.0f, std::max (levelH + 4.0f, 0.0f), 5.0f, 2.0f);
}

void MeterDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff070b11));
    const juce::Colour palette (wavePaletteAt (state.wavePaletteIndex.load()).body);
    // A meter narrower than its two bars with their margins draws them
    // narrower, so the right bar never falls off its edge.
    const float scale = std::min (1.0f, (float) getWidth() / fullWidth);
    paintBar (g, leftBarX * scale, barWidth * scale, engine.outputPeak.load(), palette);
    paintBar (g, rightBarX * scale, barWidth * scale, engine.outputPeakRight.load(), palette);
}
} // namespace brimza
