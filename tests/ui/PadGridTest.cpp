#include "ui/FxPresetStrip.h"
#include "ui/PadGrid.h"

#include "support/ComponentTesting.h"
#include "support/ScreenMouse.h"

#include <gtest/gtest.h>

#include <vector>

namespace brimza::test
{
namespace
{
const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));

juce::StringArray captions (const PadGrid& grid)
{
    juce::StringArray texts;
    for (const auto& pad : grid.pads)
        texts.add (pad->getButtonText());
    return texts;
}

// What the grid reported, as text: "state 3 down", "cue 5", "xy 0".
struct HookLog
{
    explicit HookLog (PadGrid& grid)
    {
        grid.onPadStateChanged = [this] (int pad, bool down) { events.add ("state " + juce::String (pad) + (down ? " down" : " up")); };
        grid.onCuePad = [this] (int cue) { events.add ("cue " + juce::String (cue)); };
        grid.onPadXY = [this] (int pad, float, float, float) { events.add ("xy " + juce::String (pad)); };
    }
    juce::StringArray events;
};

// On screen a pressed pad is painted down before it is released; without
// that paint the framework would flash the button down once more.
void click (PerformancePad& pad)
{
    pad.mouseDown (mouseAt (pad, 20.0f, 20.0f));
    render (pad);
    pad.mouseUp (mouseAt (pad, 20.0f, 20.0f));
}
} // namespace

TEST (PadGrid, CaptionsFollowTheSceneAndRowColours)
{
    PerformanceState state;
    PadGrid grid (state);

    const juce::StringArray scene0 { "FX 1  FILTER / ISOLATOR", "FX 2  REVERB", "FX 3  VINYL BRAKE", "FX 4  DELAY",
                                     "RHYTHMIC GATE", "TAPE WARM", "LO-FI FADE", "ROOM BLOOM",
                                     "CHORUS SWELL", "COMP PULSE", "ROLL", "LOOP",
                                     "CUE POINT 1", "CUE POINT 2", "CUE POINT 3", "CUE POINT 4" };
    EXPECT_EQ (captions (grid), scene0);

    // Out-of-range scenes read as the nearest one.
    state.sceneIndex.store (7);
    grid.refreshLabels();
    EXPECT_EQ (captions (grid)[5], "TAPE SLAM");
    EXPECT_EQ (captions (grid)[9], "COMP PUMP");
    EXPECT_EQ (captions (grid)[4], "RHYTHMIC GATE");

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (grid.pads[(size_t) i]->accentColour, juce::Colour (PadGrid::hardwareRowColours[(size_t) (i / 4)])) << i;
    for (const auto& pad : grid.pads)
        EXPECT_TRUE (pad->hardwareFace);
}

TEST (PadGrid, EffectPadsShowOnStatePresetAndPadMode)
{
    PerformanceState state;
    PadGrid grid (state);

    state.fxActive[1].store (true);
    state.fxPreset[1].store (9);  // beyond the six presets: the last one
    state.fxPreset[2].store (-2); // below: the first one
    grid.refreshLabels();

    EXPECT_TRUE (grid.pads[1]->latched);
    EXPECT_TRUE (grid.pads[1]->stateOn);
    EXPECT_FALSE (grid.pads[0]->latched);
    EXPECT_EQ (grid.pads[1]->detailText, "WASH" + bullet + "TOGGLE");
    EXPECT_EQ (grid.pads[2]->detailText, "VINYL BRAKE" + bullet + "TOGGLE");

    state.holdMode.store (1);
    state.fxActive[1].store (false);
    grid.refreshLabels();
    EXPECT_EQ (grid.pads[3]->detailText, "SLAP DELAY" + bullet + "PRESS & HOLD");
    EXPECT_FALSE (grid.pads[1]->latched);
    EXPECT_FLOAT_EQ (grid.pads[1]->lightTarget, 0.0f);
}

