#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace brimza
{
// The Sketch groove box. The processor owns one; its audio block, pad action
// and state code read and write the fields below.
class SketchModeEngine
{
public:
    SketchModeEngine();

    void prepare (double deviceSampleRate, int blockSize, int numChannels);

    juce::ValueTree createState() const;
    void restoreState (const juce::ValueTree& tree);

    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int numChannels = 2;

    std::atomic<juce::uint32> padPressMask { 0 };
    std::atomic<juce::uint32> padReleaseMask { 0 };
    std::atomic<bool> stopAllVoices { false };
    std::atomic<bool> playing { false };
    std::atomic<bool> recordArmed { false };
    std::atomic<bool> loop { true };
    std::atomic<bool> click { false };
    std::atomic<int> preCount { 0 };
    std::atomic<juce::int64> position { 0 };
    std::atomic<int> currentStep { -1 };
    int lastStep = -1;
    std::atomic<double> bpm { 120.0 };

    static constexpr int numClips = 8;
    static constexpr int numPads = 16;
    static constexpr int numSteps = 128;
    using StepGrid = std::array<std::array<std::array<std::atomic<juce::uint8>, numSteps>, numPads>, numClips>;

    std::atomic<int> currentClip { 0 };
    std::array<std::atomic<int>, numClips> clipBars {};
    std::array<std::atomic<juce::uint8>, numClips> clipHasSteps {};
    std::atomic<int> timing { 0 };          // 0 none, 1 partial (55 %), 2 full
    std::atomic<int> activeBank { 0 };      // 0 the pad bank, 1 or 2 a chop bank
    std::atomic<int> selectedSource { 0 };

    // Step grids [clip][pad][step].
    StepGrid pattern {};
    StepGrid drumPattern {};
    StepGrid sources {};
    StepGrid chopFlags {};

    // Records a live press into the current clip at the step under the play
    // position (quantised by "timing"). Runs on any thread; atomics only.
    void recordPadPress (int pad);

    // The step a press at `position` samples lands on, for the given timing.
    static int quantisedStep (double positionSamples, double sampleRate, double bpm, int timing);
};
} // namespace brimza
