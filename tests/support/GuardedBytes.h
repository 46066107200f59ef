#pragma once

#include <cstddef>
#include <string>

namespace brimza::test
{
// A copy of some bytes placed so that the byte after the last one lies on a
// page that cannot be read: a reader that steps even one byte past the end
// crashes here in any build, not only under AddressSanitizer.
class GuardedBytes
{
public:
    explicit GuardedBytes (const std::string& bytes);
    GuardedBytes (const void* data, size_t size);
    ~GuardedBytes();

    GuardedBytes (const GuardedBytes&) = delete;
    GuardedBytes& operator= (const GuardedBytes&) = delete;

    const unsigned char* data() const noexcept { return start; }
    const char* chars() const noexcept { return reinterpret_cast<const char*> (start); }
    size_t size() const noexcept { return length; }

private:
    void* mapping = nullptr;
    size_t mappingSize = 0;
    const unsigned char* start = nullptr;
    size_t length = 0;
};
} // namespace brimza::test
