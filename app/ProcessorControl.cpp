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

    if (globalSavePending)
        saveGlobalFilesSoon();
}

void BrimzaPlugKORVANEAudioProcessor::handleAsyncUpdate()
{
    std::vector<LinkCommand> commands;
    {
        const juce::ScopedLock sl (linkCommandLock);
        commands = linkCommands.takeAll();
    }
    for (const auto& command : commands)
        performLinkCommand (command);

    saveGlobalFilesSoon();
}

void BrimzaPlugKORVANEAudioProcessor::saveGlobalFilesSoon()
{
    // A drag over the link or a run of MIDI learn triggers an update for
    // every step: the files follow at most every globalSaveIntervalMs, and
    // the timer writes what is still pending.
    const auto now = (juce::uint32) (juce::int64) millisecondClock();
    if (lastGlobalSave != 0 && now - lastGlobalSave < globalSaveIntervalMs)
    {
        globalSavePending = true;
        return;
    }

    globalSavePending = false;
    lastGlobalSave = juce::jmax<juce::uint32> (now, 1);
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

    // Unchanged mappings are not written again.
    const auto text = juce::JSON::toString (parsed, true);
    if (text == savedMidiMappingsText && file.existsAsFile())
        return;
    if (brimza::files::replaceWithText (file, text))
        savedMidiMappingsText = text;
}
