#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace brimza
{
// Work that the audio thread must not do itself (reading or hashing files,
// loading songs, growing the cue map under its lock) is handed to the message
// thread through this queue, in the order it was asked for. A call is a plain
// function pointer with two int arguments, so posting one never allocates,
// locks or waits: it is a copy into a preallocated ring.
//
// One producer at a time (the audio thread) and one consumer (the message
// thread, which runs the calls with runAll).
template <typename Owner, int capacity>
class DeferredCalls
{
public:
    using Function = void (*) (Owner&, int, int);

    // Queues a call; false when the queue is full (the call is then dropped).
    bool post (Function function, int a, int b) noexcept
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 < 1)
            return false;

        calls[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = { function, a, b };
        return true;
    }

    // Runs every queued call in order, including calls that the running ones
    // queue themselves.
    void runAll (Owner& owner)
    {
        for (;;)
        {
            Call call;
            {
                const auto scope = fifo.read (1);
                if (scope.blockSize1 + scope.blockSize2 < 1)
                    return;
                call = calls[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
            }
            if (call.function != nullptr)
                call.function (owner, call.a, call.b);
        }
    }

    int numPending() const noexcept { return fifo.getNumReady(); }

private:
    struct Call
    {
        Function function = nullptr;
        int a = 0, b = 0;
    };

    // AbstractFifo keeps one slot free to tell full from empty.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<Call, (size_t) capacity + 1> calls {};
};
} // namespace brimza
