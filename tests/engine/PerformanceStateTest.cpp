#include "engine/PerformanceState.h"
#include "support/ParameterHost.h"

#include <gtest/gtest.h>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

struct ExpectedParameter
{
    const char* id;
    const char* name;
    char kind; // 'i' integer, 'b' boolean, 'f' float
    float minimum, maximum, defaultValue;
};

const ExpectedParameter expectedLayout[] = {
    { "scene", "Scene", 'i', 0, 3, 0 },
    { "holdMode", "Hold Momentary", 'b', 0, 1, 0 },
    { "gestureHoldA", "Gesture Row A Momentary", 'b', 0, 1, 0 },
    { "gestureHoldB", "Gesture Row B Momentary", 'b', 0, 1, 0 },
    { "fxActive1", "FX Active 1", 'b', 0, 1, 0 },
    { "fxActive2", "FX Active 2", 'b', 0, 1, 0 },
    { "fxActive3", "FX Active 3", 'b', 0, 1, 0 },
    { "fxActive4", "FX Active 4", 'b', 0, 1, 0 },
    { "filterAmount", "Filter Amount", 'f', 0, 1, 0 },
    { "delayMix", "Delay Mix", 'f', 0, 1, 0 },
    { "chorusMix", "Chorus Mix", 'f', 0, 1, 0 },
    { "reverbMix", "Reverb Mix", 'f', 0, 1, 0 },
    { "macro", "Performance Macro", 'f', 0, 1, 0 },
    { "masterOutput", "Master Output", 'f', -60, 0, 0 },
    { "rollDivision", "Roll Division", 'i', 1, 32, 16 },
    { "stutterDivision", "Auto Loop Bars", 'i', 1, 32, 1 },
    { "recorderArmed", "Recorder Armed", 'b', 0, 1, 0 },
};

// The layout only becomes inspectable once a processor owns it.
struct LayoutHost : brimza::test::ParameterHost
{
    LayoutHost() : tree (*this, nullptr, "STATE", brimza::PerformanceState::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState tree;
};
} // namespace

TEST (ParameterLayout, ListsEveryParameterWithItsRangeDefaultAndVersion)
{
    LayoutHost host;
    const auto& params = host.getParameters();
    ASSERT_EQ (params.size(), (int) std::size (expectedLayout));
    EXPECT_EQ (host.tree.state.getType().toString(), "STATE");

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expectedLayout[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getVersionHint(), 1);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue);

        switch (e.kind)
        {
            case 'i': EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr); break;
            case 'b': EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
            default: EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
        }
    }

    auto* master = host.tree.getParameter ("masterOutput");
    EXPECT_EQ (master->getLabel(), "dB");
    EXPECT_FLOAT_EQ (master->getNormalisableRange().interval, 0.1f);
    EXPECT_FLOAT_EQ (master->getNormalisableRange().skew, 2.0f);
}

TEST (PerformanceState, SceneStepsWrapAndOutsideValuesClamp)
{
    brimza::PerformanceState s;
    s.setScene (3);
    s.stepScene (1);
    EXPECT_EQ (s.sceneIndex.load(), 0);
    s.stepScene (-1);
    EXPECT_EQ (s.sceneIndex.load(), 3);
    s.setScene (7);
    EXPECT_EQ (s.sceneIndex.load(), 3);
    s.setScene (-2);
    EXPECT_EQ (s.sceneIndex.load(), 0);

    // A reader clamps again even if a writer stored garbage directly.
    s.sceneIndex = 42;
    EXPECT_EQ (s.currentScene().name, "DROP");
}

TEST (PerformanceState, PresetsPlayClampedButStoredValueIsKept)
{
    brimza::PerformanceState s;
    s.fxPreset[1] = -4;
    s.fxPreset[2] = 9;
    EXPECT_EQ (s.presetForSlot (1), 0);
    EXPECT_EQ (s.presetForSlot (2), 5);
    EXPECT_EQ (s.fxPreset[1].load(), -4);
    EXPECT_EQ (s.fxPreset[2].load(), 9);

    EXPECT_EQ (s.getFxPresetName (0), "CLEAN SWEEP");
    EXPECT_EQ (s.getFxPresetName (5), "ISOLATOR");
    EXPECT_EQ (s.getFxPresetName (1 * 6 + 4), "SHIMMER");
    EXPECT_EQ (s.getFxPresetName (3 * 6 + 5), "DELAY FREEZE");
    EXPECT_EQ (s.getFxPresetName (24), "");
    EXPECT_EQ (s.getFxPresetName (-1), "");
}

TEST (PerformanceState, ScenesCarryCaptionsGestureDefaultsAndColours)
{
    brimza::PerformanceState s;
    const char* names[] = { "LIVE A", "LIVE B", "BUILD", "DROP" };
    const char* fourth[] = { "ROOM BLOOM", "PLATE THROW", "HALL RISE", "SPACE DROP" };
    for (int i = 0; i < 4; ++i)
    {
        const auto& scene = s.scenes[(size_t) i];
        EXPECT_EQ (scene.name, names[i]);
        EXPECT_EQ (scene.fxSlotNames[3], "FX 4");
        EXPECT_EQ (scene.gestures[3].name, fourth[i]);
        EXPECT_EQ (scene.gestures[6].name, "ROLL");
        EXPECT_EQ (scene.gestures[7].name, "LOOP");
        for (auto& g : scene.gestures)
        {
            EXPECT_EQ (g.startValue, 0.0f);
            EXPECT_EQ (g.endValue, 1.0f);
            EXPECT_TRUE (g.shaped);
        }
        EXPECT_EQ (scene.colours[0], 0xFF2F80EDu);
        EXPECT_EQ (scene.colours[7], 0xFF20D8E5u);
        EXPECT_EQ (scene.colours[11], 0xFFFFB020u);
        EXPECT_EQ (scene.colours[13], 0xFFFF3FD0u);
        EXPECT_EQ (scene.colours[15], 0xFF9B51E0u);
    }

    for (auto& c : s.cues)
        EXPECT_EQ (c.load(), -1.0);
    EXPECT_FALSE (s.snapshotValid.load());
    EXPECT_EQ (s.snapshot.cues[8], -1.0);
}
