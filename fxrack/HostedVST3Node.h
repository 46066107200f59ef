#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "fxrack/vst3/Vst3HostApplication.h"
#include "fxrack/vst3/Vst3Module.h"
#include "fxrack/vst3/Vst3ParameterChanges.h"
#include "fxrack/vst3/Vst3PlugProvider.h"
#include "fxrack/vst3/Vst3ProcessData.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <memory>
#include <string>
#include <vector>

namespace BrimzaPlugTorvix
{
// The normalised class name used to match a wanted VST3 class: lower case,
// without a leading "waves:" / "waves " maker prefix, letters and digits only.
std::string canonicalVST3ClassName (std::string name);

class HostedVST3Node;
class HostedEditorWindow;

// Given to the plug-in's controller: edits made in the plug-in's editor are
// queued for its processor. The node owns it, so nothing is counted.
class HostedComponentHandler final : public Steinberg::Vst::IComponentHandler
{
public:
    explicit HostedComponentHandler (HostedVST3Node* nodeToNotify) : node (nodeToNotify) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    // Restart requests of the plug-in are not acted on.
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32) override { return Steinberg::kResultOk; }

private:
    HostedVST3Node* node;
};

// One VST3 effect hosted in process by our own host. Always owned through
// std::shared_ptr; the rack's slots swap it atomically. The creator fills the
// interfaces (see createHostedVST3Node), activates the main buses and calls
// reconfigure; a node that is not active passes its buffer untouched.
class HostedVST3Node : public std::enable_shared_from_this<HostedVST3Node>
{
public:
    static constexpr Steinberg::int32 maxQueuedParameterChanges = 256;

    HostedVST3Node();
    ~HostedVST3Node();

    // Message thread, never while the audio thread may be inside
    // processJuceBuffer of this node. True when the plug-in is active after.
    bool reconfigure (const Steinberg::Vst::ProcessSetup& setup, Steinberg::Vst::SpeakerArrangement mainArrangement);

    // Audio thread: processes the buffer in place; true when the plug-in
    // processed this block. Allocates nothing and takes no lock.
    bool processJuceBuffer (juce::AudioBuffer<float>& buffer);

    // Message thread: queues the values for the first three automatable
    // parameters; they reach the plug-in with its next processed block.
    void setXYZ (float x, float y, float z);

    // Opens the plug-in's editor window, or raises it when it exists. Any
    // thread: off the message thread the show is handed to the message thread
    // (holding the node alive until it has run) and true means it was queued.
    // False when the node has no controller.
    bool showEditor();

    // Message thread: true when the editor window is shown.
    bool showEditorOnMainThread();

    std::shared_ptr<Module> module;
    std::unique_ptr<PlugProvider> provider;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller; // may be empty
    HostProcessData processData;
    // The only structure written on one thread and read on the other: the
    // message thread queues, the audio thread takes at the start of a block.
    ParameterChangeTransfer parameterTransfer { maxQueuedParameterChanges };
    ParameterChanges inputChanges { maxQueuedParameterChanges };
    // Room for what the plug-in reports back in a block; read by no one, but
    // plug-ins that expect it complain on every block when it is missing.
    ParameterChanges outputChanges { maxQueuedParameterChanges };
    Steinberg::IPtr<HostApplication> hostContext;

    // The VST3 class name the node was created from.
    std::string name;

    // Written by reconfigure only, read by the audio thread.
    Steinberg::int32 numInputChannels = 0;
    Steinberg::int32 numOutputChannels = 0;
    std::vector<float> monoInput, monoOutput;
    bool active = false;

    std::unique_ptr<HostedComponentHandler> componentHandler;

    // The plug-in's editor window, created by the first show and kept (hidden
    // when closed by the user) until the node is destroyed.
    std::unique_ptr<HostedEditorWindow> editorWindow;

    JUCE_DECLARE_NON_COPYABLE (HostedVST3Node)
};
} // namespace BrimzaPlugTorvix
