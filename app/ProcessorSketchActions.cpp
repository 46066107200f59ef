// Pad presses in the Sketch mode.
#include "app/PluginProcessor.h"

void BrimzaPlugKORVANEAudioProcessor::triggerSketchPad (int pad, bool down)
{
    if (pad < 0 || pad >= brimza::SketchModeEngine::numPads)
        return;

    const auto bit = (juce::uint32) 1 << pad;
    if (down)
        sketchEngine.padPressMask.fetch_or (bit);
    else
        sketchEngine.padReleaseMask.fetch_or (bit);

    if (! down || ! sketchEngine.playing.load() || sketchEngine.preCount.load() >= 1)
        return;

    sketchEngine.recordPadPress (pad);
}
