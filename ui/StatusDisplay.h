#pragma once

#include "engine/PerformanceEngine.h"
#include "engine/PerformanceState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace brimza
{
// The status strip above the pads: the scene's name, the tempo and pad mode,
// REC / READY, the last pad played and the macro amount. Read-only; every
// 50 ms it looks at the model's atomics and repaints when a text changed.
class StatusDisplay : public juce::Component,
                      private juce::Timer
{
public:
    StatusDisplay (PerformanceState& state, PerformanceEngine& engine);
    ~StatusDisplay() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // The texts as painted.
    juce::String titleText() const;
    juce::String tempoLine() const;
    juce::String padLine() const;

    PerformanceState& state;
    PerformanceEngine& engine;
    // The owner's poll copies the processor's tempo here.
    std::atomic<double> bpm { 120.0 };

private:
    // The texts of the last repaint, joined.
    juce::String shownTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusDisplay)
};
} // namespace brimza
