// The global cue database ("Cue Points.json") as the processor reads it at
// start-up and writes it back when it closes. One processor serves every
// input, as making one per input would make the run too slow to matter: its
// cue map is emptied before each input, as a new processor's is.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& p = brimza::fuzz::processor();
    {
        const juce::ScopedLock sl (p.songCuesLock);
        p.songCues.clear();
    }
    const auto file = brimza::fuzz::writeInput (p.getCueDatabaseFile(), data, size);
    p.loadGlobalCueDatabase();
    p.saveGlobalCueDatabase();
    brimza::fuzz::removeSetAside (file.getParentDirectory());
    return 0;
}
