#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <memory>
#include <string>

namespace BrimzaPlugTorvix
{
// The normalised class name used to match a wanted VST3 class: lower case,
// without a leading "waves:" / "waves " maker prefix, letters and digits only.
std::string canonicalVST3ClassName (std::string name);

// One VST3 effect hosted in process by our own host. Always owned through
// std::shared_ptr; the rack's slots swap it atomically.
class HostedVST3Node : public std::enable_shared_from_this<HostedVST3Node>
{
public:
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

    // The VST3 class name the node was created from.
    std::string name;

    JUCE_DECLARE_NON_COPYABLE (HostedVST3Node)
};
} // namespace BrimzaPlugTorvix
