// The Sketch step grid: geometry, painting page by page, and clicks that
// toggle steps in the engine's lanes.
#include "sketch/SketchSequencerGrid.h"

#include "support/ComponentTesting.h"

#include <gtest/gtest.h>

using namespace brimza;
using namespace brimza::test;

namespace
{
// A grid of 330 x 170: label column 30 px, step area x 35..325 (columns of
// 18.125 px), rows of 10 px from y = 5.
struct SketchGrid : ::testing::Test
{
    SketchGrid() { grid.setSize (330, 170); }

    juce::Point<float> cellCentre (int row, int column) const
    {
        return { 35.0f + 18.125f * ((float) column + 0.5f), 5.0f + 10.0f * ((float) row + 0.5f) };
    }

    void clickCell (int row, int column)
    {
        grid.mouseDown (mouseAt (grid, cellCentre (row, column)));
    }

    std::atomic<juce::uint8>& chop (int clip, int row, int step) { return engine.pattern[(size_t) clip][(size_t) row][(size_t) step]; }
    std::atomic<juce::uint8>& drum (int clip, int row, int step) { return engine.drumPattern[(size_t) clip][(size_t) row][(size_t) step]; }

    SketchModeEngine engine;
    SketchSequencerGrid grid { engine };
};

const juce::Colour setFill (0xff49f0a8), beatFill (0xff1d2c3c), plainFill (0xff111922);
} // namespace

TEST_F (SketchGrid, TheLabelColumnIsEightPercentWithinThirtyToFiftyFour)
{
    const std::pair<int, float> cases[] = { { 100, 30.0f }, { 460, 36.0f }, { 1000, 54.0f }, { 0, 30.0f } };
    for (auto [width, label] : cases)
    {
        const auto geo = SketchSequencerGrid::geometryFor (width, 200);
        EXPECT_FLOAT_EQ (geo.labelWidth, label) << width;
        EXPECT_FLOAT_EQ (geo.stepAreaX, 5.0f + label);
        EXPECT_FLOAT_EQ (geo.stepAreaWidth, std::max ((float) width - 10.0f - label, 0.0f));
        EXPECT_FLOAT_EQ (geo.rowHeight, 190.0f / 16.0f);
    }
}

TEST_F (SketchGrid, PaintingShowsTheLaneOfEachRowOnTheShownPage)
{
    chop (0, 0, 1) = 1;      // page 0, row 01, column 1
    drum (0, 9, 2) = 1;      // row 10 in BANK A
    chop (0, 9, 3) = 1;      // row 10 in a chop bank
    chop (0, 4, 16 + 5) = 1; // page 1
    chop (1, 0, 0) = 1;      // another clip

    const auto colourAt = [this] (const juce::Image& image, int row, int column) {
        return pixel (image, cellCentre (row, column).x, cellCentre (row, column).y);
    };

    auto image = render (grid);
    EXPECT_EQ (colourAt (image, 0, 1), setFill);
    EXPECT_EQ (colourAt (image, 9, 2), setFill);
    EXPECT_EQ (colourAt (image, 9, 3), plainFill);
    EXPECT_EQ (colourAt (image, 0, 0), beatFill);
    EXPECT_EQ (colourAt (image, 0, 4), beatFill);
    EXPECT_EQ (colourAt (image, 4, 5), plainFill);
    EXPECT_EQ (pixel (image, 2, 2).getAlpha(), 0); // the grid is not opaque

    engine.activeBank = 1;
    image = render (grid);
    EXPECT_EQ (colourAt (image, 9, 2), plainFill);
    EXPECT_EQ (colourAt (image, 9, 3), setFill);

    engine.activeBank = 0;
    grid.page = 1;
    image = render (grid);
    EXPECT_EQ (colourAt (image, 4, 5), setFill);
    EXPECT_EQ (colourAt (image, 0, 1), plainFill);

    engine.currentClip = 1;
    grid.page = 0;
    image = render (grid);
    EXPECT_EQ (colourAt (image, 0, 0), setFill);
    EXPECT_EQ (colourAt (image, 0, 1), plainFill);
}

