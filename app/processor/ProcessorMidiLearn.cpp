// MIDI learn and the map operations of the editor's MIDI controls, on the
// message thread. The capture itself happens in the dispatch (audio thread).
#include "app/processor/PluginProcessor.h"

#include <memory>

using namespace brimza::midi;

void BrimzaPlugKORVANEAudioProcessor::selectMappingTarget (Target target)
{
    // Only the first click after learn started waiting counts.
    if (! learnMode.load() || ! learnAwaitingTarget.exchange (false))
        return;

    learnNotMappable.store (false);
    selectedMappingTarget.store ((int) target);
    learnStartTime.store ((juce::int64) millisecondClock());
    learnTarget.store ((int) target);
}

juce::String BrimzaPlugKORVANEAudioProcessor::getMidiLearnStatus() const
{
    if (learnNotMappable.load())
        return "NOT MAPPABLE";
    if (learnAwaitingTarget.load())
        return "CLICK A CONTROL";
    if (learnTarget.load() >= 0)
        return "MOVE MIDI: " + targetLabel ((Target) selectedMappingTarget.load());

    juce::String source = "NO MAPPING";
    if (const auto key = lastLearnedSource.load(); key != 0)
    {
        const int type = (int) (key & 0xff);
        const auto channel = "CH " + juce::String ((int) ((key >> 8) & 0xff) + 1);
        const auto number = juce::String ((int) (key >> 16));
        if (type == typeController)
            source = "CC " + number + " " + channel;
        else if (type == typePitchBend)
            source = "FADER PB " + channel;
        else
            source = "NOTE " + number + " " + channel;
    }
    return source + "  " + juce::String (midiMappings.numUsed()) + " MAP";
}

void BrimzaPlugKORVANEAudioProcessor::clearMidiMappings()
{
    learnTarget.store (-1);
    learnMode.store (false);
    learnAwaitingTarget.store (false);
    learnNotMappable.store (false);
    clearControllerLedFeedback();
    midiMappings.clear();
    triggerAsyncUpdate();
}

void BrimzaPlugKORVANEAudioProcessor::cycleMidiPadColour (int step)
{
    auto& colour = padColours[(size_t) juce::jlimit (0, numMidiTargets - 1, selectedMappingTarget.load())];
    colour.store (((colour.load() + step) % 8 + 8) % 8);
    ledSentColour.fill (-1);
    triggerAsyncUpdate();
}

bool BrimzaPlugKORVANEAudioProcessor::importMidiMappings (const juce::String& mapText)
{
    auto working = std::make_unique<MidiMappingSet>();
    if (! mappingsFromJson (mapText, *working))
        return false;

    clearControllerLedFeedback();
    midiMappings.clear();
    mappingsFromJson (mappingsToJson (*working), midiMappings);
    learnTarget.store (-1);
    learnMode.store (false);
    learnAwaitingTarget.store (false);
    motorResendNeeded.store (true);
    triggerAsyncUpdate();
    return true;
}
