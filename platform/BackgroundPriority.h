#pragma once

namespace brimza::platform
{
// While it lives, the calling thread runs only on CPU time (and disk time)
// that nothing else wants: the scheduler's idle class, the lowest nice
// value and the idle I/O class. For long work beside the performance, such
// as a stem split, so that it never takes a core from the audio thread or
// the screen. Leaving restores what the thread had, as far as the system
// lets an unprivileged thread raise itself again.
class ScopedBackgroundPriority
{
public:
    ScopedBackgroundPriority();
    ~ScopedBackgroundPriority();

    ScopedBackgroundPriority (const ScopedBackgroundPriority&) = delete;
    ScopedBackgroundPriority& operator= (const ScopedBackgroundPriority&) = delete;

private:
    int oldPolicy = 0, oldPriority = 0, oldNice = 0, oldIoPriority = -1;
    bool lowered = false;
};
} // namespace brimza::platform
