#pragma once

#include "sketch/SketchModeView.h"
#include "support/ComponentTesting.h"
#include "support/GuiTestTools.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

namespace brimza::test
{
// The Sketch screen on a standalone processor prepared at 48 kHz stereo, at
// the size of the worked layout (1032 x 820). Dialogs, menus and file
// choosers land in `dialogs` for the screen's whole life.
struct SketchScreenFixture : ::testing::Test
{
    SketchScreenFixture()
    {
        processor->prepareToPlay (48000.0, 512);
        view.setSize (1032, 820);
    }

    // Presses and releases pad button `pad` as the mouse does.
    void pressPad (int pad)
    {
        auto& button = view.padButtons[(size_t) pad];
        button.setState (juce::Button::buttonDown);
        button.setState (juce::Button::buttonNormal);
    }

    juce::String caption (const juce::Button& button) const { return button.getButtonText(); }

    DialogRecorder dialogs;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor = makeStandaloneProcessor();
    SketchModeEngine& engine = processor->sketchEngine;
    SketchModeView view { *processor };
};

// The face colour a button shows while not toggled on.
inline juce::uint32 face (const juce::Button& button)
{
    return button.findColour (juce::TextButton::buttonColourId).getARGB();
}
} // namespace brimza::test
