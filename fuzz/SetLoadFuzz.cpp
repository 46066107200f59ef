// A performance set file as the user opens it, followed by an audio block.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = brimza::fuzz::writeInput (brimza::fuzz::setsFolder().getChildFile ("input.brimzaset"), data, size);
    brimza::fuzz::processor().loadPerformanceSet (file);
    brimza::fuzz::runOneBlock();
    return 0;
}
