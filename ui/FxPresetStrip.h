#pragma once

#include "engine/PerformanceState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace brimza
{
// Four small buttons beside the pad grid, one per FX slot; each names its
// slot's preset in its tooltip and asks the owner to step it when clicked.
// Message thread only.
class FxPresetStrip : public juce::Component
{
public:
    explicit FxPresetStrip (PerformanceState& state);

    // Rewrites the four captions and tooltips from the model.
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (int slot)> onPresetClicked;

    PerformanceState& state;
    std::array<std::unique_ptr<juce::TextButton>, PerformanceState::numFxSlots> buttons;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxPresetStrip)
};
} // namespace brimza