TEST_F (SketchGrid, ThePlayheadIsDrawnOnlyOnItsPage)
{
    // The playhead's glow reaches a pixel into the gap below a cell of its column.
    const auto gapBelowRow0 = [this] (const juce::Image& image, int column) {
        return pixel (image, cellCentre (0, column).x, 14.0f);
    };

    const auto plain = gapBelowRow0 (render (grid), 6);
    engine.currentStep = 6;
    auto image = render (grid);
    EXPECT_NE (gapBelowRow0 (image, 6), plain);
    EXPECT_EQ (gapBelowRow0 (image, 7), plain);

    engine.currentStep = 16 * 7 + 6;
    EXPECT_EQ (gapBelowRow0 (render (grid), 6), plain);
    grid.page = 7;
    EXPECT_NE (gapBelowRow0 (render (grid), 6), plain);
}

TEST_F (SketchGrid, ClicksToggleTheRowsLane)
{
    engine.selectedSource = 5;
    struct Case
    {
        int bank, row, column, page;
        bool drumLane;
        int chopFlag;
    };
    const Case cases[] = {
        { 0, 0, 3, 0, false, 0 },  // chop lane, source pad sample
        { 0, 7, 15, 2, false, 0 },
        { 0, 8, 0, 0, true, 0 },   // drum lane in BANK A
        { 0, 15, 9, 7, true, 0 },
        { 1, 8, 4, 0, false, 1 },  // rows 09..16 edit the chop lane in a chop bank
        { 2, 2, 12, 1, false, 1 },
    };
    for (const auto& c : cases)
    {
        engine.activeBank = c.bank;
        engine.clipHasSteps[0] = false;
        grid.page = c.page;
        const int step = c.page * 16 + c.column;
        clickCell (c.row, c.column);

        auto& lane = c.drumLane ? drum (0, c.row, step) : chop (0, c.row, step);
        auto& other = c.drumLane ? chop (0, c.row, step) : drum (0, c.row, step);
        EXPECT_EQ (lane.load(), 1) << c.row << " " << step;
        EXPECT_EQ (other.load(), 0);
        EXPECT_TRUE (engine.clipHasSteps[0].load());
        if (! c.drumLane)
        {
            EXPECT_EQ (engine.sources[0][(size_t) c.row][(size_t) step].load(), 5);
            EXPECT_EQ (engine.chopFlags[0][(size_t) c.row][(size_t) step].load(), c.chopFlag);
        }

        // A second click clears the step, keeps the companions and still marks the clip.
        engine.clipHasSteps[0] = false;
        engine.selectedSource = 3;
        clickCell (c.row, c.column);
        EXPECT_EQ (lane.load(), 0);
        EXPECT_TRUE (engine.clipHasSteps[0].load());
        if (! c.drumLane)
            EXPECT_EQ (engine.sources[0][(size_t) c.row][(size_t) step].load(), 5);
        engine.selectedSource = 5;
    }

    // The current clip is the one edited.
    engine.currentClip = 6;
    engine.activeBank = 0;
    grid.page = 0;
    clickCell (1, 1);
    EXPECT_EQ (chop (6, 1, 1).load(), 1);
    EXPECT_TRUE (engine.clipHasSteps[6].load());
}

TEST_F (SketchGrid, ClicksOutsideTheStepsChangeNothing)
{
    const juce::Point<float> outside[] = {
        { 20.0f, 50.0f },  // label column
        { 34.9f, 50.0f },  // just before the step area
        { 325.0f, 50.0f }, // the right margin starts
        { 100.0f, 4.9f },  // top margin
        { 100.0f, 165.0f } // bottom margin
    };
    for (auto point : outside)
        grid.mouseDown (mouseAt (grid, point));
    for (int r = 0; r < 16; ++r)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (chop (0, r, s).load() + drum (0, r, s).load(), 0);
    EXPECT_FALSE (engine.clipHasSteps[0].load());

    // A page beyond the clip's 128 steps edits nothing either.
    grid.page = 8;
    clickCell (0, 0);
    EXPECT_FALSE (engine.clipHasSteps[0].load());

    // The edges just inside still count, clamped to the last row and column.
    grid.page = 0;
    grid.mouseDown (mouseAt (grid, 324.99f, 164.99f));
    EXPECT_EQ (drum (0, 15, 15).load(), 1);
}
