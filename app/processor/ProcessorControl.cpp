// MIDI input, the timer, the asynchronous update and the global MIDI file.
#include "app/processor/PluginProcessor.h"
#include "platform/JsonText.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"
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
    publishCueStarts();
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
    const auto reading = brimza::textfile::read (file, brimza::midi::maxMapFileBytes);
    if (reading.outcome == brimza::textfile::Outcome::missing)
        return;

    const auto& text = reading.text;
    const bool mappingsRead = reading.wasRead() && brimza::midi::mappingsFromJson (text, midiMappings);

    juce::var parsed;
    if (reading.wasRead())
        brimza::json::parse (text, parsed);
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
        if (! brimza::files::setAsideUnreadable (file, reading.wasRead() ? "holds MIDI mappings that could not be read"
                                                                         : reading.problem)
                  .existsAsFile())
            midiMappingsWritable = false;
}

void BrimzaPlugKORVANEAudioProcessor::saveGlobalMidiMappings()
{
    if (! midiMappingsWritable)
        return;

    const auto file = getGlobalMidiSettingsFile();
    if (! file.getParentDirectory().createDirectory())
        return;

    juce::var parsed;
    brimza::json::parse (brimza::midi::mappingsToJson (midiMappings), parsed);
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
        return;
    for (int i = 0; i < numMidiTargets; ++i)
        obj->setProperty ("colour" + juce::String (i), padColours[(size_t) i].load());

    // Unchanged mappings are not written again.
    const auto text = brimza::json::toString (parsed);
    if (text == savedMidiMappingsText && file.existsAsFile())
        return;
    if (brimza::files::replaceWithText (file, text))
        savedMidiMappingsText = text;
}
