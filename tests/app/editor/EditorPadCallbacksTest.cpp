// The pad grid, the FX preset strip and the mode pads through the editor:
// learn picking, key-map picking, stem mute and solo, XY values, cue pads,
// presets and the mode pads, all reaching a real processor.
#include "support/EditorActionFixture.h"
#include "support/JuceStringPrinting.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
class EditorPadCallbacksTest : public EditorActionFixture
{
protected:
    // `loaded` stem players hold audio; the deck reports `count` stems.
    void setStems (int count, int loaded)
    {
        auto& deck = processor->deck;
        const auto stemFolder = testFolder ("editor-pad-stems");
        writeStems (stemFolder);
        const char* names[] { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };
        for (int s = 0; s < StandaloneDeck::numStems; ++s)
        {
            if (s < loaded)
                ASSERT_TRUE (deck.loadPlayer (deck.stems[(size_t) s], stemFolder.getChildFile (names[s]), false));
            else
                deck.clearPlayer (deck.stems[(size_t) s]);
            deck.stemMuted[(size_t) s].store (false);
            deck.stemSolo[(size_t) s].store (false);
        }
        deck.stemCount.store (count);
    }

    void tap (juce::Button& pad)
    {
        press (pad);
        release (pad);
    }
};
} // namespace

TEST_F (EditorPadCallbacksTest, APadPressPlaysThePadAndRelabelsTheGrid)
{
    auto& p = *processor;
    tap (gridPad (0));
    EXPECT_TRUE (p.performanceState.fxActive[0].load()); // toggle mode: the press switched it on
    EXPECT_EQ (p.engine.lastPad.load(), 0);
    EXPECT_TRUE (gridPad (0).stateOn);

    tap (gridPad (5));
    EXPECT_EQ (p.engine.activeGesture.load(), 1);
}

TEST_F (EditorPadCallbacksTest, WhileMidiLearnWaitsAPadPressPicksItsTargetAndDoesNotPlay)
{
    auto& p = *processor;
    struct Case
    {
        int pad, target;
    };
    const Case cases[] {
        { 0, midi::fx1Active }, { 2, midi::fx3Active }, { 3, midi::fx4Active }, { 4, midi::pad5 },
        { 9, midi::pad10 },     { 12, midi::pad13 },    { 15, midi::pad16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pad);
        armMidiLearn();
        press (gridPad (c.pad));
        EXPECT_EQ (p.learnTarget.load(), c.target);
        EXPECT_EQ (editor->learnHeldPad, c.pad);
        release (gridPad (c.pad));

        // Neither the press nor its release acted.
        EXPECT_EQ (p.engine.lastPad.load(), -1);
        EXPECT_EQ (p.engine.activeGesture.load(), -1);
        for (auto& active : p.performanceState.fxActive)
            EXPECT_FALSE (active.load());
        EXPECT_EQ (p.performanceState.cues[1].load(), -1.0);
    }
    // Cue pads report no release; the others gave theirs up.
    EXPECT_EQ (editor->learnHeldPad, 15);
}

TEST_F (EditorPadCallbacksTest, WhileKeyMapLearnWaitsAPadPressArmsKeyCaptureForIt)
{
    auto& p = *processor;
    p.keyMapLearnActive.store (true);

    press (gridPad (9));
    EXPECT_FALSE (p.keyMapLearnActive.load());
    EXPECT_TRUE (p.keyLearnArmed.load());
    EXPECT_EQ (p.keyLearnPad.load(), 9);
    EXPECT_EQ (p.learnTarget.load(), -1);
    release (gridPad (9));
    EXPECT_EQ (p.engine.activeGesture.load(), -1);
    EXPECT_EQ (p.engine.lastPad.load(), -1);

    // The next press plays again.
    tap (gridPad (9));
    EXPECT_EQ (p.engine.activeGesture.load(), 5);
}

