#include "sketch/SketchModeEngine.h"

namespace brimza
{
SketchModeEngine::SketchModeEngine() { formatManager.registerBasicFormats(); }

void SketchModeEngine::prepare (double deviceSampleRate, int block, int channels)
{
    sampleRate = juce::jmax (deviceSampleRate, 8000.0);
    blockSize = block;
    numChannels = juce::jlimit (1, 2, channels);
}

juce::ValueTree SketchModeEngine::createState() const
{
    juce::ValueTree tree ("SKETCH_SESSION");
    tree.setProperty ("bpm", bpm.load(), nullptr);
    return tree;
}

void SketchModeEngine::restoreState (const juce::ValueTree& tree)
{
    if (! tree.hasType ("SKETCH_SESSION"))
        return;
    playing = false;
    recordArmed = false;
    stopAllVoices = true;
    preCount = 0;
    position = 0;
    currentStep = -1;
    lastStep = -1;
    bpm = juce::jlimit (40.0, 240.0, (double) tree.getProperty ("bpm", 120.0));
}
} // namespace brimza
