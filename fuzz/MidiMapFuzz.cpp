// MIDI map files: one the user imports, and the global map the processor
// reads at start-up. One processor serves every input, as making one per
// input would make the run too slow to matter: its map and pad colours are
// emptied before the global read, as a new processor's are.
#include "fuzz/FuzzSupport.h"
#include "platform/TextFileReading.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = brimza::fuzz::processor();
    // Read as the application reads a chosen file.
    const auto chosen = brimza::fuzz::writeInput (brimza::fuzz::home().getChildFile ("map.json"), data, size);
    if (const auto reading = brimza::textfile::read (chosen, brimza::midi::maxMapFileBytes); reading.wasRead())
        p.importMidiMappings (reading.text);

    p.midiMappings.clear();
    for (auto& colour : p.padColours)
        colour.store (0);
    const auto global = brimza::fuzz::writeInput (p.getGlobalMidiSettingsFile(), data, size);
    p.loadGlobalMidiMappings();
    brimza::fuzz::removeSetAside (global.getParentDirectory());
    return 0;
}
