#include "fxrack/HostedVST3Node.h"

#include "fxrack/HostedEditorWindow.h"

#include "fxrack/vst3/Vst3RefCounting.h"

#include <juce_events/juce_events.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

std::string canonicalVST3ClassName (std::string name)
{
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');

    if (name.rfind ("waves:", 0) == 0 || name.rfind ("waves ", 0) == 0)
        name.erase (0, 6);

    std::string result;
    for (auto c : name)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            result.push_back (c);
    return result;
}

tresult PLUGIN_API HostedComponentHandler::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid))
    {
        *obj = static_cast<Vst::IComponentHandler*> (this);
        return kResultOk;
    }
    return noInterface (obj);
}

tresult PLUGIN_API HostedComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    if (node == nullptr)
        return kResultFalse;
    node->parameterTransfer.addChange (id, valueNormalized, 0);
    return kResultOk;
}

HostedVST3Node::HostedVST3Node() = default;

HostedVST3Node::~HostedVST3Node()
{
    // The editor's view goes before the controller that made it.
    editorWindow.reset();

    if (controller != nullptr)
        controller->setComponentHandler (nullptr);
    componentHandler.reset();

    if (active && processor != nullptr)
        processor->setProcessing (false);
    if (component != nullptr)
        component->setActive (false);
    active = false;
    processData.unprepare();

    processor = nullptr;
    controller = nullptr;
    component = nullptr;
    provider.reset();
    module.reset();
}

bool HostedVST3Node::reconfigure (const Vst::ProcessSetup& setup, Vst::SpeakerArrangement mainArrangement)
{
    if (component == nullptr || processor == nullptr)
        return false;

    if (active)
    {
        processor->setProcessing (false);
        component->setActive (false);
        active = false;
    }

    processData.unprepare();

    const auto inBuses = component->getBusCount (Vst::kAudio, Vst::kInput);
    const auto outBuses = component->getBusCount (Vst::kAudio, Vst::kOutput);
    if (inBuses < 1 || outBuses < 1)
        return false;

    auto currentLayout = [&] (Vst::BusDirection direction, int32 count)
    {
        std::vector<Vst::SpeakerArrangement> arrangements ((size_t) count);
        for (int32 i = 0; i < count; ++i)
            if (processor->getBusArrangement (direction, i, arrangements[(size_t) i]) != kResultOk)
                arrangements[(size_t) i] = i == 0 ? mainArrangement : Vst::SpeakerArr::kMono;
        return arrangements;
    };

    const auto ownInputs = currentLayout (Vst::kInput, inBuses);
    const auto ownOutputs = currentLayout (Vst::kOutput, outBuses);
    auto inputs = ownInputs;
    auto outputs = ownOutputs;
    inputs[0] = outputs[0] = mainArrangement;

    if (processor->setBusArrangements (inputs.data(), inBuses, outputs.data(), outBuses) != kResultTrue)
    {
        inputs = ownInputs;
        outputs = ownOutputs;
        if (processor->setBusArrangements (inputs.data(), inBuses, outputs.data(), outBuses) != kResultTrue)
            return false;
    }

    Vst::SpeakerArrangement mainInput = 0, mainOutput = 0;
    if (processor->getBusArrangement (Vst::kInput, 0, mainInput) != kResultOk
        || processor->getBusArrangement (Vst::kOutput, 0, mainOutput) != kResultOk)
        return false;

    numInputChannels = Vst::SpeakerArr::getChannelCount (mainInput);
    numOutputChannels = Vst::SpeakerArr::getChannelCount (mainOutput);
    const auto wanted = Vst::SpeakerArr::getChannelCount (mainArrangement);

    if (numInputChannels < 1 || numOutputChannels < 1 || numInputChannels > wanted || numOutputChannels > wanted)
        return false;

    // The node hands the plug-in float buffers only.
    if (setup.symbolicSampleSize != Vst::kSample32)
        return false;

    const auto maxSamples = std::max<int32> (1, setup.maxSamplesPerBlock);
    monoInput.assign ((size_t) maxSamples, 0.0f);
    monoOutput.assign ((size_t) maxSamples, 0.0f);

    auto processSetup = setup;
    if (processor->setupProcessing (processSetup) != kResultOk)
        return false;

    if (! processData.prepare (*component, maxSamples, setup.symbolicSampleSize))
        return false;

    if (component->setActive (true) != kResultOk)
        return false;

    if (processor->setProcessing (true) != kResultOk)
    {
        component->setActive (false);
        return false;
    }

    active = true;
    return true;
}

