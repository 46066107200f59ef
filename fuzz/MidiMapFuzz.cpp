// MIDI map files: one the user imports, and the global map a new processor
// reads at start-up.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = brimza::fuzz::processor();
    // Read as the application reads a chosen file.
    const auto chosen = brimza::fuzz::writeInput (brimza::fuzz::home().getChildFile ("map.json"), data, size);
    p.importMidiMappings (chosen.loadFileAsString());

    const auto global = brimza::fuzz::writeInput (p.getGlobalMidiSettingsFile(), data, size);
    brimza::fuzz::makeProcessor().reset();
    brimza::fuzz::removeSetAside (global.getParentDirectory());
    return 0;
}
