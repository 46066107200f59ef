// MIDI input, the timer, the asynchronous update and the global MIDI file.
#include "app/PluginProcessor.h"
#include "platform/SafeFile.h"
#include "platform/TerminationSignal.h"

#include <memory>

void BrimzaPlugKORVANEAudioProcessor::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (pendingDeviceMidiLock);
    if (pendingDeviceMidi.data.size() + message.getRawDataSize() + 16 > deviceMidiQueueBytes)
        pendingDeviceMidi.clear();
    pendingDeviceMidi.addEvent (message, 0);
}

void BrimzaPlugKORVANEAudioProcessor::timerCallback()
{
    runQueuedMessageThreadCalls();
    engine.notifyDivisionChanges();
    tickLinkStatus();

    if (juce::JUCEApplicationBase::isStandaloneApp() && brimza::platform::consumeTerminationRequest())
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();

    updateControllers();
}

void BrimzaPlugKORVANEAudioProcessor::handleAsyncUpdate()
{
    std::vector<LinkCommand> commands;
    {
        const juce::ScopedLock sl (linkCommandLock);
        commands.swap (linkCommands);
    }
    for (const auto& command : commands)
        performLinkCommand (command);

    saveGlobalMidiMappings();
    if (songCuesDirty.exchange (false))
        saveGlobalCueDatabase();
}

void BrimzaPlugKORVANEAudioProcessor::loadGlobalMidiMappings()
{
    const auto file = getGlobalMidiSettingsFile();
    if (! file.existsAsFile())
        return;

    const auto text = file.loadFileAsString();
    const bool mappingsRead = brimza::midi::mappingsFromJson (text, midiMappings);

    const auto parsed = juce::JSON::parse (text);
    if (auto* obj = parsed.getDynamicObject())
    {
        for (int i = 0; i < numMidiTargets; ++i)
        {
            const auto& value = obj->getProperty ("colour" + juce::String (i));
            padColours[(size_t) i].store (juce::jlimit (0, 7, value.isVoid() ? 0 : (int) value));
        }
    }

    // Mappings we could not read must not be replaced by an empty map at the
    // next save: keep the file aside for the user.
    if (! mappingsRead)
        if (! brimza::files::setAsideUnreadable (file, "holds MIDI mappings that could not be read").existsAsFile())
            midiMappingsWritable = false;
}

void BrimzaPlugKORVANEAudioProcessor::saveGlobalMidiMappings()
{
    if (! midiMappingsWritable)
        return;

    const auto file = getGlobalMidiSettingsFile();
    if (! file.getParentDirectory().createDirectory())
        return;

    auto parsed = juce::JSON::parse (brimza::midi::mappingsToJson (midiMappings));
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
        return;
    for (int i = 0; i < numMidiTargets; ++i)
        obj->setProperty ("colour" + juce::String (i), padColours[(size_t) i].load());

    brimza::files::replaceWithText (file, juce::JSON::toString (parsed, true));
}
