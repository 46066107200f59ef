#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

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
};
} // namespace brimza
