#pragma once

#include "fxrack/FxBusRack.h"
#include "fxrack/HostedVST3NodeCreation.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace brimza
{
// The steps of putting one effect into a rack slot, for the processor's
// loader: which host may try it, the two ways of installing an insert, and
// the texts the user sees. Message thread only.
namespace slotloading
{
// Texts of the refusals that do not come from a host.
extern const char* const waveShellRefusal;
extern const char* const scanRunningRefusal;
extern const char* const deferredRefusal;

// Starting point of every natively hosted insert: its program is left alone.
extern const char* const pluginDefaultStartingPoint;

// The bundle and the effect class that our own host is asked for. The class
// name rides after a 0x1F separator; anything from a 0x1E on is ignored.
struct NativeTarget
{
    std::string bundlePath;
    std::string className; // empty: the bundle's first audio-effect class
};
NativeTarget nativeTargetOf (const juce::PluginDescription& description);

// Plug-ins of the WaveShell family crash the audio thread and are refused
// before any host sees them.
bool isWaveShellFamily (const juce::PluginDescription& description);

bool isSlotInRack (int bus, int slot);

// Our own host: the node set up for the rack's prepared format and main bus
// arrangement (mono for a one-channel rack, else stereo), or its error text.
BrimzaPlugTorvix::HostedNodeCreation createNativeInsert (const FxBusRack& rack, const NativeTarget& target);

// Puts a node into the slot: the slot's previous inserts are retired, the
// slot is no longer bypassed and starts from the plug-in's own default.
void installNativeInsert (FxBusRack& rack, int bus, int slot, std::shared_ptr<BrimzaPlugTorvix::HostedVST3Node> node);

// Puts a framework-hosted instance into the slot when it can run on the
// rack's channels: main buses only, the canonical layout of the rack's
// channel count, prepared for the rack's format and switched to the factory
// program that fits the bus. False (the instance deleted, the slot unchanged)
// when the slot is outside the rack or the layout cannot be had.
bool installFrameworkInsert (FxBusRack& rack, int bus, int slot, std::unique_ptr<juce::AudioPluginInstance> instance);

// The failure text of a load: the fallback's error, else the format's
// could-not-be-installed sentence; prefixed with our own host's error when
// that host was tried and failed.
juce::String failureMessage (const juce::String& formatName, const juce::String& fallbackError,
                             const juce::String& nativeError);
} // namespace slotloading
} // namespace brimza
