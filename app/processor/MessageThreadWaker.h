#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <semaphore.h>

namespace brimza
{
// Runs a function on the message thread soon after a thread that must not
// lock or allocate (the audio thread) asks for it. Posting a message to the
// message thread locks and allocates, so the request only posts a semaphore;
// a thread of our own waits on it and posts the message.
class MessageThreadWaker : private juce::Thread,
                           private juce::AsyncUpdater
{
public:
    explicit MessageThreadWaker (std::function<void()> onMessageThread);
    ~MessageThreadWaker() override;

    // Lock-free and allocation-free: safe on the audio thread.
    void wake() noexcept { sem_post (&wakeup); }

private:
    void run() override;
    void handleAsyncUpdate() override;

    std::function<void()> callback;
    sem_t wakeup {};
};
} // namespace brimza
