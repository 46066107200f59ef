#include "support/GuardedBytes.h"

#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace brimza::test
{
GuardedBytes::GuardedBytes (const std::string& bytes) : GuardedBytes (bytes.data(), bytes.size()) {}

GuardedBytes::GuardedBytes (const void* data, size_t size) : length (size)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    const auto dataPages = (size + page - 1) / page + 1;
    mappingSize = (dataPages + 1) * page;
    mapping = mmap (nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::runtime_error ("mmap failed");

    auto* guard = static_cast<unsigned char*> (mapping) + dataPages * page;
    mprotect (guard, page, PROT_NONE);
    auto* first = guard - size;
    if (size > 0)
        std::memcpy (first, data, size);
    start = first;
}

GuardedBytes::~GuardedBytes() { munmap (mapping, mappingSize); }
} // namespace brimza::test
