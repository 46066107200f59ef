#include "platform/PluginRunLoop.h"

#if JUCE_LINUX || JUCE_BSD

#include <algorithm>

namespace brimza::platform
{
using namespace Steinberg;

class PluginRunLoop::TimerCaller final : private juce::Timer
{
public:
    TimerCaller (Linux::ITimerHandler* h, int intervalMs) : handler (h) { startTimer (intervalMs); }
    ~TimerCaller() override { stopTimer(); }

    Linux::ITimerHandler* const handler;

private:
    // The handler may unregister itself from here, which deletes this object:
    // nothing of it is touched after the call.
    void timerCallback() override { handler->onTimer(); }
};

PluginRunLoop::PluginRunLoop() = default;

PluginRunLoop::~PluginRunLoop()
{
    std::vector<int> fds;
    for (const auto& r : handlers)
        if (std::find (fds.begin(), fds.end(), r.fd) == fds.end())
            fds.push_back (r.fd);
    for (auto fd : fds)
        juce::LinuxEventLoop::unregisterFdCallback (fd);
}

tresult PLUGIN_API PluginRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;

    const bool fdWatched = std::any_of (handlers.begin(), handlers.end(), [fd] (const Registration& r) { return r.fd == fd; });
    handlers.push_back ({ handler, fd });

    if (! fdWatched)
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int readyFd) { dispatch (readyFd); });
    return kResultTrue;
}

tresult PLUGIN_API PluginRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;

    bool found = false;
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        if (it->handler != handler)
        {
            ++it;
            continue;
        }

        found = true;
        const auto fd = it->fd;
        it = handlers.erase (it);
        if (std::none_of (handlers.begin(), handlers.end(), [fd] (const Registration& r) { return r.fd == fd; }))
            juce::LinuxEventLoop::unregisterFdCallback (fd);
    }
    return found ? kResultTrue : kInvalidArgument;
}

void PluginRunLoop::dispatch (int fd)
{
    // A copy: a handler may unregister itself or another one while it runs.
    std::vector<Linux::IEventHandler*> ready;
    for (const auto& r : handlers)
        if (r.fd == fd)
            ready.push_back (r.handler);

    for (auto* handler : ready)
    {
        const bool stillRegistered = std::any_of (handlers.begin(), handlers.end(), [&] (const Registration& r)
                                                  { return r.fd == fd && r.handler == handler; });
        if (stillRegistered)
            handler->onFDIsSet (fd);
    }
}

tresult PLUGIN_API PluginRunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    timers.push_back (std::make_unique<TimerCaller> (handler, (int) std::min<Linux::TimerInterval> (milliseconds, 1u << 30)));
    return kResultTrue;
}

tresult PLUGIN_API PluginRunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    const auto before = timers.size();
    timers.remove_if ([handler] (const std::unique_ptr<TimerCaller>& t) { return t->handler == handler; });
    return timers.size() != before ? kResultTrue : kInvalidArgument;
}

tresult PLUGIN_API PluginRunLoop::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

size_t PluginRunLoop::numEventHandlers() const { return handlers.size(); }
} // namespace brimza::platform

#endif
