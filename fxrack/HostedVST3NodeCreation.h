#pragma once

#include "fxrack/HostedVST3Node.h"

#include <memory>
#include <string>
#include <vector>

namespace BrimzaPlugTorvix
{
// The audio-effect class of a bundle to host: the first "Audio Module Class"
// whose canonical name equals the canonical wanted name, else the first such
// class (also when no name is wanted). Null when the bundle has none.
const ClassInfo* chooseAudioEffectClass (const std::vector<ClassInfo>& classes, const std::string& wantedClassName);

struct HostedNodeCreation
{
    std::shared_ptr<HostedVST3Node> node; // empty on failure
    std::string error;                    // why, when node is empty
};

// Message thread: loads the bundle (or shares its loaded module), makes a new
// host context the process-wide plug-in context, chooses the class, sets up
// the plug-in with its provider and component handler, activates only the
// main buses and configures the node for setup and the main arrangement.
// Every failure, including an exception thrown by the plug-in, comes back as
// an empty node with a text for the user.
HostedNodeCreation createHostedVST3Node (const std::string& bundlePath, const std::string& wantedClassName,
                                         const Steinberg::Vst::ProcessSetup& setup,
                                         Steinberg::Vst::SpeakerArrangement mainArrangement);
} // namespace BrimzaPlugTorvix
