// The link as the processor sees it: the host switch, the commands a
// controller sends (queued by the link's connection thread, performed here on
// the message thread) and the status line it is sent back.
#include "app/processor/PluginProcessor.h"

#include <cmath>

namespace
{
// A missing argument takes the default; text that is not a number reads as
// a C library atoi/strtod would read it (leading number, else 0).
int intArgument (const juce::StringArray& args, int index, int fallback)
{
    return index < args.size() ? args[index].getIntValue() : fallback;
}

float decimalArgument (const juce::StringArray& args, int index, float fallback)
{
    if (index >= args.size())
        return fallback;
    const auto value = args[index].getDoubleValue();
    // "nan" and "inf" must not reach a parameter or the engine.
    return std::isfinite (value) ? (float) value : 0.0f;
}

float unitArgument (const juce::StringArray& args, int index)
{
    return juce::jlimit (0.0f, 1.0f, decimalArgument (args, index, 0.5f));
}

juce::String fixed (double value, int decimals)
{
    return juce::String (std::isfinite (value) ? value : 0.0, decimals);
}
} // namespace

void BrimzaPlugKORVANEAudioProcessor::toggleLinkHost()
{
    if (! isStandaloneApplication())
        return;
    link.toggleHost();
}

void BrimzaPlugKORVANEAudioProcessor::performLinkCommand (const LinkCommand& command)
{
    const auto& word = command.command;
    const auto& args = command.args;
    const auto n = args.size();

    if (word == "PAD")
    {
        triggerPad (intArgument (args, 0, 0), intArgument (args, 1, 1) != 0, decimalArgument (args, 2, 1.0f), 0);
    }
    else if (word == "CUE")
    {
        triggerDeckCue (intArgument (args, 0, 0));
    }
    else if (word == "TRIGGER")
    {
        triggerStandaloneSample (intArgument (args, 0, 0), intArgument (args, 1, 1) != 0);
    }
    else if (word == "FX_XYZ")
    {
        const auto fx = intArgument (args, 0, 0);
        if (fx < 0 || fx >= brimza::PerformanceEngine::numSlots)
            return;
        const auto x = unitArgument (args, 1);
        const auto y = unitArgument (args, 2);
        const auto z = unitArgument (args, 3);
        engine.fxX[(size_t) fx].store (x);
        engine.fxY[(size_t) fx].store (y);
        engine.fxZ[(size_t) fx].store (z);
        fxRack.setXYZ (fx, x, y, z);
    }
    else if (word == "FX_PRESET")
    {
        const auto fx = intArgument (args, 0, 0);
        if (fx < 0 || fx >= brimza::PerformanceState::numFxSlots)
            return;
        auto& preset = performanceState.fxPreset[(size_t) fx];
        const auto current = juce::jlimit (0, brimza::PerformanceState::numPresetsPerSlot - 1, preset.load());
        preset.store ((current + 1) % brimza::PerformanceState::numPresetsPerSlot);
    }
    else if (word == "FUNCTION")
    {
        const auto id = intArgument (args, 0, 0);
        const auto on = intArgument (args, 1, 1) != 0;
        if (id == 5)
            engine.shiftHeld.store (on);
        else if (! on)
            return;
        else if (id == 0)
            performanceState.stepScene (1);
        else if (id == 1)
            performanceState.holdMode.store (performanceState.holdMode.load() != 0 ? 0 : 1);
        else if (id == 2)
            performanceState.cueBank.store (1 - performanceState.cueBank.load());
    }
    else if (word == "ROLL_SIZE")
    {
        engine.cycleRollDivision();
    }
    else if (word == "STUTTER_MODE")
    {
        engine.stutterMode.store (n >= 1 && intArgument (args, 0, 0) != 0);
        if (engine.rollHeld.load())
            engine.setRollHeld (false, 0.0f);
    }
    else if (word == "LOOP_SIZE")
    {
        engine.cycleLoopDivision();
    }
    else if (word == "LOOP_CLEAR")
    {
        engine.clearAutoLoop();
    }
    else if (word == "RACK_BYPASS")
    {
        fxRack.rackBypassed.store (n >= 1 && intArgument (args, 0, 0) != 0);
    }
    else if (word == "MASTER")
    {
        if (auto* master = parameters.getParameter ("masterOutput"))
        {
            const auto dB = juce::jlimit (-60.0f, 0.0f, decimalArgument (args, 0, 0.0f));
            master->setValueNotifyingHost (master->convertTo0to1 (dB));
        }
    }
    else if (word == "TRANSPORT")
    {
        const auto action = n >= 1 ? args[0] : juce::String();
        if (action == "STOP")
        {
            if (isStandaloneApplication())
                deck.stop();
            engine.stopPerformancePlayback();
        }
        else if (action == "TOGGLE")
        {
            if (isStandaloneApplication() && deck.song.readerSource != nullptr)
            {
                deck.togglePlay();
                engine.recorderReset.store (true);
            }
        }
    }
    else if (word == "TRIGGER_BANK")
    {
        if (isStandaloneApplication())
            deck.setSampleBank ((deck.activeBank.load() + 1) % brimza::StandaloneDeck::numBanks);
    }
    else if (word == "NEW_SET")
    {
        startNewPerformanceSet();
    }
}

juce::String BrimzaPlugKORVANEAudioProcessor::buildLinkStatusLine() const
{
    const auto standalone = isStandaloneApplication();
    const auto songLoaded = standalone && deck.song.readerSource != nullptr;

    double master = 0.0;
    if (auto* parameter = parameters.getParameter ("masterOutput"))
        master = parameter->convertFrom0to1 (parameter->getValue());

    juce::StringArray fields;
    fields.add ("MAC");
    fields.add ("BPM=" + fixed (currentTempo.load(), 2));
    fields.add (juce::String ("PLAY=") + (standalone && deck.song.transport.isPlaying() ? "1" : "0"));
    fields.add ("POS=" + fixed (standalone ? deck.getPosition() : 0.0, 3));
    fields.add ("LEN=" + fixed (songLoaded ? deck.getLength() : 0.0, 3));
    fields.add ("SCENE=" + juce::String (performanceState.sceneIndex.load() + 1));
    fields.add ("MASTER=" + fixed (master, 2));
    fields.add (juce::String ("ROLL=") + (engine.rollHeld.load() ? "1" : "0"));
    fields.add (juce::String ("LOOP=") + (engine.autoLoopActive.load() ? "1" : "0"));
    return fields.joinIntoString ("\t");
}

void BrimzaPlugKORVANEAudioProcessor::tickLinkStatus()
{
    if (link.getMode() != 1)
        return;
    linkStatusTick = (linkStatusTick + 1) % 3; // every third tick, about every 99 ms
    if (linkStatusTick != 0)
        return;
    link.sendStatusLine (buildLinkStatusLine());
}
