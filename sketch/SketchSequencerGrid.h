#pragma once

#include "sketch/SketchModeEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza
{
// The Sketch screen's step editor: one bar (16 sixteenth steps) of the current
// clip for all 16 pad rows. It owns no step data: it reads and flips the
// engine's step arrays directly, on the message thread.
//
// Rows 0..7 always edit the chop lane; rows 8..15 edit the drum lane while the
// pad bank (BANK A) is active and the chop lane while a chop bank is.
class SketchSequencerGrid : public juce::Component
{
public:
    explicit SketchSequencerGrid (SketchModeEngine& engine);
    ~SketchSequencerGrid() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // The geometry shared by painting and clicking, for a grid of the given size.
    struct Geometry
    {
        float labelWidth = 30.0f;
        float stepAreaX = 35.0f;
        float stepAreaWidth = 0.0f;
        float columnWidth = 0.0f;
        float rowHeight = 0.0f;
    };
    static Geometry geometryFor (int width, int height);

    SketchModeEngine* engine = nullptr;
    // The bar shown: steps page * 16 .. page * 16 + 15.
    int page = 0;

private:
    // Whether row `row` of `clip` has a hit on `step` in the lane the row edits now.
    bool cellIsSet (int clip, int row, int step) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SketchSequencerGrid)
};
} // namespace brimza
