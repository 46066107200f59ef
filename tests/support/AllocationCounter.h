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

private:
    std::uint64_t start = 0;
};

// Total allocations made on this thread since it started.
std::uint64_t allocationsOnThisThread();

// Runs `work` on a thread of its own, as the audio thread would run it, and
// returns how many allocations it made there.
std::uint64_t allocationsOnOwnThread (const std::function<void()>& work);
} // namespace brimza::test
