// Pad presses in the Sketch mode.
#include "app/processor/PluginProcessor.h"

void BrimzaPlugKORVANEAudioProcessor::triggerSketchPad (int pad, bool down)
{
    if (pad < 0 || pad >= brimza::SketchModeEngine::numPads)
        return;

    const int bit = 1 << pad;
    if (down)
        sketchEngine.pressedPads.fetch_or (bit);
    else
        sketchEngine.releasedPads.fetch_or (bit);

    // Recorded only while armed and past the pre-count (the engine checks).
    if (down)
        sketchEngine.recordPadHit (pad);
}
