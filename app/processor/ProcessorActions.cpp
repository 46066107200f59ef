// The performance actions: what a pad press or release changes. They only
// write atomics of the model and the engines; the next audio block hears it.
// They run on the message thread and, for mapped MIDI, on the audio thread.
#include "app/processor/PluginProcessor.h"

namespace
{
// Gesture length in beats for gesture g (row) and a variant picked from the
// engine's counter (column).
constexpr std::array<std::array<float, 8>, 6> gestureLengthVariants { {
    { 4, 6, 4, 4, 6, 4, 6, 4 },
    { 6, 4, 6, 4, 4, 6, 4, 6 },
    { 4, 4, 6, 4, 6, 4, 4, 6 },
    { 6, 4, 4, 6, 4, 6, 4, 4 },
    { 4, 6, 6, 4, 4, 6, 4, 6 },
    { 6, 4, 6, 4, 6, 4, 4, 6 },
} };

void toggleOrHold (std::atomic<bool>& flag, bool holdMode, bool down)
{
    if (holdMode)
        flag.store (down);
    else if (down)
        flag.store (! flag.load());
}
} // namespace

void BrimzaPlugKORVANEAudioProcessor::triggerPad (int pad, bool down, float velocity, int sampleOffset)
{
    if (pad < 0 || pad > 15)
        return;

    if (appMode.load() == 1)
    {
        triggerSketchPad (pad, down);
        return;
    }

    // Pads 0..9 also engage FX bus 0..9 until the next block, which sets the
    // buses again from the slots and the gesture.
    if (pad < brimza::FxBusRack::numBuses)
        toggleOrHold (fxRack.buses[(size_t) pad].engaged, performanceState.holdMode.load() != 0, down);

    switch (pad)
    {
        case 10: // beat roll; with Shift a press steps the roll division
            if (down && engine.shiftHeld.load())
                engine.cycleRollDivision();
            else
                engine.setRollHeld (down, velocity);
            return;
        case 11: // auto-loop, on the press only
            if (down)
                engine.triggerAutoLoop (sampleOffset);
            return;
        case 12: case 13: case 14: case 15:
        {
            // Cue pads: cues 1..4 of bank 0, 5..8 of bank 1.
            const auto cue = performanceState.cueBank.load() * 4 + (pad - 11);
            if (cue < 0)
                engine.lastPad.store (pad);
            else if (down && isStandaloneApplication() && deck.song.readerSource != nullptr)
                triggerDeckCue (cue);
            return;
        }
        default:
            break;
    }

    const auto holdMode = performanceState.holdMode.load() != 0;
    engine.lastPad.store (pad);

    if (pad == 0 || pad == 1 || pad == 3)
    {
        toggleOrHold (performanceState.fxActive[(size_t) pad], holdMode, down);
        return;
    }

    if (pad == 2)
    {
        // The vinyl brake always runs to its end and switches itself off.
        if (down)
            performanceState.fxActive[2].store (true);
        return;
    }

    if (! down)
        return;

    const auto gesture = pad - 4;
    if (engine.activeGesture.load() == gesture)
    {
        engine.stopGesture();
        return;
    }
    if (engine.activeGesture.load() >= 0 || engine.gestureFinished.load())
        engine.stopGesture();

    juce::uint32 h = engine.gestureVariantCounter.fetch_add (0x9E3779B9u);
    h += (juce::uint32) gesture * 0x85EBCA6Bu;
    h ^= h >> 16;
    engine.startGesture (gesture, gestureLengthVariants[(size_t) gesture][h & 7u]);
}
