#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace brimza
{
struct GestureDefinition
{
    juce::String name;
    float startValue = 0.0f;
    float endValue = 1.0f;
    bool shaped = true;
};

struct SceneDefinition
{
    juce::String name;
    std::array<juce::String, 4> fxSlotNames;
    std::array<GestureDefinition, 8> gestures;
    std::array<juce::uint32, 16> colours {};
};

// A stored copy of the live selections (written and read with the saved state).
struct PerformanceSnapshot
{
    juce::String name;
    int sceneIndex = 0;
    int holdMode = 0;
    int gestureHoldA = 0;
    int gestureHoldB = 0;
    std::array<bool, 4> fxActive { false, false, false, false };
    std::array<int, 4> fxPreset { 0, 0, 0, 0 };
    std::array<double, 9> cues { -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
};

SceneDefinition makeScene (const juce::String& name,
                           std::array<juce::String, 4> fxSlotNames,
                           std::array<juce::String, 8> gestureNames);

// The performance model: the scene and preset catalogues (constant after
// construction, so any thread reads them without locking) and the live
// selections, each its own atomic, written by every control path and read by
// the audio thread.
class PerformanceState
{
public:
    static constexpr int numScenes = 4;
    static constexpr int numFxSlots = 4;
    static constexpr int numPresetsPerSlot = 6;
    static constexpr int numCues = 9;

    PerformanceState();

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // Catalogue entry 0..23 (slot x 6 + preset); "" outside the catalogue.
    juce::String getFxPresetName (int index) const;

    // The current scene, with the index clamped again on read.
    const SceneDefinition& currentScene() const;

    // Scene changes: a step wraps modulo 4, a value set from outside is clamped.
    void stepScene (int delta);
    void setScene (int index);

    // The preset of an FX slot as it plays and shows: clamped into 0..5 (the
    // stored value itself is left alone).
    int presetForSlot (int slot) const;

    std::array<SceneDefinition, numScenes> scenes;
    std::atomic<int> sceneIndex { 0 };
    std::atomic<int> holdMode { 0 };
    std::atomic<int> gestureHoldA { 0 };
    std::atomic<int> gestureHoldB { 0 };
    std::array<std::atomic<bool>, numFxSlots> fxActive {};
    std::array<std::atomic<int>, numFxSlots> fxPreset {};
    std::array<std::atomic<double>, numCues> cues {};
    std::atomic<int> cueBank { 0 };
    // Colour theme of the waveform and the meters, 0..9 (readers clamp).
    std::atomic<int> wavePaletteIndex { 0 };
    PerformanceSnapshot snapshot;
    std::atomic<bool> snapshotValid { false };

private:
    static const std::array<const char*, 24> presetNames;
};
} // namespace brimza
