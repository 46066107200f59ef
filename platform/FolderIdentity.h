#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace brimza::platform
{
// What makes a folder the same folder whichever path or link leads to it:
// its device and its node on that device.
struct FolderIdentity
{
    std::uint64_t device = 0, node = 0;

    bool operator< (const FolderIdentity& other) const
    {
        return device != other.device ? device < other.device : node < other.node;
    }
    bool operator== (const FolderIdentity& other) const { return device == other.device && node == other.node; }
};

// The identity of the folder `folder` names, following links; none when it
// cannot be read. The framework offers only the node number, which is not
// unique across the devices a folder tree may span.
std::optional<FolderIdentity> folderIdentity (const juce::File& folder);

// True when `folder` lies on one of the kernel's own file systems (processes,
// devices, control groups, tracing): they hold no user files, and a walk
// through them is slow, reads live process tables and never sees the same
// tree twice.
bool isKernelFileSystem (const juce::File& folder);
} // namespace brimza::platform
