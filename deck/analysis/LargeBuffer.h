#pragma once

#include <cstddef>
#include <new>
#include <utility>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace brimza
{
// Uninitialised floats for the analysis' long working buffers (a song's mono
// samples at its own rate and at the analysis rate, its band spectra). From
// a quarter of a megabyte up they are mapped on their own, aligned to the
// kernel's 2 MB pages and marked for them: fresh memory is faulted in a page
// at a time, and on a virtual machine a fault costs tens of microseconds,
// so faulting in two minutes of a 44.1 kHz song (21 MB in 4 kB pages) took
// longer than analysing it, and the faults of a 30-second clip's buffers
// cost a third of its analysis. Where large pages are not to be had, the
// mapping works with small ones as before.
class LargeBuffer
{
public:
    LargeBuffer() noexcept = default;

    explicit LargeBuffer (std::size_t count) : count (count)
    {
        if (count == 0)
            return;
        if (count > maxCount)
            throw std::bad_array_new_length();
        bytes = count * sizeof (float);
#if defined(__linux__)
        if (bytes >= mappedFrom)
        {
            // Over-map by one large page and unmap what lies either side
            // of the aligned span.
            const std::size_t span = (bytes + largePage - 1) / largePage * largePage;
            void* raw = mmap (nullptr, span + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (raw == MAP_FAILED)
                throw std::bad_alloc();
            auto* start = static_cast<char*> (raw);
            auto* aligned = reinterpret_cast<char*> ((reinterpret_cast<std::size_t> (start) + largePage - 1) / largePage * largePage);
            if (aligned > start)
                munmap (start, (std::size_t) (aligned - start));
            if (const std::size_t after = (std::size_t) (start + span + largePage - (aligned + span)); after > 0)
                munmap (aligned + span, after);
            madvise (aligned, span, MADV_HUGEPAGE);
            values = reinterpret_cast<float*> (aligned);
            mappedBytes = span;
            return;
        }
#endif
        values = static_cast<float*> (::operator new (bytes));
    }

    ~LargeBuffer() { release(); }

    LargeBuffer (LargeBuffer&& other) noexcept { *this = std::move (other); }
    LargeBuffer& operator= (LargeBuffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
            values = std::exchange (other.values, nullptr);
            count = std::exchange (other.count, 0);
            bytes = std::exchange (other.bytes, 0);
            mappedBytes = std::exchange (other.mappedBytes, 0);
        }
        return *this;
    }
    LargeBuffer (const LargeBuffer&) = delete;
    LargeBuffer& operator= (const LargeBuffer&) = delete;

    float* data() noexcept { return values; }
    const float* data() const noexcept { return values; }
    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    float& operator[] (std::size_t i) noexcept { return values[i]; }
    const float& operator[] (std::size_t i) const noexcept { return values[i]; }
    float* begin() noexcept { return values; }
    float* end() noexcept { return values + count; }
    const float* begin() const noexcept { return values; }
    const float* end() const noexcept { return values + count; }

private:
    static constexpr std::size_t largePage = std::size_t { 2 } << 20;
    // Below this the faults saved do not pay for clearing a whole large
    // page where faults are cheap (on bare metal).
    static constexpr std::size_t mappedFrom = std::size_t { 1 } << 18;
    static constexpr std::size_t maxCount = (~std::size_t { 0 } - largePage * 2) / sizeof (float);

    void release() noexcept
    {
        if (values == nullptr)
            return;
#if defined(__linux__)
        if (mappedBytes > 0)
            munmap (values, mappedBytes);
        else
#endif
            ::operator delete (values);
        values = nullptr;
    }

    float* values = nullptr;
    std::size_t count = 0, bytes = 0, mappedBytes = 0;
};
} // namespace brimza
