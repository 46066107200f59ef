#include "deck/DeckCommandQueue.h"
#include "engine/AudioBlockScope.h"

#include <juce_events/juce_events.h>

#include <semaphore.h>

namespace brimza
{
// The thread that carries out queued commands. It sleeps on a semaphore,
// which the audio thread can post without taking any lock.
class DeckCommandQueue::Worker : public juce::Thread
{
public:
    explicit Worker (DeckCommandQueue& q) : juce::Thread ("BrimzaPlug deck commands"), queue (q)
    {
        sem_init (&wakeup, 0, 0);
    }

    ~Worker() override
    {
        finish();
        sem_destroy (&wakeup);
    }

    void wake() noexcept { sem_post (&wakeup); }

    void finish()
    {
        signalThreadShouldExit();
        wake();
        stopThread (4000);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            while (sem_wait (&wakeup) != 0)
            {
                // interrupted by a signal: wait again
            }

            if (threadShouldExit())
                return;

            queue.drain();
        }
    }

private:
    DeckCommandQueue& queue;
    sem_t wakeup {};
};

DeckCommandQueue::DeckCommandQueue (std::function<void (const Command&)> executor) : execute (std::move (executor))
{
    worker = std::make_unique<Worker> (*this);
    worker->startThread();
}

DeckCommandQueue::~DeckCommandQueue()
{
    shutdown();
}

void DeckCommandQueue::shutdown()
{
    if (worker != nullptr)
    {
        worker->finish();
        worker.reset();
    }
}

bool DeckCommandQueue::callerMustNotBlock() const
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false; // no message loop at all: a command-line run, nothing renders audio

    // Inside an audio block; asking the framework would take a lock.
    if (AudioBlockScope::isActive())
        return true;

    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    return worker == nullptr || juce::Thread::getCurrentThreadId() != worker->getThreadId();
}

bool DeckCommandQueue::submit (const Command& command)
{
    if (! callerMustNotBlock())
    {
        const juce::ScopedLock sl (orderLock);
        drainLocked();
        execute (command);
        return true;
    }

    const bool onlyAtomics = command.type == Command::Type::triggerAt || command.type == Command::Type::seekTo;
    if (onlyAtomics && pendingCount.load() == 0)
    {
        execute (command);
        return true;
    }

    if (! push (command))
        return false;

    if (worker != nullptr)
        worker->wake();
    return true;
}

bool DeckCommandQueue::push (const Command& command)
{
    // Producers are normally only the audio thread; the spin lock only keeps
    // a second non-blocking producer from corrupting the queue.
    const juce::SpinLock::ScopedLockType sl (producerLock);
    if (fifo.getFreeSpace() < 1)
        return false;

    pendingCount.fetch_add (1);
    const auto scope = fifo.write (1);
    if (scope.blockSize1 > 0)
        slots[(size_t) scope.startIndex1] = command;
    else
        slots[(size_t) scope.startIndex2] = command;
    return true;
}

void DeckCommandQueue::drain()
{
    const juce::ScopedLock sl (orderLock);
    drainLocked();
}

void DeckCommandQueue::drainLocked()
{
    while (fifo.getNumReady() > 0)
    {
        Command command;
        {
            const auto scope = fifo.read (1);
            command = scope.blockSize1 > 0 ? slots[(size_t) scope.startIndex1] : slots[(size_t) scope.startIndex2];
        }
        execute (command);
        pendingCount.fetch_sub (1);
    }
}
} // namespace brimza
