#include "platform/BackgroundPriority.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <pthread.h>
 #include <sched.h>
 #include <sys/resource.h>
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace brimza::platform
{
#if JUCE_LINUX
namespace
{
// The C library has no wrapper for the I/O priority calls.
constexpr int ioprioWhoProcess = 1, ioprioClassShift = 13, ioprioClassIdle = 3;

pid_t threadId() { return (pid_t) syscall (SYS_gettid); }
} // namespace

ScopedBackgroundPriority::ScopedBackgroundPriority()
{
    sched_param param {};
    if (pthread_getschedparam (pthread_self(), &oldPolicy, &param) != 0)
        return;
    oldPriority = param.sched_priority;
    errno = 0;
    oldNice = getpriority (PRIO_PROCESS, (id_t) threadId()); // of this thread alone on Linux
    if (errno != 0)
        oldNice = 0;
    oldIoPriority = (int) syscall (SYS_ioprio_get, ioprioWhoProcess, threadId());

    sched_param idle {};
    pthread_setschedparam (pthread_self(), SCHED_IDLE, &idle);
    setpriority (PRIO_PROCESS, (id_t) threadId(), 19);
    syscall (SYS_ioprio_set, ioprioWhoProcess, threadId(), ioprioClassIdle << ioprioClassShift);
    lowered = true;
}

ScopedBackgroundPriority::~ScopedBackgroundPriority()
{
    if (! lowered)
        return;
    sched_param param {};
    param.sched_priority = oldPriority;
    pthread_setschedparam (pthread_self(), oldPolicy, &param);
    setpriority (PRIO_PROCESS, (id_t) threadId(), oldNice);
    if (oldIoPriority >= 0)
        syscall (SYS_ioprio_set, ioprioWhoProcess, threadId(), oldIoPriority);
}
#else
ScopedBackgroundPriority::ScopedBackgroundPriority() {}
ScopedBackgroundPriority::~ScopedBackgroundPriority() {}
#endif
} // namespace brimza::platform
