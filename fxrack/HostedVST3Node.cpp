// Placeholder bodies until the in-process host lands: a node that never
// becomes active passes its bus untouched, as an inactive node does.
#include "fxrack/HostedVST3Node.h"

namespace BrimzaPlugTorvix
{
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

HostedVST3Node::HostedVST3Node() = default;
HostedVST3Node::~HostedVST3Node() = default;

bool HostedVST3Node::reconfigure (const Steinberg::Vst::ProcessSetup&, Steinberg::Vst::SpeakerArrangement)
{
    return false;
}

bool HostedVST3Node::processJuceBuffer (juce::AudioBuffer<float>&)
{
    return false;
}

void HostedVST3Node::setXYZ (float, float, float) {}
} // namespace BrimzaPlugTorvix
