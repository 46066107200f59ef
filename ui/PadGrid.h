#pragma once

#include "engine/PerformanceState.h"
#include "ui/PerformancePad.h"
#include "ui/PressEdge.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace brimza
{
// The 4 x 4 pad surface of the Korvane screen: row 1 the four FX slots (XY
// pads), row 2 the rhythmic gate and the scene's first gestures (or the four
// stems in stem mode), row 3 two more gestures, the beat roll and the
// auto-loop, row 4 the cue points of the current cue bank. It shows the
// performance model and reports presses through its hooks; it never writes
// the model itself. Message thread only.
class PadGrid : public juce::Component
{
public:
    static constexpr int numPads = 16;
    static constexpr std::array<juce::uint32, 4> hardwareRowColours { 0xffff3e46, 0xff12d6cf, 0xffffad18, 0xffbf4cff };

    explicit PadGrid (PerformanceState& state);

    // Rewrites every pad's caption, colour and lit state from the model and
    // the stem members below.
    void refreshLabels();

    void resized() override;

    // A pad was pressed (true) or released (false). Hovering, focus changes
    // and dialogs closing over a pad report nothing.
    std::function<void (int pad, bool down)> onPadStateChanged;
    std::function<void (int pad, float x, float y, float z)> onPadXY;
    // A cue pad was pressed: cue number 1..8 of the current bank.
    std::function<void (int cueNumber)> onCuePad;
    // Asked on every press: while MIDI learn waits for a target every pad,
    // cue pads included, reports through onPadStateChanged.
    std::function<bool()> isLearnPending;

    PerformanceState& state;
    bool stemMode = false;
    bool stemsReady = false;
    std::array<bool, 4> stemMuted {};
    std::array<bool, 4> stemSoloed {};
    bool stutterMode = false;
    // The owner's colour for the roll pad (pad 11), which follows the roll
    // state; without one the pad takes its row's colour.
    std::optional<juce::Colour> rollAccent;
    std::array<std::unique_ptr<PerformancePad>, numPads> pads;

private:
    std::array<PressEdge, numPads> padEdges;

    void padStateChanged (int pad);
    void refreshStemPad (PerformancePad& pad, int stem);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadGrid)
};
} // namespace brimza
