#pragma once

#include "sketch/SketchModeEngine.h"

namespace brimza::test
{
// A drum kit that Debian's hydrogen-data installs ("GMRockKit",
// "TR808EmulationKit").
juce::File hydrogenKit (const juce::String& kit);

// Writes `audio` as a 32-bit float WAV (levels read back exactly) into the
// test folder `folder` under `name`; the file, or a failed test.
juce::File writeFloatWav (const juce::String& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                          double sampleRate = 48000.0);

// `length` samples at a constant level, `channels` channels.
juce::AudioBuffer<float> constantAudio (float level, int length, int channels = 1);

// Decodes a constant-level file into the engine and returns the sample, so a
// voice's contribution to a block is its level and its length is exact.
SketchModeEngine::SampleData* constantSample (SketchModeEngine& engine, float level, int length,
                                              double sampleRate = 48000.0);

// Gives drum pad `pad` a constant-level drum with `role`, layer DRUM.
void giveDrum (SketchModeEngine& engine, int pad, float level, int length, int role = SketchModeEngine::roleOther);

// A busy session for the real-time tests: drums on pads 8..15, a chopped
// source on pad 2, a two-bar clip 0 full of drum and chop steps, the click on
// and recording armed behind a one-bar pre-count. `folder` names the test's
// file folder.
void fillBusySession (SketchModeEngine& engine, const juce::String& folder);
} // namespace brimza::test

namespace brimza::test
{
// An audio file read back whole (empty after a test failure when it cannot be read).
struct ReadAudio
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bits = 0;
};
ReadAudio readAudioFile (const juce::File& file);
} // namespace brimza::test
