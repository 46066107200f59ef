// A saved processor state as the host or the application hands it back,
// followed by an audio block.
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    brimza::fuzz::processor().setStateInformation (data, (int) size);
    brimza::fuzz::runOneBlock();
    return 0;
}
