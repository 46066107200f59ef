#pragma once

#include <cstdint>
#include <functional>

namespace brimza::test
{
// Counts lock acquisitions and waits on another thread made on the calling
// thread between its construction (or the last reset) and a call of count(),
// as AllocationCounter counts allocations. The test program interposes the C
// library's entry points: pthread mutexes (lock, trylock, timed), read-write
// locks, spin locks, condition waits, semaphore waits, thread joins and futex
// waits made through syscall() (the standard library's atomic waits). Every
// juce::CriticalSection, std::mutex and the standard library's own mutex pools
// end up here; juce::SpinLock (a plain atomic) does not.
class LockCounter
{
public:
    LockCounter();
    void reset();
    std::uint64_t count() const;

    // Calls on this one object (the address of a pthread mutex, which is also
    // the address of the juce::CriticalSection that wraps it) are tallied
    // apart and left out of count(). One object per thread.
    void setExcluded (const void* object);
    std::uint64_t excludedCount() const;

private:
    std::uint64_t start = 0, excludedStart = 0;
};

// Records, on the calling thread while it lives, which objects (mutexes,
// condition variables, semaphores) the counted calls were made on and how
// often: a fixed table, so recording itself neither allocates nor locks.
// Lets a test tell apart the locks of sources it has named from any other.
class LockObjectLog
{
public:
    static constexpr int capacity = 64;
    struct Entry
    {
        const void* object = nullptr;
        std::uint64_t calls = 0;
    };

    LockObjectLog();
    ~LockObjectLog();

    // Forgets what was recorded so far.
    void clear();
    int size() const;
    const Entry& operator[] (int index) const;
    // Calls on objects beyond the table's capacity (counted, not recorded).
    std::uint64_t overflow() const;
};

// Total lock acquisitions and waits made on this thread since it started.
std::uint64_t locksOnThisThread();

// Counts the sleeps (nanosleep, clock_nanosleep, usleep) made on the calling
// thread since its construction. A thread that polls another one sleeps
// between looks: a call that must not wait for another thread may make none.
// Shows a wait without timing it, so a slow machine cannot make it pass or
// fail.
class SleepCounter
{
public:
    SleepCounter();
    std::uint64_t count() const;

private:
    std::uint64_t start = 0;
};

// Diagnostic mode: while one lives on a thread and the environment variable
// BRIMZA_RT_TRACE is set, every lock, wait or allocation counted on that
// thread prints its kind and a backtrace to standard error (resolve the
// executable's offsets with addr2line -f -C -e brimza_tests). Does nothing
// otherwise.
class RealtimeTrace
{
public:
    RealtimeTrace();
    ~RealtimeTrace();

private:
    bool enabled = false;
};

// Called by the allocation counter's hooks (and this file's own).
void traceRealtimeEvent (const char* what);
} // namespace brimza::test
