// Construction, destruction and the fixed answers to the framework.
#include "app/editor/PluginEditor.h"
#include "app/processor/PluginProcessor.h"
#include "platform/DataFolders.h"
#include "platform/SafeFile.h"
#include "platform/TerminationSignal.h"

#include <cstdio>

BrimzaPlugKORVANEAudioProcessor::BrimzaPlugKORVANEAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      performanceState(),
      parameters (*this, nullptr, "STATE", brimza::PerformanceState::createParameterLayout()),
      engine (performanceState, parameters)
{
    link.setCommandCallback ([this] (const juce::String& command, const juce::StringArray& args) {
        {
            const juce::ScopedLock sl (linkCommandLock);
            linkCommands.push ({ command, args });
        }
        triggerAsyncUpdate();
    });

    pendingDeviceMidi.ensureSize ((size_t) deviceMidiQueueBytes);
    deviceMidiBlock.ensureSize ((size_t) deviceMidiQueueBytes);

    ledSentColour.fill (-1);
    ledLitNote.fill (-1);
    for (auto& c : padColours)
        c.store (0);
    for (auto& k : keyboardPads)
        k.store (0);

    loadGlobalMidiMappings();
    loadGlobalCueDatabase();
    deck.songIdentifier = [] (const juce::File& file) { return identityOfFile (file); };
    createDataFolders();

    std::fputs ("BRIMZA_NATIVE_MLX_STEM_M2_4_PROCESSOR_WIRED\n", stderr);
    std::fflush (stderr);
    std::fputs ("BRIMZA_NATIVE_MLX_STEM_INPROCESS_ACTIVE\n", stderr);
    std::fflush (stderr);

    stemService.setBackend (brimza::StemSeparationService::createNativeMLXBackend());

    if (isStandaloneApplication() && juce::JUCEApplicationBase::isStandaloneApp())
        brimza::platform::installTerminationHandlers();

    startTimer (33);
}

BrimzaPlugKORVANEAudioProcessor::~BrimzaPlugKORVANEAudioProcessor()
{
    stopTimer();
    link.disconnect();

    for (auto& input : midiInputs)
        if (input != nullptr)
            input->stop();
    midiInputs.clear();

    clearControllerLedFeedback();
    runQueuedMessageThreadCalls();   // a cue store still queued by the audio thread
    cancelPendingUpdate();
    saveGlobalMidiMappings();
    saveGlobalCueDatabase();
}

juce::File BrimzaPlugKORVANEAudioProcessor::getPerformanceDataDirectory() const
{
    return brimza::folders::performanceDataDirectory();
}

juce::File BrimzaPlugKORVANEAudioProcessor::getGlobalMidiSettingsFile() const
{
    return getPerformanceDataDirectory().getChildFile ("GlobalMidiMappings.json");
}

juce::File BrimzaPlugKORVANEAudioProcessor::getCueDatabaseFile() const
{
    return getPerformanceDataDirectory().getChildFile ("Cue Points.json");
}

bool BrimzaPlugKORVANEAudioProcessor::isStandaloneApplication() const
{
    return wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

void BrimzaPlugKORVANEAudioProcessor::createDataFolders()
{
    const auto root = getPerformanceDataDirectory();
    for (auto* name : { "Performance Sets", "Imported Audio", "Recorded Tags", "MIDI", "Skins", "Sketch Projects",
                        "Sketch Renders", "Stem Cache" })
        root.getChildFile (name).createDirectory();

    // Temporary files of saves that were cut short (a crash, a power cut)
    // in the folders this program writes to by itself.
    const auto sets = root.getChildFile ("Performance Sets");
    brimza::files::removeInterruptedSaves (root);
    brimza::files::removeInterruptedSaves (sets);
    for (const auto& folder : sets.findChildFiles (juce::File::findDirectories, false, "* Assets"))
        brimza::files::removeInterruptedSaves (folder);
}

const juce::String BrimzaPlugKORVANEAudioProcessor::getName() const { return "BrimzaPlugKORVANE"; }
double BrimzaPlugKORVANEAudioProcessor::getTailLengthSeconds() const { return 2.0; }
bool BrimzaPlugKORVANEAudioProcessor::acceptsMidi() const { return true; }
bool BrimzaPlugKORVANEAudioProcessor::producesMidi() const { return false; }
bool BrimzaPlugKORVANEAudioProcessor::isMidiEffect() const { return false; }
bool BrimzaPlugKORVANEAudioProcessor::hasEditor() const { return true; }
int BrimzaPlugKORVANEAudioProcessor::getNumPrograms() { return 1; }
int BrimzaPlugKORVANEAudioProcessor::getCurrentProgram() { return 0; }
void BrimzaPlugKORVANEAudioProcessor::setCurrentProgram (int) {}
const juce::String BrimzaPlugKORVANEAudioProcessor::getProgramName (int) { return {}; }
void BrimzaPlugKORVANEAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* BrimzaPlugKORVANEAudioProcessor::createEditor()
{
    return new BrimzaPlugKORVANEAudioProcessorEditor (*this);
}

bool BrimzaPlugKORVANEAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

// The framework's standalone wrapper and any host create the processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new BrimzaPlugKORVANEAudioProcessor(); }
