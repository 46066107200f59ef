// The global cue database ("Cue Points.json") as a new processor finds it at
// start-up.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = brimza::fuzz::writeInput (brimza::fuzz::processor().getCueDatabaseFile(), data, size);
    brimza::fuzz::makeProcessor().reset();
    brimza::fuzz::removeSetAside (file.getParentDirectory());
    return 0;
}