TEST_F (EditorPadCallbacksTest, StemPadsMuteOrSoloOnlyLoadedStems)
{
    auto& deck = processor->deck;
    struct Case
    {
        const char* name;
        int count, loaded, pad;
        bool shift;
        std::array<bool, 4> muted, soloed;
    };
    const Case cases[] {
        { "four stems, mute vocals", 4, 4, 4, false, { true, false, false, false }, {} },
        { "four stems, shift solos drums", 4, 4, 5, true, {}, { false, true, false, false } },
        { "count 4, two players loaded", 4, 2, 4, false, {}, {} },
        { "count 2, both loaded, pad 5", 2, 2, 5, false, { false, true, false, false }, {} },
        { "count 2, both loaded, pad 6", 2, 2, 6, false, {}, {} },
        { "no stems", 0, 0, 7, false, {}, {} },
    };

    tap (modePad (3)); // STEM MODE on
    ASSERT_TRUE (editor->stemPadMode);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setStems (c.count, c.loaded);
        if (c.shift)
            press (modePad (5));

        tap (gridPad (c.pad));
        for (size_t s = 0; s < 4; ++s)
        {
            EXPECT_EQ (deck.stemMuted[s].load(), c.muted[s]) << s;
            EXPECT_EQ (deck.stemSolo[s].load(), c.soloed[s]) << s;
        }
        // The pads show the flags at once; no gesture started.
        EXPECT_EQ (editor->padGrid.stemsReady, c.count == 4);
        const std::array<bool, 4> shown = c.count == 4 ? c.muted : std::array<bool, 4> {};
        EXPECT_EQ (editor->padGrid.stemMuted, shown);
        EXPECT_EQ (processor->engine.activeGesture.load(), -1);

        if (c.shift)
            release (modePad (5));
    }
    EXPECT_FALSE (processor->engine.shiftHeld.load());

    setStems (4, 4);
    deck.stemSolo[2].store (true);
    editor->refreshStemPadMode();
    EXPECT_EQ (gridPad (6).getButtonText(), "BASS\nSOLO");
}

TEST_F (EditorPadCallbacksTest, XyMovesStoreClampedValuesAndReachTheRackAsReceived)
{
    auto& p = *processor;
    auto& pads = editor->padGrid;

    pads.onPadXY (1, 0.25f, 1.7f, -0.5f);
    EXPECT_TRUE (p.performanceState.fxActive[1].load());
    EXPECT_EQ (p.engine.fxX[1].load(), 0.25f);
    EXPECT_EQ (p.engine.fxY[1].load(), 1.0f);
    EXPECT_EQ (p.engine.fxZ[1].load(), 0.0f);
    EXPECT_EQ (p.fxRack.buses[1].y.load(), 1.0f); // the rack clamps for itself

    // Slots beyond the four effects only reach the rack.
    pads.onPadXY (7, 0.1f, 0.2f, 0.3f);
    EXPECT_FLOAT_EQ (p.fxRack.buses[7].x.load(), 0.1f);
    for (int slot : { 0, 2, 3 })
        EXPECT_FALSE (p.performanceState.fxActive[(size_t) slot].load());

    pads.onPadXY (12, 0.1f, 0.2f, 0.3f); // no such bus: ignored
}

TEST_F (EditorPadCallbacksTest, CuePadsSetTheCueOfTheCurrentBank)
{
    auto& cues = processor->performanceState.cues;
    loadSong();

    tap (gridPad (13)); // bank A: cue 2
    EXPECT_EQ (cues[2].load(), 0.0);
    EXPECT_TRUE (gridPad (13).latched);

    tap (modePad (2)); // bank B
    tap (gridPad (12));  // cue 5
    EXPECT_EQ (cues[5].load(), 0.0);
    EXPECT_EQ (gridPad (12).getButtonText(), "CUE POINT 5");
}

