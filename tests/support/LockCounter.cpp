#include "support/LockCounter.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

// The test program replaces the C library's locking and waiting entry points
// with wrappers that count calls per thread and then call the library's own
// function, found with dlsym (RTLD_NEXT). Calls from the framework, the
// standard library and our own code all resolve here. The allocator wrappers
// (AllocationCounter.cpp) are independent of these: dlsym may allocate, which
// only counts as an allocation of the thread that first takes each kind of
// lock (never after a warm-up).
namespace
{
thread_local std::uint64_t threadLocks = 0;
thread_local std::uint64_t threadSleeps = 0;
thread_local std::uint64_t threadExcluded = 0;
thread_local const void* excludedObject = nullptr;
thread_local bool tracing = false;
thread_local bool insideTrace = false;

thread_local bool logging = false;
thread_local brimza::test::LockObjectLog::Entry objectLog[brimza::test::LockObjectLog::capacity];
thread_local int objectLogSize = 0;
thread_local std::uint64_t objectLogOverflow = 0;

void logObject (const void* object)
{
    for (int i = 0; i < objectLogSize; ++i)
    {
        if (objectLog[i].object == object)
        {
            ++objectLog[i].calls;
            return;
        }
    }
    if (objectLogSize == brimza::test::LockObjectLog::capacity)
    {
        ++objectLogOverflow;
        return;
    }
    objectLog[objectLogSize++] = { object, 1 };
}

void counted (const char* what, const void* object)
{
    if (object != nullptr && object == excludedObject)
    {
        ++threadExcluded;
        return;
    }
    ++threadLocks;
    if (logging)
        logObject (object);
    if (tracing)
        brimza::test::traceRealtimeEvent (what);
}

// The library's function of this name: the default version, or the given one
// where the library keeps an older one under the same name.
template <typename Fn>
Fn real (Fn& cache, const char* name, const char* version = nullptr)
{
    auto fn = __atomic_load_n (&cache, __ATOMIC_ACQUIRE);
    if (fn == nullptr)
    {
        void* found = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);
        if (found == nullptr)
            found = dlsym (RTLD_NEXT, name);
        if (found == nullptr)
            std::abort();
        fn = reinterpret_cast<Fn> (found);
        __atomic_store_n (&cache, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

#define BRIMZA_REAL(name, ...) \
    static decltype (&::name) cache_##name = nullptr; \
    const auto next = real (cache_##name, #name, ##__VA_ARGS__)

bool isFutexWait (long op)
{
    const long command = op & FUTEX_CMD_MASK;
    return command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET || command == FUTEX_LOCK_PI
           || command == FUTEX_WAIT_REQUEUE_PI;
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* m) __THROWNL
{
    BRIMZA_REAL (pthread_mutex_lock);
    counted ("pthread_mutex_lock", m);
    return next (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m) __THROWNL
{
    BRIMZA_REAL (pthread_mutex_trylock);
    counted ("pthread_mutex_trylock", m);
    return next (m);
}

int pthread_mutex_timedlock (pthread_mutex_t* __restrict m, const struct timespec* __restrict t) __THROWNL
{
    BRIMZA_REAL (pthread_mutex_timedlock);
    counted ("pthread_mutex_timedlock", m);
    return next (m, t);
}

int pthread_mutex_clocklock (pthread_mutex_t* __restrict m, clockid_t c, const struct timespec* __restrict t) __THROWNL
{
    BRIMZA_REAL (pthread_mutex_clocklock);
    counted ("pthread_mutex_clocklock", m);
    return next (m, c, t);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_rdlock);
    counted ("pthread_rwlock_rdlock", l);
    return next (l);
}

int pthread_rwlock_tryrdlock (pthread_rwlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_tryrdlock);
    counted ("pthread_rwlock_tryrdlock", l);
    return next (l);
}

int pthread_rwlock_timedrdlock (pthread_rwlock_t* __restrict l, const struct timespec* __restrict t) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_timedrdlock);
    counted ("pthread_rwlock_timedrdlock", l);
    return next (l, t);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_wrlock);
    counted ("pthread_rwlock_wrlock", l);
    return next (l);
}

int pthread_rwlock_trywrlock (pthread_rwlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_trywrlock);
    counted ("pthread_rwlock_trywrlock", l);
    return next (l);
}

int pthread_rwlock_timedwrlock (pthread_rwlock_t* __restrict l, const struct timespec* __restrict t) __THROWNL
{
    BRIMZA_REAL (pthread_rwlock_timedwrlock);
    counted ("pthread_rwlock_timedwrlock", l);
    return next (l, t);
}

int pthread_spin_lock (pthread_spinlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_spin_lock);
    counted ("pthread_spin_lock", const_cast<const void*> (static_cast<volatile const void*> (l)));
    return next (l);
}

int pthread_spin_trylock (pthread_spinlock_t* l) __THROWNL
{
    BRIMZA_REAL (pthread_spin_trylock);
    counted ("pthread_spin_trylock", const_cast<const void*> (static_cast<volatile const void*> (l)));
    return next (l);
}

