#pragma once

#include <juce_events/juce_events.h>

#include <pluginterfaces/gui/iplugview.h>

#include <list>
#include <memory>
#include <vector>

namespace brimza::platform
{
#if JUCE_LINUX || JUCE_BSD
// The run loop that plug-in editor views on Linux ask their host for: they
// register the file descriptor of their own X connection and an idle timer,
// and expect both to be served on the thread that drives their view. Both are
// served on the message thread, from the framework's event loop.
//
// Shared by every hosted plug-in; hold it through a juce::SharedResourcePointer
// so that it lives as long as a host context or an editor needs it. Message
// thread only. Handlers may unregister themselves (or others) from inside
// their callbacks.
class PluginRunLoop final : public Steinberg::Linux::IRunLoop
{
public:
    PluginRunLoop();
    ~PluginRunLoop();

    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                 Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

    // Lives as long as its shared holders; plug-ins do not own it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;

    size_t numEventHandlers() const;
    size_t numTimers() const { return timers.size(); }

private:
    struct Registration
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };

    class TimerCaller;

    void dispatch (int fd);

    std::vector<Registration> handlers;
    std::list<std::unique_ptr<TimerCaller>> timers;

    JUCE_DECLARE_NON_COPYABLE (PluginRunLoop)
};
#endif
} // namespace brimza::platform
