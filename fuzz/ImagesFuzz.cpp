// Skin and cover pictures: the bytes of a chosen skin file or of a picture
// embedded in a song.
#include "fuzz/FuzzSupport.h"
#include "platform/ImageDecoding.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    brimza::platform::decodeImage (data, size);
    return 0;
}
