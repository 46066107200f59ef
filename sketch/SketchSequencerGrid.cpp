// The Sketch step grid: painting one bar of the current clip and toggling steps.
#include "sketch/SketchSequencerGrid.h"

namespace brimza
{
SketchSequencerGrid::SketchSequencerGrid (SketchModeEngine& e) : engine (&e) {}

SketchSequencerGrid::~SketchSequencerGrid() = default;

SketchSequencerGrid::Geometry SketchSequencerGrid::geometryFor (int width, int height)
{
    Geometry geo;
    const float usableWidth = (float) juce::jmax (width - 10, 0);
    const float usableHeight = (float) juce::jmax (height - 10, 0);
    geo.labelWidth = juce::jlimit (30.0f, 54.0f, (float) (width - 10) * 0.08f);
    geo.stepAreaX = 5.0f + geo.labelWidth;
    geo.stepAreaWidth = juce::jmax (usableWidth - geo.labelWidth, 0.0f);
    geo.columnWidth = geo.stepAreaWidth / 16.0f;
    geo.rowHeight = usableHeight / 16.0f;
    return geo;
}

bool SketchSequencerGrid::cellIsSet (int clip, int row, int step) const
{
    if (step < 0 || step >= SketchModeEngine::numSteps || clip < 0 || clip >= SketchModeEngine::numClips)
        return false;

    const bool drumLane = row >= 8 && engine->activeBank.load() == 0;
    const auto& lane = drumLane ? engine->drumPattern : engine->pattern;
    return lane[(size_t) clip][(size_t) row][(size_t) step].load() != 0;
}

void SketchSequencerGrid::paint (juce::Graphics& g)
{
    const auto geo = geometryFor (getWidth(), getHeight());
    const float usableWidth = (float) juce::jmax (getWidth() - 10, 0);
    const float usableHeight = (float) juce::jmax (getHeight() - 10, 0);

    g.setColour (juce::Colour (0xff05080d));
    g.fillRoundedRectangle (5.0f, 5.0f, usableWidth, usableHeight, 8.0f);

    const int clip = engine->currentClip.load();
    const int playing = engine->currentStep.load();
    g.setFont (juce::Font (9.0f, juce::Font::bold));

    for (int r = 0; r < SketchModeEngine::numPads; ++r)
    {
        const float rowY = 5.0f + (float) r * geo.rowHeight;
        g.setColour (juce::Colour (0xff8ca0b7));
        g.drawText (juce::String (r + 1).paddedLeft ('0', 2),
                    juce::Rectangle<float> (5.0f, rowY, geo.labelWidth - 3.0f, geo.rowHeight),
                    juce::Justification::centredRight, true);

        for (int c = 0; c < 16; ++c)
        {
            const int step = page * 16 + c;
            const juce::Rectangle<float> cell (geo.stepAreaX + (float) c * geo.columnWidth + 1.5f, rowY + 1.5f,
                                               juce::jmax (geo.columnWidth - 3.0f, 0.0f),
                                               juce::jmax (geo.rowHeight - 3.0f, 0.0f));
            const bool set = cellIsSet (clip, r, step);

            if (step == playing)
            {
                g.setColour (juce::Colour (0x3dffbd45));
                g.fillRoundedRectangle ({ cell.getX() - 1.0f, cell.getY() - 1.0f, juce::jmax (cell.getWidth() + 2.0f, 0.0f),
                                          juce::jmax (cell.getHeight() + 2.0f, 0.0f) },
                                        3.0f);
            }

            g.setColour (juce::Colour (set ? 0xff49f0a8 : (c % 4 == 0 ? 0xff1d2c3c : 0xff111922)));
            g.fillRoundedRectangle (cell, 2.5f);
            g.setColour (juce::Colour (set ? 0xffbaffdb : 0xff314356));
            g.drawRoundedRectangle (cell, 2.5f, set ? 1.4f : 0.7f);
        }
    }
}

void SketchSequencerGrid::mouseDown (const juce::MouseEvent& event)
{
    const auto geo = geometryFor (getWidth(), getHeight());
    const float mx = event.position.x, my = event.position.y;
    if (! (mx >= geo.stepAreaX && mx < geo.stepAreaX + geo.stepAreaWidth && my >= 5.0f && my < (float) getHeight() - 5.0f))
        return;

    if (page < 0 || page * 16 >= SketchModeEngine::numSteps)
    {
        repaint();
        return;
    }

    const float usableHeight = (float) (getHeight() - 10);
    const int row = juce::jlimit (0, 15, (int) ((my - 5.0f) / usableHeight * 16.0f));
    const int column = juce::jlimit (0, 15, (int) ((mx - geo.stepAreaX) / geo.stepAreaWidth * 16.0f));
    const auto step = (size_t) (page * 16 + column);
    const int clip = engine->currentClip.load();
    if (clip < 0 || clip >= SketchModeEngine::numClips)
    {
        repaint();
        return;
    }

    const auto c = (size_t) clip, r = (size_t) row;
    const int bank = engine->activeBank.load();
    if (row < 8 || bank != 0)
    {
        auto& cell = engine->pattern[c][r][step];
        const bool nowSet = cell.load() == 0;
        cell.store (nowSet ? 1 : 0);
        if (nowSet)
        {
            engine->sources[c][r][step].store ((juce::uint8) juce::jlimit (0, 7, engine->selectedSource.load()));
            engine->chopFlags[c][r][step].store (bank != 0 ? 1 : 0);
        }
    }
    else
    {
        auto& cell = engine->drumPattern[c][r][step];
        cell.store (cell.load() == 0 ? 1 : 0);
    }

    engine->clipHasSteps[c].store (true);
    repaint();
}
} // namespace brimza
