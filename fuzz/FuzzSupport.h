#pragma once

#include "app/processor/PluginProcessor.h"

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: a private home folder, the framework running,
// one processor made once, and an audio block after each restore.
namespace brimza::fuzz
{
// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder
// ("brimza-fuzz-home-<pid>-…" under TMPDIR), so that every
// file the program reads or writes lies there, and starts the framework.
// Called from LLVMFuzzerInitialize (defined here for every target), before
// anything else.
void startSandbox();

// The sandbox's home folder.
juce::File home();

// Two short songs, "song.wav" and "tag.flac", in a folder at a fixed place
// that every run rewrites at start-up: the seeds' states, sets and Sketch
// sessions name them, so that a restore of a seed loads real audio.
juce::File songsFolder();

// A folder of this run's own ("brimza-fuzz-sets-<pid>", under the folder
// named by BRIMZA_FUZZ_SETS_PARENT, else /tmp), removed at exit, for the set
// that is loaded: "input Assets" in it holds copies of the songs, where a set
// loaded from "input.brimzaset" beside it finds its assets. Not in the
// sandbox, which may lie under /dev/shm: a drum folder of "/dev" would find
// the copies there. A crash skips the removal: the next run removes the
// folders (and sandboxes) of processes that no longer exist.
juce::File setsFolder();

// A new processor as the standalone application makes it at start-up.
std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> makeProcessor();

// A prepared processor as the standalone application has it, made once and
// kept for every input (as the application keeps its one processor).
BrimzaPlugKORVANEAudioProcessor& processor();

// One block of audio (and pending messages) through the processor, as the
// audio thread and the message thread would run right after a restore.
void runOneBlock();

// Deletes files that readers moved aside as unreadable, so that a long run
// leaves no heap of them.
void removeSetAside (const juce::File& folder);

// Bytes as a file in the sandbox.
juce::File writeInput (const juce::File& file, const std::uint8_t* data, size_t size);
} // namespace brimza::fuzz
