#pragma once

#include "sketch/SketchModeEngine.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <bitset>
#include <utility>

namespace brimza::test
{
// Counts the Sketch pads' presses and releases as the editor hands them to
// the engine, sampling the engine's masks far more often than any key
// repeats (nothing else takes them: no audio runs).
class PadCounter : private juce::HighResolutionTimer
{
public:
    explicit PadCounter (brimza::SketchModeEngine& e) : engine (e)
    {
        engine.pressedPads.store (0);
        engine.releasedPads.store (0);
        startTimer (1);
    }
    ~PadCounter() override { stopTimer(); }

    // Presses and releases of `pad` seen since the last call.
    std::pair<int, int> take (int pad)
    {
        juce::Thread::sleep (5);
        return { pressed[(size_t) pad].exchange (0), released[(size_t) pad].exchange (0) };
    }

    // The same, without starting a new count.
    std::pair<int, int> peek (int pad) const { return { pressed[(size_t) pad].load(), released[(size_t) pad].load() }; }

private:
    void hiResTimerCallback() override
    {
        const std::bitset<16> down ((unsigned) engine.pressedPads.exchange (0)), up ((unsigned) engine.releasedPads.exchange (0));
        for (size_t i = 0; i < 16; ++i)
        {
            pressed[i] += down[i] ? 1 : 0;
            released[i] += up[i] ? 1 : 0;
        }
    }

    brimza::SketchModeEngine& engine;
    std::array<std::atomic<int>, 16> pressed {}, released {};
};
} // namespace brimza::test
