#pragma once

#include <cstdint>
#include <functional>

namespace brimza::test
{
// Counts heap allocations (malloc, calloc, realloc, aligned allocations and
// therefore every operator new) made on the calling thread between its
// construction (or the last reset) and a call of count(). Used to prove that
// audio-thread code allocates nothing once it is warmed up.
class AllocationCounter
{
public:
    AllocationCounter();
    void reset();
    std::uint64_t count() const;
    // Blocks handed back to the allocator (free, and so every operator
    // delete) over the same span: freeing is allocator work too.
    std::uint64_t frees() const;

private:
    std::uint64_t start = 0, freesStart = 0;
};

// Total allocations made on this thread since it started.
std::uint64_t allocationsOnThisThread();
// Total frees (of a non-null pointer) made on this thread since it started.
std::uint64_t freesOnThisThread();

// Runs `work` on a thread of its own, as the audio thread would run it, and
// returns how many allocations it made there.
std::uint64_t allocationsOnOwnThread (const std::function<void()>& work);
} // namespace brimza::test
