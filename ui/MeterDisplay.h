#pragma once

#include "engine/PerformanceEngine.h"
#include "engine/PerformanceState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza
{
// The narrow two-bar output meter of the master column: left and right peaks
// of the effect engine on a -60..0 dB scale, in the current waveform
// palette's colour (red above -1 dB), with a glow that grows with the level.
// Read-only; looks every 33 ms and repaints when a level changed.
class MeterDisplay : public juce::Component,
                     private juce::Timer
{
public:
    MeterDisplay (PerformanceState& state, PerformanceEngine& engine);
    ~MeterDisplay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // A peak in dB, floored at -60 (also for silence and non-numbers).
    static double levelDb (float peak);
    // The part of the bar a peak fills, 0..1.
    static float fillFraction (float peak);

    static constexpr float leftBarX = 10.0f, rightBarX = 32.0f, barWidth = 14.0f, barTop = 8.0f;
    // The width the bars are laid out for (both bars and a 10 px margin).
    static constexpr float fullWidth = 56.0f;

    PerformanceState& state;
    PerformanceEngine& engine;

private:
    // What the last repaint showed.
    struct Shown
    {
        float left = -1.0f, right = -1.0f;
        int palette = -1;
    };
    Shown shown;

    void paintBar (juce::Graphics&, float x, float width, float peak, juce::Colour paletteColour) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterDisplay)
};
} // namespace brimza