// The library keeps an older condition variable under the same names; dlsym
// could hand that one out, so the current version is named.
int pthread_cond_wait (pthread_cond_t* __restrict c, pthread_mutex_t* __restrict m)
{
    BRIMZA_REAL (pthread_cond_wait, "GLIBC_2.3.2");
    counted ("pthread_cond_wait", c);
    return next (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* __restrict c, pthread_mutex_t* __restrict m,
                            const struct timespec* __restrict t)
{
    BRIMZA_REAL (pthread_cond_timedwait, "GLIBC_2.3.2");
    counted ("pthread_cond_timedwait", c);
    return next (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* __restrict c, pthread_mutex_t* __restrict m, __clockid_t clock,
                            const struct timespec* __restrict t)
{
    BRIMZA_REAL (pthread_cond_clockwait);
    counted ("pthread_cond_clockwait", c);
    return next (c, m, clock, t);
}

int sem_wait (sem_t* s)
{
    BRIMZA_REAL (sem_wait);
    counted ("sem_wait", s);
    return next (s);
}

int sem_timedwait (sem_t* __restrict s, const struct timespec* __restrict t)
{
    BRIMZA_REAL (sem_timedwait);
    counted ("sem_timedwait", s);
    return next (s, t);
}

int sem_clockwait (sem_t* __restrict s, clockid_t c, const struct timespec* __restrict t)
{
    BRIMZA_REAL (sem_clockwait);
    counted ("sem_clockwait", s);
    return next (s, c, t);
}

int sem_trywait (sem_t* s) __THROWNL
{
    BRIMZA_REAL (sem_trywait);
    counted ("sem_trywait", s);
    return next (s);
}

int pthread_join (pthread_t thread, void** result)
{
    BRIMZA_REAL (pthread_join);
    counted ("pthread_join", nullptr);
    return next (thread, result);
}

// Sleeps are counted apart from locks: test threads that stand in for a
// device sleep between blocks while counting locks.
int nanosleep (const struct timespec* wanted, struct timespec* left)
{
    BRIMZA_REAL (nanosleep);
    ++threadSleeps;
    return next (wanted, left);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* wanted, struct timespec* left)
{
    BRIMZA_REAL (clock_nanosleep);
    ++threadSleeps;
    return next (clock, flags, wanted, left);
}

int usleep (useconds_t microseconds)
{
    BRIMZA_REAL (usleep);
    ++threadSleeps;
    return next (microseconds);
}

// Futex waits made outside the pthread functions (the standard library's
// atomic waits and futures) go through syscall(); its arguments are passed on
// as the six machine words the kernel takes. Six are read whatever the caller
// passed (the kernel ignores the ones a call does not use); AddressSanitizer
// would report reading past a short argument list, so it skips this function.
__attribute__ ((no_sanitize ("address"))) long syscall (long number, ...) __THROW
{
    BRIMZA_REAL (syscall);
    va_list args;
    va_start (args, number);
    long a[6];
    for (auto& value : a)
        value = va_arg (args, long);
    va_end (args);
    if (number == SYS_futex && isFutexWait (a[1]))
        counted ("futex wait", reinterpret_cast<const void*> (a[0]));
    return next (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}

namespace brimza::test
{
std::uint64_t locksOnThisThread() { return threadLocks; }

SleepCounter::SleepCounter() : start (threadSleeps) {}

std::uint64_t SleepCounter::count() const { return threadSleeps - start; }

LockCounter::LockCounter() { reset(); }

void LockCounter::reset()
{
    start = threadLocks;
    excludedStart = threadExcluded;
}

std::uint64_t LockCounter::count() const { return threadLocks - start; }

void LockCounter::setExcluded (const void* object) { excludedObject = object; }

std::uint64_t LockCounter::excludedCount() const { return threadExcluded - excludedStart; }

LockObjectLog::LockObjectLog()
{
    clear();
    logging = true;
}

LockObjectLog::~LockObjectLog() { logging = false; }

void LockObjectLog::clear()
{
    objectLogSize = 0;
    objectLogOverflow = 0;
}

int LockObjectLog::size() const { return objectLogSize; }

const LockObjectLog::Entry& LockObjectLog::operator[] (int index) const { return objectLog[index]; }

std::uint64_t LockObjectLog::overflow() const { return objectLogOverflow; }

RealtimeTrace::RealtimeTrace()
{
    const char* flag = std::getenv ("BRIMZA_RT_TRACE");
    enabled = flag != nullptr && *flag != '\0' && std::strcmp (flag, "0") != 0;
    if (! enabled)
        return;
    // The first backtrace loads the unwinder (allocating, locking): do it now.
    void* frames[4];
    backtrace (frames, 4);
    tracing = true;
}

RealtimeTrace::~RealtimeTrace()
{
    if (enabled)
        tracing = false;
}

void traceRealtimeEvent (const char* what)
{
    if (! tracing || insideTrace)
        return;
    insideTrace = true;
    const char banner[] = "\n=== realtime trace: ";
    [[maybe_unused]] auto w = write (STDERR_FILENO, banner, sizeof (banner) - 1);
    w = write (STDERR_FILENO, what, std::strlen (what));
    w = write (STDERR_FILENO, "\n", 1);
    void* frames[40];
    const int n = backtrace (frames, 40);
    backtrace_symbols_fd (frames, n, STDERR_FILENO);
    insideTrace = false;
}
} // namespace brimza::test
