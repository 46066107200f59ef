#include "app/processor/MessageThreadWaker.h"

namespace brimza
{
MessageThreadWaker::MessageThreadWaker (std::function<void()> onMessageThread)
    : juce::Thread ("Brimza message wake-up"), callback (std::move (onMessageThread))
{
    sem_init (&wakeup, 0, 0);
    startThread();
}

MessageThreadWaker::~MessageThreadWaker()
{
    signalThreadShouldExit();
    wake();
    stopThread (4000);
    cancelPendingUpdate();
    sem_destroy (&wakeup);
}

void MessageThreadWaker::run()
{
    while (! threadShouldExit())
    {
        while (sem_wait (&wakeup) != 0)
        {
            // interrupted by a signal: wait again
        }
        if (threadShouldExit())
            return;
        // Many wake-ups before the message thread gets round to it make one
        // update.
        triggerAsyncUpdate();
    }
}

void MessageThreadWaker::handleAsyncUpdate()
{
    if (callback != nullptr)
        callback();
}
} // namespace brimza
