#pragma once

#include "fxrack/vst3/Vst3RefCounting.h"

#include <pluginterfaces/base/ibstream.h>

#include <vector>

namespace BrimzaPlugTorvix
{
// A growable in-memory stream, used to hand a component's state to its
// controller.
class MemoryStream final : public Steinberg::IBStream, public RefCounted
{
public:
    MemoryStream() = default;

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

    const std::vector<char>& getData() const { return data; }

private:
    std::vector<char> data;
    Steinberg::int64 position = 0;
};
} // namespace BrimzaPlugTorvix
