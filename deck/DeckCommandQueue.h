#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace brimza
{
// Keeps deck commands in issue order without ever blocking the audio thread.
//
// A command issued on a thread that must not block (any thread other than the
// message thread and this queue's own worker, in practice the audio thread
// running mapped MIDI) is put into a fixed lock-free queue and carried out by
// the worker, which may wait there for the audio thread to acknowledge a
// transport stop. A command issued on the message thread first carries out
// everything still queued, then runs at once. Both run under one lock, so
// commands take effect one at a time in the order they were issued.
class DeckCommandQueue
{
public:
    struct Command
    {
        enum class Type
        {
            togglePlay,
            stop,
            stopSongAndRewind,
            triggerAt,
            seekTo,
            setSampleBank
        };

        Type type = Type::stop;
        double time = 0.0;
        int value = 0;
    };

    static constexpr int capacity = 256;

    explicit DeckCommandQueue (std::function<void (const Command&)> executor);
    ~DeckCommandQueue();

    // Carries out `command` now (after the queued ones) or, on a thread that
    // must not block, queues it. A command that only writes atomics (jump and
    // seek) runs at once on such a thread too when nothing is queued before it.
    // A full queue drops the command and returns false.
    bool submit (const Command& command);

    // Runs `fn` after every queued command, holding the order lock, so that
    // operations that are not queued commands (loading, clearing) still take
    // their place in the order.
    template <typename Fn>
    auto runInOrder (Fn&& fn)
    {
        const juce::ScopedLock sl (orderLock);
        drainLocked();
        return fn();
    }

    // Carries out every queued command now. Waits while another thread is
    // carrying out commands.
    void drain();

    // Ends the worker; queued commands are discarded. Called before the deck's
    // players go away.
    void shutdown();

    // True on threads that must not block for the transport's stop handshake.
    bool callerMustNotBlock() const;

private:
    class Worker;

    void drainLocked();
    bool push (const Command& command);

    std::function<void (const Command&)> execute;
    juce::CriticalSection orderLock;
    juce::SpinLock producerLock;
    juce::AbstractFifo fifo { capacity };
    std::array<Command, capacity> slots {};
    std::atomic<int> pendingCount { 0 };
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (DeckCommandQueue)
};
} // namespace brimza
