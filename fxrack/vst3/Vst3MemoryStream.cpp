#include "fxrack/vst3/Vst3MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto available = std::max<int64> (0, (int64) data.size() - position);
    const auto count = (int32) std::min<int64> (numBytes, available);
    if (count > 0)
        std::memcpy (buffer, data.data() + position, (size_t) count);
    position += count;

    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;

    const auto end = (size_t) (position + numBytes);
    if (end > data.size())
        data.resize (end);
    if (numBytes > 0)
        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
    position += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = 0;
    switch (mode)
    {
        case kIBSeekSet: target = pos; break;
        case kIBSeekCur: target = position + pos; break;
        case kIBSeekEnd: target = (int64) data.size() + pos; break;
        default: return kInvalidArgument;
    }

    if (target < 0)
        return kInvalidArgument;

    position = target;
    if (result != nullptr)
        *result = position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultTrue;
}

tresult PLUGIN_API MemoryStream::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<IBStream> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}
} // namespace BrimzaPlugTorvix