TEST_F (EditorPadCallbacksTest, PresetClicksCycleSixPresets)
{
    auto& presets = processor->performanceState.fxPreset;
    struct Case
    {
        int slot, from, to;
    };
    const Case cases[] { { 0, 0, 1 }, { 1, 4, 5 }, { 2, 5, 0 }, { 3, -3, 1 }, { 3, 9, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slot) + " from " + juce::String (c.from));
        presets[(size_t) c.slot].store (c.from);
        editor->fxPresetStrip.onPresetClicked (c.slot);
        EXPECT_EQ (presets[(size_t) c.slot].load(), c.to);
    }

    editor->fxPresetStrip.onPresetClicked (4); // no such slot
    EXPECT_EQ (presets[0].load(), 1);
}

TEST_F (EditorPadCallbacksTest, ModePadsActOnTheirPress)
{
    auto& state = processor->performanceState;
    auto& engine = processor->engine;

    struct Case
    {
        int pad;
        std::function<void()> before, check;
    };
    const std::vector<Case> cases {
        { 0, [&] { state.sceneIndex.store (3); }, [&] { EXPECT_EQ (state.sceneIndex.load(), 0); } },
        { 0, [&] { state.sceneIndex.store (1); }, [&] { EXPECT_EQ (state.sceneIndex.load(), 2); } },
        { 1, [&] { state.holdMode.store (0); }, [&] { EXPECT_EQ (state.holdMode.load(), 1); } },
        { 1, [&] { state.holdMode.store (1); }, [&] { EXPECT_EQ (state.holdMode.load(), 0); } },
        { 2, [&] { state.cueBank.store (0); },
          [&] {
              EXPECT_EQ (state.cueBank.load(), 1);
              EXPECT_EQ (gridPad (15).getButtonText(), "CUE POINT 8");
          } },
        { 3, [] {},
          [&] {
              EXPECT_TRUE (editor->stemPadMode);
              EXPECT_TRUE (editor->padGrid.stemMode);
              EXPECT_EQ (modePad (3).getButtonText(), "STEM MODE\nON");
              EXPECT_TRUE (modePad (3).latched);
              EXPECT_TRUE (modePad (3).engaged);
              EXPECT_EQ (gridPad (4).getButtonText(), "VOCALS");
          } },
        { 3, [] {},
          [&] {
              EXPECT_FALSE (editor->stemPadMode);
              EXPECT_EQ (modePad (3).getButtonText(), "STEM MODE");
              EXPECT_FALSE (modePad (3).latched);
              EXPECT_EQ (gridPad (4).getButtonText(), "RHYTHMIC GATE");
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pad);
        c.before();
        press (modePad (c.pad));
        c.check();
        // The release (and hovering) changes nothing more.
        release (modePad (c.pad));
        modePad (c.pad).setState (juce::Button::buttonOver);
        release (modePad (c.pad));
        c.check();
    }

    // SHIFT is held exactly while its pad is down.
    press (modePad (5));
    EXPECT_TRUE (engine.shiftHeld.load());
    release (modePad (5));
    EXPECT_FALSE (engine.shiftHeld.load());
}

TEST_F (EditorPadCallbacksTest, HoveringOverPadsLeavesWhatKeysAndMidiHoldAlone)
{
    auto& p = *processor;
    auto& engine = p.engine;
    const auto hover = [] (juce::Button& pad) {
        pad.setState (juce::Button::buttonOver);
        pad.setState (juce::Button::buttonNormal);
    };

    // The roll held from a key or MIDI, shift held on the keyboard.
    p.triggerPad (10, true, 1.0f, 0);
    ASSERT_TRUE (engine.rollHeld.load());
    engine.shiftHeld.store (true);
    const int lastPad = engine.lastPad.load();

    for (int pad = 0; pad < PadGrid::numPads; ++pad)
        hover (gridPad (pad));
    for (int pad = 0; pad < 6; ++pad)
        hover (modePad (pad));

    EXPECT_TRUE (engine.rollHeld.load());
    EXPECT_TRUE (engine.shiftHeld.load());
    EXPECT_EQ (engine.lastPad.load(), lastPad);

    // A real click on the roll pad still ends it.
    press (gridPad (10));
    release (gridPad (10));
    EXPECT_FALSE (engine.rollHeld.load());
}