TEST (PadGrid, CuePadsNameAndLightTheCuesOfTheirBank)
{
    PerformanceState state;
    for (auto& cue : state.cues)
        cue.store (-1.0);
    state.cues[2].store (4.0);
    state.cues[6].store (9.5);
    state.cues[8].store (0.0);
    PadGrid grid (state);

    struct Case
    {
        int bank;
        juce::StringArray names;
        std::array<bool, 4> lit;
    };
    const Case cases[] {
        { 0, { "CUE POINT 1", "CUE POINT 2", "CUE POINT 3", "CUE POINT 4" }, { false, true, false, false } },
        { 1, { "CUE POINT 5", "CUE POINT 6", "CUE POINT 7", "CUE POINT 8" }, { false, true, false, true } },
        { 2, { "CUE POINT 9", "CUE POINT 10", "CUE POINT 11", "CUE POINT 12" }, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        state.cueBank.store (c.bank);
        grid.refreshLabels();
        for (int k = 0; k < 4; ++k)
        {
            const auto& pad = *grid.pads[(size_t) (12 + k)];
            EXPECT_EQ (pad.getButtonText(), c.names[k]);
            EXPECT_EQ (pad.latched, c.lit[(size_t) k]) << "bank " << c.bank << " pad " << 12 + k;
            EXPECT_FLOAT_EQ (pad.lightTarget, c.lit[(size_t) k] ? 0.28f : 0.0f);
        }
    }
}

TEST (PadGrid, StemModeShowsTheFourStemsWithMuteAndSolo)
{
    PerformanceState state;
    PadGrid grid (state);
    grid.stemMode = true;

    grid.stemsReady = false;
    grid.stemSoloed[0] = true;
    grid.refreshLabels();
    for (int j = 0; j < 4; ++j)
    {
        const auto& pad = *grid.pads[(size_t) (4 + j)];
        EXPECT_FALSE (pad.isEnabled());
        EXPECT_FALSE (pad.latched);
        EXPECT_FALSE (pad.engaged);
        EXPECT_EQ (pad.accentColour, juce::Colour (0xff657282));
    }

    grid.stemsReady = true;
    grid.stemSoloed = { true, false, false, false };
    grid.stemMuted = { true, true, false, false };
    grid.refreshLabels();

    struct Expected
    {
        const char* caption;
        juce::uint32 accent;
        bool audible;
    };
    const Expected expected[] {
        { "VOCALS\nSOLO", 0xffffb020, true }, // solo wins over mute
        { "DRUMS\nMUTED", 0xffb56cff, false },
        { "BASS", 0xffb56cff, true },
        { "OTHER", 0xffb56cff, true },
    };
    for (int j = 0; j < 4; ++j)
    {
        const auto& pad = *grid.pads[(size_t) (4 + j)];
        EXPECT_EQ (pad.getButtonText(), expected[j].caption);
        EXPECT_EQ (pad.accentColour, juce::Colour (expected[j].accent));
        EXPECT_TRUE (pad.isEnabled());
        EXPECT_EQ (pad.latched, expected[j].audible);
        EXPECT_EQ (pad.engaged, expected[j].audible);
    }

    // Leaving stem mode brings the gestures back.
    grid.stemMode = false;
    grid.refreshLabels();
    EXPECT_EQ (grid.pads[5]->getButtonText(), "TAPE WARM");
    EXPECT_TRUE (grid.pads[5]->isEnabled());
    EXPECT_FALSE (grid.pads[5]->engaged);
}

TEST (PadGrid, RollPadReadsStutterInStutterMode)
{
    PerformanceState state;
    PadGrid grid (state);
    grid.stutterMode = true;
    grid.refreshLabels();
    EXPECT_EQ (grid.pads[10]->getButtonText(), "STUTTER");
    grid.stutterMode = false;
    grid.refreshLabels();
    EXPECT_EQ (grid.pads[10]->getButtonText(), "ROLL");
}

TEST (PadGrid, PressesReachTheRightHooks)
{
    struct Case
    {
        const char* what;
        int pad;
        int cueBank;
        bool learnPending;
        juce::StringArray expected;
    };
    const Case cases[] {
        { "gesture pad", 6, 0, false, { "state 6 down", "state 6 up" } },
        { "roll pad", 10, 0, false, { "state 10 down", "state 10 up" } },
        { "effect pad", 2, 0, false, { "xy 2", "state 2 down", "state 2 up" } },
        { "cue pad, bank 0", 13, 0, false, { "cue 2" } },
        { "cue pad, bank 1", 15, 1, false, { "cue 8" } },
        { "cue pad while learning", 12, 1, true, { "state 12 down" } },
        { "gesture pad while learning", 8, 0, true, { "state 8 down", "state 8 up" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PerformanceState state;
        state.cueBank.store (c.cueBank);
        PadGrid grid (state);
        grid.setBounds (0, 0, 400, 400);
        grid.isLearnPending = [&c] { return c.learnPending; };
        HookLog log (grid);

        click (*grid.pads[(size_t) c.pad]);
        EXPECT_EQ (log.events, c.expected);
    }
}

TEST (PadGrid, OnlyRealPressesAndReleasesAreReportedWhateverThePointerDoes)
{
    if (! prepareEditorWindows())
        GTEST_SKIP() << "no X display and no Xvfb to start one";
    PerformanceState state;
    PadGrid grid (state);
    grid.setSize (600, 600);
    ScreenMouse mouse (grid);
    ASSERT_TRUE (mouse.isReady());
    HookLog log (grid);

    // Hovering across every pad, in and out of the grid, reports nothing.
    const auto corner = juce::Point<float> ((float) grid.getWidth(), (float) grid.getHeight());
    mouse.sweep (grid, { 1.0f, 1.0f }, corner - juce::Point<float> (1.0f, 1.0f));
    mouse.sweep (grid, { corner.x - 1.0f, 1.0f }, { 1.0f, corner.y - 1.0f });
    mouse.sweep (grid, { -20.0f, 300.0f }, { 620.0f, 300.0f });
    EXPECT_TRUE (log.events.isEmpty()) << log.events.joinIntoString (", ");

    // A click is one press and one release; a cue pad reports its press only.
    struct Case
    {
        int pad;
        juce::StringArray expected;
    };
    const Case cases[] { { 10, { "state 10 down", "state 10 up" } },
                         { 5, { "state 5 down", "state 5 up" } },
                         { 14, { "cue 3" } } };
    for (const auto& c : cases)
    {
        log.events.clear();
        auto& pad = *grid.pads[(size_t) c.pad];
        mouse.press (pad);
        mouse.release();
        mouse.sweep (pad, { 2.0f, 2.0f }, { (float) pad.getWidth() - 2.0f, (float) pad.getHeight() - 2.0f });
        EXPECT_EQ (log.events, c.expected) << c.pad;
    }

    // Held, the pointer wanders over the other pads and back: still one press
    // and, when the button comes up, one release of that pad alone.
    log.events.clear();
    auto& roll = *grid.pads[10];
    mouse.press (roll);
    mouse.sweep (roll, roll.getLocalBounds().getCentre().toFloat(), { -250.0f, -250.0f }, true);
    mouse.sweep (roll, { -250.0f, -250.0f }, roll.getLocalBounds().getCentre().toFloat(), true);
    mouse.release();
    ASSERT_FALSE (log.events.isEmpty());
    EXPECT_EQ (log.events[0], "state 10 down");
    EXPECT_EQ (log.events[log.events.size() - 1], "state 10 up");
    for (const auto& e : log.events)
        EXPECT_TRUE (e.startsWith ("state 10 ")) << e;
    // Presses and releases alternate, so the owner never sees a pad released twice.
    for (int i = 1; i < log.events.size(); ++i)
        EXPECT_NE (log.events[i], log.events[i - 1]) << log.events.joinIntoString (", ");
}

TEST (PadGrid, XYPadsReportTheirValues)
{
    PerformanceState state;
    PadGrid grid (state);
    grid.setBounds (0, 0, 400, 400);
    std::vector<std::tuple<int, float, float, float>> seen;
    grid.onPadXY = [&] (int pad, float x, float y, float z) { seen.emplace_back (pad, x, y, z); };

    auto& pad = *grid.pads[3];
    pad.mouseDown (mouseAt (pad, 10.0f, 10.0f));
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (std::get<0> (seen[0]), 3);
    EXPECT_FLOAT_EQ (std::get<1> (seen[0]), 0.0f);
    EXPECT_FLOAT_EQ (std::get<2> (seen[0]), 1.0f);
    EXPECT_FLOAT_EQ (std::get<3> (seen[0]), 0.5f);
}

TEST (PadGrid, LayoutGapsAndRowHeights)
{
    struct Case
    {
        int w, h, gap;
    };
    const Case cases[] { { 400, 300, 8 }, { 463, 900, 8 }, { 600, 500, 8 }, { 700, 700, 12 }, { 928, 928, 16 }, { 2000, 1500, 16 } };
    for (const auto& c : cases)
    {
        PerformanceState state;
        PadGrid grid (state);
        grid.setBounds (0, 0, c.w, c.h);

        const int colW = (c.w - 3 * c.gap) / 4;
        const int avail = c.h - 3 * c.gap;
        const int rowH = avail / 5;
        const int topH = avail - 3 * rowH;
        EXPECT_EQ (grid.pads[0]->getBounds(), juce::Rectangle<int> (0, 0, colW, topH)) << c.w << "x" << c.h;
        EXPECT_EQ (grid.pads[5]->getBounds(), juce::Rectangle<int> (colW + c.gap, topH + c.gap, colW, rowH));
        EXPECT_EQ (grid.pads[15]->getBounds(), juce::Rectangle<int> (3 * (colW + c.gap), topH + c.gap + 2 * (rowH + c.gap), colW, rowH));
    }

    // A tiny grid still gives every pad some room.
    PerformanceState state;
    PadGrid grid (state);
    grid.setBounds (0, 0, 6, 5);
    for (const auto& pad : grid.pads)
    {
        EXPECT_GE (pad->getWidth(), 1);
        EXPECT_GE (pad->getHeight(), 1);
    }
    EXPECT_EQ (grid.pads[0]->getHeight(), 1) << "avail 4: rows of 1, the first row takes the rest";
}

TEST (FxPresetStrip, ShowsSlotNumbersWithPresetTooltipsAndStepsThroughTheOwner)
{
    PerformanceState state;
    state.fxPreset[1].store (3);
    state.fxPreset[3].store (42);
    FxPresetStrip strip (state);

    EXPECT_EQ (strip.buttons[0]->getButtonText(), "1");
    EXPECT_EQ (strip.buttons[3]->getButtonText(), "4");
    EXPECT_EQ (strip.buttons[0]->getTooltip(), "FX 1 preset 1: CLEAN SWEEP");
    EXPECT_EQ (strip.buttons[1]->getTooltip(), "FX 2 preset 4: SPACE");
    EXPECT_EQ (strip.buttons[3]->getTooltip(), "FX 4 preset 6: DELAY FREEZE");
    for (const auto& b : strip.buttons)
        EXPECT_FALSE (b->getWantsKeyboardFocus());

    std::vector<int> clicked;
    strip.onPresetClicked = [&] (int slot) {
        clicked.push_back (slot);
        state.fxPreset[(size_t) slot].store (state.fxPreset[(size_t) slot].load() + 1);
    };
    strip.buttons[2]->onClick();
    EXPECT_EQ (clicked, std::vector<int> { 2 });
    EXPECT_EQ (strip.buttons[2]->getTooltip(), "FX 3 preset 2: VINYL BRAKE 2") << "refreshed after the hook";

    // No hook: a click only refreshes.
    strip.onPresetClicked = nullptr;
    state.fxPreset[0].store (4);
    strip.buttons[1]->onClick();
    EXPECT_EQ (strip.buttons[0]->getTooltip(), "FX 1 preset 5: HARD CLIP");
}

TEST (FxPresetStrip, ButtonsShareTheInnerWidthTheLastTakesTheRest)
{
    PerformanceState state;
    FxPresetStrip strip (state);
    strip.setBounds (0, 0, 103, 30);
    EXPECT_EQ (strip.buttons[0]->getBounds(), juce::Rectangle<int> (2, 2, 24, 26));
    EXPECT_EQ (strip.buttons[2]->getBounds(), juce::Rectangle<int> (50, 2, 24, 26));
    EXPECT_EQ (strip.buttons[3]->getBounds(), juce::Rectangle<int> (74, 2, 27, 26));

    strip.setBounds (0, 0, 2, 2);
    EXPECT_EQ (strip.buttons[3]->getBounds(), juce::Rectangle<int> (2, 2, 0, 0));
    EXPECT_TRUE (render (strip).isValid());
}
} // namespace brimza::test
