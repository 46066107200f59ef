// A surface at rest costs no painting: every display's and the editor's poll
// repaints only what changed, a pad's setters and light do nothing when the
// pad already shows the value, and a light animates only while it moves.
// Repaints are seen through a cached-image probe, which the framework tells
// of every area it would repaint.
#include "support/EditorFixture.h"

#include "ui/MeterDisplay.h"
#include "ui/StatusDisplay.h"

namespace brimza::test
{
namespace
{
class RepaintProbe
{
public:
    explicit RepaintProbe (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (recorder = new Recorder (c)); // the component owns it
        recorder->count = 0; // installing it repaints once
    }
    ~RepaintProbe() { component.setCachedComponentImage (nullptr); }

    // Consumes what was recorded.
    int repaints() { return std::exchange (recorder->count, 0); }
    juce::Rectangle<int> lastArea() const { return recorder->last; }

private:
    struct Recorder : juce::CachedComponentImage
    {
        explicit Recorder (juce::Component& c) : component (c) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return note (component.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override { return note (area); }
        void releaseResources() override {}
        bool note (juce::Rectangle<int> area)
        {
            ++count;
            last = area;
            return false; // nothing further to do without a window
        }
        juce::Component& component;
        int count = 0;
        juce::Rectangle<int> last;
    };

    juce::Component& component;
    Recorder* recorder = nullptr;
};

using RepaintCost = EditorFixture;
} // namespace

// Each display is polled twice with nothing changed, then once after one
// value it shows changed.
TEST_F (RepaintCost, DisplaysRepaintOnlyWhenWhatTheyShowChanged)
{
    auto& e = *editor;
    e.setSize (1032, 820);
    auto& p = *processor;

    struct Case
    {
        const char* name;
        juce::Component& display;
        std::function<void()> poll;
        std::function<void()> change;
    };
    const Case cases[] {
        { "status display", e.statusDisplay, [&] { e.statusDisplay.timerCallback(); },
          [&] { p.engine.lastPad.store (7); } },
        { "meter", e.meterDisplay, [&] { e.meterDisplay.timerCallback(); }, [&] { p.engine.outputPeak.store (0.5f); } },
        { "turntable", e.vinylDisplay, [&] { e.vinylDisplay.timerCallback(); },
          [&] { p.deck.pitchPercent.store (3.0f); } },
        { "waveform", e.activityDisplay, [&] { e.activityDisplay.timerCallback(); },
          [&] { p.performanceState.wavePaletteIndex.store (4); } },
        { "deck panel", e.deckPanel, [&] { e.deckPanel.timerCallback(); },
          [&] { p.deck.activeBank.store (2); } },
    };

    for (const auto& c : cases)
    {
        RepaintProbe probe (c.display);
        c.poll();
        probe.repaints();
        c.poll();
        c.poll();
        EXPECT_EQ (probe.repaints(), 0) << c.name << " repainted at rest";
        c.change();
        c.poll();
        EXPECT_GT (probe.repaints(), 0) << c.name << " missed a change";
    }
}

TEST_F (RepaintCost, TheWaveformClockAloneRepaintsOnlyTheHeader)
{
    editor->setSize (1032, 820);
    auto& view = editor->activityDisplay;
    RepaintProbe probe (view);
    view.timerCallback();
    probe.repaints();

    processor->engine.recorder.recordedSamples.store (48000 * 3);
    view.timerCallback();
    EXPECT_EQ (probe.repaints(), 1);
    EXPECT_EQ (probe.lastArea().getHeight(), 28);
}

// The poll of a surface at rest: after the lights settled, a second poll
// starts no light and repaints no pad, mode pad or button.
TEST_F (RepaintCost, ThePollOfASurfaceAtRestRepaintsNothing)
{
    auto& e = *editor;
    e.setSize (1032, 820);
    e.timerCallback();

    std::vector<std::pair<juce::String, std::unique_ptr<RepaintProbe>>> probes;
    std::vector<PerformancePad*> pads;
    for (auto& pad : e.padGrid.pads)
        pads.push_back (pad.get());
    for (auto& pad : e.modePads)
        if (pad != nullptr)
            pads.push_back (pad.get());
    // Lights as they rest once their animation ended.
    for (auto* pad : pads)
    {
        pad->lightLevel = pad->lightTarget;
        pad->timerCallback();
    }
    for (auto* pad : pads)
        probes.emplace_back (pad->getButtonText(), std::make_unique<RepaintProbe> (*pad));
    for (auto* button : { &e.hotkeysButton, &e.midiStatusButton, &e.rollModeButton, &e.linkButton, &e.fxRackButton })
        probes.emplace_back (button->getButtonText(), std::make_unique<RepaintProbe> (*button));

    e.timerCallback();
    for (size_t i = 0; i < pads.size(); ++i)
        EXPECT_FALSE (pads[i]->isAnimating()) << "pad " << i;
    for (auto& [name, probe] : probes)
        EXPECT_EQ (probe->repaints(), 0) << name;

    // A light that changes still animates.
    processor->engine.rollHeld.store (true);
    e.timerCallback();
    EXPECT_TRUE (e.padGrid.pads[10]->isAnimating());
}

TEST (PerformancePadRepaints, SettersThatChangeNothingDoNothing)
{
    PerformancePad pad ("PAD", 5, true);
    pad.setBounds (0, 0, 120, 100);
    pad.setAccentColour (juce::Colour (0xff12d6cf));
    pad.setDetailText ("detail");
    pad.setLatched (true);
    pad.lightLevel = pad.lightTarget;
    pad.timerCallback(); // settles and stops

    RepaintProbe probe (pad);
    pad.setAccentColour (juce::Colour (0xff12d6cf));
    pad.setDetailText ("detail");
    pad.setEngaged (false);
    pad.setStateOn (false);
    pad.setLatched (true);
    pad.animateSurface (PerformancePad::latchedLight);
    pad.setButtonText ("PAD");
    EXPECT_EQ (probe.repaints(), 0);
    EXPECT_FALSE (pad.isAnimating());

    // While a light moves, asking for the same target keeps its course.
    juce::uint32 now = 1000;
    pad.clock = [&now] { return now; };
    pad.animateSurface (1.0f);
    EXPECT_TRUE (pad.isAnimating());
    const auto started = pad.lastTickMs;
    now += 5;
    pad.animateSurface (1.0f);
    EXPECT_EQ (pad.lastTickMs, started);

    pad.setAccentColour (juce::Colour (0xffff3e46));
    EXPECT_GT (probe.repaints(), 0);
}
} // namespace brimza::test
