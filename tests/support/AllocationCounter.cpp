#include "support/AllocationCounter.h"
#include "support/LockCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define BRIMZA_ASAN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRIMZA_ASAN_ALLOCATOR 1
#endif
#endif

namespace
{
thread_local std::uint64_t threadAllocations = 0;
thread_local std::uint64_t threadFrees = 0;

// Every allocation entry point counts through here; in the diagnostic mode
// (LockCounter.h) it also prints where the allocation came from.
void countAllocation (const char* what)
{
    ++threadAllocations;
    brimza::test::traceRealtimeEvent (what);
}
}

#ifdef BRIMZA_ASAN_ALLOCATOR
// Under AddressSanitizer the sanitizer owns malloc and its relatives (a
// replacement of our own crashes its start-up), so allocations and frees are
// counted through its hooks, which it calls on the calling thread for each.
#include <sanitizer/allocator_interface.h>

namespace
{
void onSanitizerMalloc (const volatile void*, size_t) { countAllocation ("malloc"); }
void onSanitizerFree (const volatile void* p)
{
    if (p != nullptr)
    {
        ++threadFrees;
        brimza::test::traceRealtimeEvent ("free");
    }
}

[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree);
}
#else
// The test program replaces the C allocator entry points with thin wrappers
// around glibc's own implementations that count calls per thread. Everything
// else (operator new, std containers, juce::HeapBlock) ends up here.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

extern "C"
{
void* malloc (size_t size)
{
    countAllocation ("malloc");
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    countAllocation ("calloc");
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    countAllocation ("realloc");
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // Freeing nothing is no work for the allocator.
    if (p != nullptr)
    {
        ++threadFrees;
        brimza::test::traceRealtimeEvent ("free");
    }
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation ("memalign");
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation ("aligned_alloc");
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    countAllocation ("posix_memalign");
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

namespace brimza::test
{
std::uint64_t allocationsOnThisThread() { return threadAllocations; }
std::uint64_t freesOnThisThread() { return threadFrees; }

AllocationCounter::AllocationCounter() { reset(); }

void AllocationCounter::reset()
{
    start = threadAllocations;
    freesStart = threadFrees;
}

std::uint64_t AllocationCounter::count() const { return threadAllocations - start; }
std::uint64_t AllocationCounter::frees() const { return threadFrees - freesStart; }

std::uint64_t allocationsOnOwnThread (const std::function<void()>& work)
{
    std::uint64_t allocations = 0;
    std::thread thread ([&] {
        AllocationCounter counter;
        work();
        allocations = counter.count();
    });
    thread.join();
    return allocations;
}
} // namespace brimza::test
