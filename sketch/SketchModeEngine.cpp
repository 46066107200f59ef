#include "sketch/SketchModeEngine.h"

#include <cmath>

namespace brimza
{
SketchModeEngine::SketchModeEngine()
{
    formatManager.registerBasicFormats();
    for (auto& bars : clipBars)
        bars.store (1);
}

int SketchModeEngine::quantisedStep (double positionSamples, double rate, double tempo, int timingMode)
{
    const double len = juce::jmax (rate * 60.0 / tempo * 0.25, 1.0); // a sixteenth note
    const double f = positionSamples / len;
    double step;
    if (timingMode == 0)
    {
        step = std::trunc (f);
    }
    else
    {
        const double strength = timingMode == 2 ? 1.0 : 0.55;
        const double g = f + (std::round (f) - f) * strength; // std::round: halves away from zero
        step = std::nearbyint (g);                            // default rounding mode: halves to even
    }
    return (int) juce::jlimit (0.0, (double) (numSteps - 1), step);
}

void SketchModeEngine::recordPadPress (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;
    const int step = quantisedStep ((double) position.load(), sampleRate, bpm.load(), timing.load());
    const int clip = juce::jlimit (0, numClips - 1, currentClip.load());
    const int bank = activeBank.load();
    auto c = (size_t) clip, p = (size_t) pad, s = (size_t) step;

    if (pad < 8 || bank != 0)
    {
        pattern[c][p][s] = 1;
        sources[c][p][s] = (juce::uint8) juce::jlimit (0, 255, selectedSource.load());
        chopFlags[c][p][s] = bank != 0 ? 1 : 0;
    }
    else
    {
        drumPattern[c][p][s] = 1;
    }
    clipHasSteps[c] = 1;
}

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
