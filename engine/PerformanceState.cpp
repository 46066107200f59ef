#include "engine/PerformanceState.h"

namespace brimza
{
const std::array<const char*, 24> PerformanceState::presetNames {
    "CLEAN SWEEP", "LOW PASS",      "HIGH PASS",     "WARM DRIVE",    "HARD CLIP",     "ISOLATOR",
    "SMALL ROOM",  "PLATE",         "HALL",          "SPACE",         "SHIMMER",       "WASH",
    "VINYL BRAKE", "VINYL BRAKE 2", "VINYL BRAKE 3", "VINYL BRAKE 4", "VINYL BRAKE 5", "VINYL BRAKE 6",
    "SLAP DELAY",  "1/8 DELAY",     "1/4 DELAY",     "DOTTED DELAY",  "DUB DELAY",     "DELAY FREEZE",
};

SceneDefinition makeScene (const juce::String& name,
                           std::array<juce::String, 4> fxSlotNames,
                           std::array<juce::String, 8> gestureNames)
{
    SceneDefinition scene;
    scene.name = name;
    scene.fxSlotNames = std::move (fxSlotNames);

    for (size_t i = 0; i < scene.gestures.size(); ++i)
    {
        auto& g = scene.gestures[i];
        g.name = gestureNames[i];
        g.startValue = 0.0f;
        g.endValue = 1.0f;
        g.shaped = true;
    }

    for (size_t pad = 0; pad < scene.colours.size(); ++pad)
    {
        if (pad < 4)
            scene.colours[pad] = 0xFF2F80ED;
        else if (pad < 8)
            scene.colours[pad] = 0xFF20D8E5;
        else if (pad < 12)
            scene.colours[pad] = 0xFFFFB020;
        else if (pad < 14)
            scene.colours[pad] = 0xFFFF3FD0;
        else
            scene.colours[pad] = 0xFF9B51E0;
    }
    return scene;
}

PerformanceState::PerformanceState()
{
    const std::array<juce::String, 4> slots { "FX 1", "FX 2", "FX 3", "FX 4" };
    scenes[0] = makeScene ("LIVE A", slots,
                           { "RHYTHMIC GATE", "TAPE WARM", "LO-FI FADE", "ROOM BLOOM", "CHORUS SWELL", "COMP PULSE", "ROLL", "LOOP" });
    scenes[1] = makeScene ("LIVE B", slots,
                           { "RHYTHMIC GATE", "TAPE DRIVE", "BIT MELT", "PLATE THROW", "ENSEMBLE DIVE", "COMP DUCK", "ROLL", "LOOP" });
    scenes[2] = makeScene ("BUILD", slots,
                           { "RHYTHMIC GATE", "TAPE BUILD", "CRUSH CLIMB", "HALL RISE", "CHORUS BUILD", "COMP BUILD", "ROLL", "LOOP" });
    scenes[3] = makeScene ("DROP", slots,
                           { "RHYTHMIC GATE", "TAPE SLAM", "DESTROY FALL", "SPACE DROP", "CHORUS DROP", "COMP PUMP", "ROLL", "LOOP" });

    for (auto& a : fxActive)
        a.store (false);
    for (auto& p : fxPreset)
        p.store (0);
    for (auto& c : cues)
        c.store (-1.0);
}

juce::AudioProcessorValueTreeState::ParameterLayout PerformanceState::createParameterLayout()
{
    using namespace juce;
    AudioProcessorValueTreeState::ParameterLayout layout;

    auto addBool = [&layout] (const String& id, const String& name) {
        layout.add (std::make_unique<AudioParameterBool> (ParameterID { id, 1 }, name, false));
    };
    auto addFloat = [&layout] (const String& id, const String& name) {
        layout.add (std::make_unique<AudioParameterFloat> (ParameterID { id, 1 }, name, NormalisableRange<float> (0.0f, 1.0f), 0.0f));
    };

    layout.add (std::make_unique<AudioParameterInt> (ParameterID { "scene", 1 }, "Scene", 0, 3, 0));
    addBool ("holdMode", "Hold Momentary");
    addBool ("gestureHoldA", "Gesture Row A Momentary");
    addBool ("gestureHoldB", "Gesture Row B Momentary");
    for (int n = 1; n <= 4; ++n)
        addBool ("fxActive" + String (n), "FX Active " + String (n));
    addFloat ("filterAmount", "Filter Amount");
    addFloat ("delayMix", "Delay Mix");
    addFloat ("chorusMix", "Chorus Mix");
    addFloat ("reverbMix", "Reverb Mix");
    addFloat ("macro", "Performance Macro");
    layout.add (std::make_unique<AudioParameterFloat> (ParameterID { "masterOutput", 1 },
                                                       "Master Output",
                                                       NormalisableRange<float> (-60.0f, 0.0f, 0.1f, 2.0f),
                                                       0.0f,
                                                       AudioParameterFloatAttributes().withLabel ("dB")));
    layout.add (std::make_unique<AudioParameterInt> (ParameterID { "rollDivision", 1 }, "Roll Division", 1, 32, 16));
    layout.add (std::make_unique<AudioParameterInt> (ParameterID { "stutterDivision", 1 }, "Auto Loop Bars", 1, 32, 1));
    addBool ("recorderArmed", "Recorder Armed");
    return layout;
}

juce::String PerformanceState::getFxPresetName (int index) const
{
    if (index < 0 || index >= (int) presetNames.size())
        return {};
    return presetNames[(size_t) index];
}

const SceneDefinition& PerformanceState::currentScene() const
{
    return scenes[(size_t) juce::jlimit (0, numScenes - 1, sceneIndex.load())];
}

void PerformanceState::stepScene (int delta)
{
    const auto current = juce::jlimit (0, numScenes - 1, sceneIndex.load());
    sceneIndex.store (((current + delta) % numScenes + numScenes) % numScenes);
}

void PerformanceState::setScene (int index) { sceneIndex.store (juce::jlimit (0, numScenes - 1, index)); }

int PerformanceState::presetForSlot (int slot) const
{
    if (slot < 0 || slot >= numFxSlots)
        return 0;
    return juce::jlimit (0, numPresetsPerSlot - 1, fxPreset[(size_t) slot].load());
}
} // namespace brimza