bool HostedVST3Node::processJuceBuffer (juce::AudioBuffer<float>& buffer)
{
    const auto channels = buffer.getNumChannels();
    const auto samples = buffer.getNumSamples();
    if (channels < 1 || samples < 1)
        return false;

    // Processed in place: the buffer holds signal from here on.
    auto* const* channelPointers = buffer.getArrayOfWritePointers();

    if (! active || processor == nullptr || channelPointers == nullptr || (size_t) samples > monoInput.size())
        return false;

    processData.processMode = Vst::kRealtime;
    processData.symbolicSampleSize = Vst::kSample32;
    processData.numSamples = samples;
    processData.processContext = nullptr;
    processData.inputEvents = nullptr;
    processData.outputEvents = nullptr;
    outputChanges.clearQueue();
    processData.outputParameterChanges = &outputChanges;

    inputChanges.clearQueue();
    parameterTransfer.transferChangesTo (inputChanges);
    processData.inputParameterChanges = inputChanges.getParameterCount() > 0 ? &inputChanges : nullptr;

    float* monoInputPointer = monoInput.data();
    float* monoOutputPointer = monoOutput.data();
    const bool foldInput = channels != 1 && numInputChannels == 1;
    const bool spreadOutput = channels != 1 && numOutputChannels == 1;

    if (foldInput)
    {
        const auto scale = 1.0f / (float) channels;
        for (int i = 0; i < samples; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += channelPointers[c][i];
            monoInputPointer[i] = sum * scale;
        }
    }

    processData.resetSilence (samples);
    processData.bindChannels (Vst::kInput, 0, foldInput ? &monoInputPointer : channelPointers,
                              foldInput ? 1 : std::min<int32> (numInputChannels, channels));
    processData.bindChannels (Vst::kOutput, 0, spreadOutput ? &monoOutputPointer : channelPointers,
                              spreadOutput ? 1 : std::min<int32> (numOutputChannels, channels));

    const auto result = processor->process (processData);

    if (result == kResultOk && spreadOutput)
        for (int c = 0; c < channels; ++c)
            std::copy (monoOutputPointer, monoOutputPointer + samples, channelPointers[c]);

    processData.inputParameterChanges = nullptr;
    processData.outputParameterChanges = nullptr;
    inputChanges.clearQueue();
    return result == kResultOk;
}

void HostedVST3Node::setXYZ (float x, float y, float z)
{
    if (controller == nullptr)
        return;

    const float values[] = { x, y, z };
    int used = 0;

    for (int32 index = 0; used < 3 && index < controller->getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        if (controller->getParameterInfo (index, info) != kResultOk)
            continue;
        if ((info.flags & Vst::ParameterInfo::kCanAutomate) == 0)
            continue;

        parameterTransfer.addChange (info.id, (Vst::ParamValue) std::clamp (values[used++], 0.0f, 1.0f), 0);
    }
}

bool HostedVST3Node::showEditor()
{
    if (controller == nullptr)
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
        return showEditorOnMainThread();

    // Empty once the node's destruction has begun.
    auto self = weak_from_this().lock();
    if (self == nullptr)
        return false;

    return juce::MessageManager::callAsync ([self]() mutable
                                           {
                                               self->showEditorOnMainThread();
                                               self.reset();
                                           });
}

bool HostedVST3Node::showEditorOnMainThread()
{
    if (controller == nullptr)
        return false;

    if (editorWindow == nullptr)
        editorWindow = std::make_unique<HostedEditorWindow>();

    return editorWindow->show (*controller, hostedEditorTitle (name));
}
} // namespace BrimzaPlugTorvix
