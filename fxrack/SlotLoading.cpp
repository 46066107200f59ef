#include "fxrack/SlotLoading.h"

#include "fxrack/FactoryStartingPoint.h"
#include "fxrack/HostedEditorWindow.h"

namespace brimza::slotloading
{
const char* const waveShellRefusal =
    "Waves WaveShell VST3 hosting is disabled in this release after a confirmed audio-thread crash. "
    "Use the native effect or another compatible VST3 for this rack slot.";
const char* const scanRunningRefusal = "Plug-in inventory scan is still running";
const char* const deferredRefusal = "This VST3 is deferred from KORVANE's in-process host for stability";
const char* const pluginDefaultStartingPoint = "START: PLUG-IN DEFAULT";

namespace
{
constexpr juce::juce_wchar classSeparator = 0x1F;
constexpr juce::juce_wchar endMarker = 0x1E;

using NodePtr = std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node>;
using InstancePtr = std::shared_ptr<juce::AudioPluginInstance>;

// Takes the slot's node out, hides its editor window (it no longer belongs to
// the rack) and hands the node to the rack for release.
void retireNode (FxBusRack& rack, FxBusRack::Slot& slot)
{
    auto old = slot.node.exchange (NodePtr());
    if (old != nullptr && old->editorWindow != nullptr)
        old->editorWindow->hide();
    rack.retire (std::move (old));
}

// Main input and output on the rack's channel set, every other bus off;
// true when the instance then has exactly the rack's channels both ways.
bool takeRackLayout (juce::AudioPluginInstance& instance, int channels)
{
    if (instance.getBusCount (true) < 1 || instance.getBusCount (false) < 1)
        return false;

    auto layout = instance.getBusesLayout();
    const auto wanted = juce::AudioChannelSet::canonicalChannelSet (channels);
    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        for (int i = 0; i < buses->size(); ++i)
            buses->getReference (i) = i == 0 ? wanted : juce::AudioChannelSet::disabled();

    return instance.checkBusesLayoutSupported (layout) && instance.setBusesLayout (layout)
           && instance.getTotalNumInputChannels() == channels && instance.getTotalNumOutputChannels() == channels;
}
} // namespace

NativeTarget nativeTargetOf (const juce::PluginDescription& description)
{
    auto text = description.fileOrIdentifier;
    if (description.name.isNotEmpty())
        text << juce::String::charToString (classSeparator) << description.name;

    const auto end = text.indexOfChar (endMarker);
    if (end >= 0)
        text = text.substring (0, end);

    const auto separator = text.indexOfChar (classSeparator);
    if (separator < 0)
        return { text.toStdString(), {} };
    return { text.substring (0, separator).toStdString(), text.substring (separator + 1).toStdString() };
}

bool isWaveShellFamily (const juce::PluginDescription& description)
{
    const auto text = (description.manufacturerName + " " + description.name + " " + description.fileOrIdentifier).toLowerCase();
    return text.contains ("waveshell") || text.contains ("waves audio")
           || description.manufacturerName.containsIgnoreCase ("Waves");
}

bool isSlotInRack (int bus, int slot)
{
    return bus >= 0 && bus < FxBusRack::numBuses && slot >= 0 && slot < FxBusRack::slotsPerBus;
}

BrimzaPlugTorvix::HostedNodeCreation createNativeInsert (const FxBusRack& rack, const NativeTarget& target)
{
    Steinberg::Vst::ProcessSetup setup {};
    setup.processMode = Steinberg::Vst::kRealtime;
    setup.symbolicSampleSize = Steinberg::Vst::kSample32;
    setup.maxSamplesPerBlock = rack.preparedBlockSize;
    setup.sampleRate = rack.preparedSampleRate;
    const auto arrangement = rack.preparedChannels == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
    return BrimzaPlugTorvix::createHostedVST3Node (target.bundlePath, target.className, setup, arrangement);
}

void installNativeInsert (FxBusRack& rack, int bus, int slot, NodePtr node)
{
    auto& s = rack.buses[(size_t) bus].slots[(size_t) slot];
    retireNode (rack, s);
    s.bypassed.store (false);
    s.startingPoint = pluginDefaultStartingPoint;
    rack.retire (s.instance.exchange (InstancePtr()));
    s.node.store (std::move (node));
    rack.refreshLiveInsertState (bus);
}

bool installFrameworkInsert (FxBusRack& rack, int bus, int slot, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr || ! isSlotInRack (bus, slot) || ! takeRackLayout (*instance, rack.preparedChannels))
        return false;

    instance->setRateAndBufferSizeDetails (rack.preparedSampleRate, rack.preparedBlockSize);
    instance->prepareToPlay (rack.preparedSampleRate, rack.preparedBlockSize);
    const auto startingPoint = chooseFactoryStartingPoint (*instance, bus);
    InstancePtr shared (std::move (instance));

    auto& s = rack.buses[(size_t) bus].slots[(size_t) slot];
    retireNode (rack, s);
    s.bypassed.store (false);
    s.startingPoint = startingPoint;
    rack.retire (s.instance.exchange (std::move (shared)));
    rack.refreshLiveInsertState (bus);
    return true;
}

juce::String failureMessage (const juce::String& formatName, const juce::String& fallbackError,
                             const juce::String& nativeError)
{
    auto message = fallbackError.isNotEmpty() ? fallbackError : "The " + formatName + " plug-in could not be installed";
    if (nativeError.isNotEmpty())
        message = "Native VST3 host: " + nativeError + "\nJUCE fallback: " + message;
    return message;
}
} // namespace brimza::slotloading
