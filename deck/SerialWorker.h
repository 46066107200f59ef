#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <mutex>

namespace brimza
{
// One thread that runs the jobs handed to it in order: the deck's frees of
// old decoders and buffers, the stem splits. Going away, it runs what is
// still queued and then waits for its thread however long that takes. The
// framework's thread pool instead gives its idle workers half a second to
// stop and then kills them, and a killed framework thread aborts the whole
// program: on a busy machine, closing the window crashed it.
class SerialWorker : private juce::Thread
{
public:
    explicit SerialWorker (const juce::String& name) : juce::Thread (name) { startThread(); }

    ~SerialWorker() override
    {
        signalThreadShouldExit();
        notify();
        stopThread (-1);
    }

    void add (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            jobs.push_back (std::move (job));
        }
        notify();
    }

private:
    void run() override
    {
        for (;;)
        {
            std::function<void()> job;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (! jobs.empty())
                {
                    job = std::move (jobs.front());
                    jobs.pop_front();
                }
            }
            if (job)
            {
                job();
                continue;
            }
            if (threadShouldExit())
                return;
            wait (-1);
        }
    }

    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
};
} // namespace brimza
