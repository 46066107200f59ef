// The interface identifiers of the view interfaces live here, as the SDK's
// definition files do not hold them.
#include "ProbeEditorView.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (Linux::IRunLoop)
DEF_CLASS_IID (Linux::IEventHandler)
DEF_CLASS_IID (Linux::ITimerHandler)
} // namespace Steinberg

using namespace Steinberg;

namespace brimza::probe
{
namespace
{
std::uint64_t currentThread() { return (std::uint64_t) pthread_self(); }

class EditorView final : public IPlugView, public Linux::IEventHandler, public Linux::ITimerHandler
{
public:
    EditorView (Log& l, void (*r) (Event)) : log (l), record (r)
    {
        ++log.viewsAlive;
        record (viewCreated);
    }

    ~EditorView()
    {
        stopRunLoopUse();
        --log.viewsAlive;
        record (viewDestroyed);
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPlugView::iid))
            *obj = static_cast<IPlugView*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IEventHandler::iid))
            *obj = static_cast<Linux::IEventHandler*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::ITimerHandler::iid))
            *obj = static_cast<Linux::ITimerHandler*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API isPlatformTypeSupported (FIDString type) override
    {
        if (log.editorMode == otherPlatformEditor)
            return kResultFalse;
        return type != nullptr && std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached (void* parent, FIDString type) override
    {
        record (viewAttached);
        log.attachThread = currentThread();
        log.attachedWithPlatformType = parent != nullptr && type != nullptr
                                       && std::strcmp (type, kPlatformTypeX11EmbedWindowID) == 0;
        if (log.editorMode == refusingEditor)
            return kResultFalse;

        if (frame != nullptr)
        {
            Linux::IRunLoop* loop = nullptr;
            if (frame->queryInterface (Linux::IRunLoop::iid, reinterpret_cast<void**> (&loop)) == kResultOk && loop != nullptr)
            {
                log.runLoopFromFrame = 1;
                startRunLoopUse (loop);
            }
        }
        return kResultOk;
    }

    tresult PLUGIN_API removed() override
    {
        record (viewRemoved);
        stopRunLoopUse();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel (float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown (char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp (char16, int16, int16) override { return kResultFalse; }

    tresult PLUGIN_API getSize (ViewRect* size) override
    {
        if (size == nullptr || log.editorMode == sizelessEditor)
            return kResultFalse;
        *size = current;
        return kResultOk;
    }

    tresult PLUGIN_API onSize (ViewRect* newSize) override
    {
        record (viewOnSize);
        if (newSize == nullptr)
            return kInvalidArgument;
        current = *newSize;
        log.viewWidth = current.getWidth();
        log.viewHeight = current.getHeight();
        if (log.confirmSizeInOnSize != 0 && frame != nullptr)
        {
            auto again = *newSize;
            log.nestedResizeResult = frame->resizeView (this, &again);
        }
        return kResultOk;
    }

    tresult PLUGIN_API onFocus (TBool) override { return kResultOk; }

    tresult PLUGIN_API setFrame (IPlugFrame* newFrame) override
    {
        record (newFrame != nullptr ? viewSetFrame : viewClearedFrame);
        frame = newFrame;
        return kResultOk;
    }

    tresult PLUGIN_API canResize() override { return log.editorMode == fixedSizeEditor ? kResultFalse : kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint (ViewRect*) override { return kResultOk; }

    // Run-loop callbacks.
    void PLUGIN_API onTimer() override
    {
        noteCallbackThread();
        ++log.timerTicks;
        // Keep one byte in the pipe: the event handler reads it.
        if (pipeFds[1] >= 0 && log.timerTicks % 2 == 0)
        {
            const char byte = 1;
            (void) ::write (pipeFds[1], &byte, 1);
        }
    }

    void PLUGIN_API onFDIsSet (Linux::FileDescriptor fd) override
    {
        noteCallbackThread();
        char byte = 0;
        if (fd == pipeFds[0] && ::read (fd, &byte, 1) == 1)
            ++log.fdEvents;
    }

private:
    void noteCallbackThread()
    {
        if (currentThread() != log.attachThread)
            log.callbackOffThread = 1;
    }

    void startRunLoopUse (Linux::IRunLoop* loop)
    {
        runLoop = loop;
        if (::pipe (pipeFds) != 0)
            pipeFds[0] = pipeFds[1] = -1;
        if (pipeFds[0] >= 0)
            runLoop->registerEventHandler (this, pipeFds[0]);
        runLoop->registerTimer (this, 5);
        const char byte = 1;
        if (pipeFds[1] >= 0)
            (void) ::write (pipeFds[1], &byte, 1);
    }

    void stopRunLoopUse()
    {
        if (runLoop == nullptr)
            return;
        runLoop->unregisterTimer (this);
        runLoop->unregisterEventHandler (this);
        runLoop = nullptr;
        for (auto& fd : pipeFds)
            if (fd >= 0)
            {
                ::close (fd);
                fd = -1;
            }
    }

    Log& log;
    void (*record) (Event);
    std::atomic<uint32> references { 1 };
    ViewRect current { 0, 0, 320, 200 };
    IPlugFrame* frame = nullptr;
    Linux::IRunLoop* runLoop = nullptr;
    int pipeFds[2] { -1, -1 };
};
} // namespace

IPlugView* createEditorView (Log& log, void (*record) (Event))
{
    if (log.editorMode == noEditor)
        return nullptr;
    return new EditorView (log, record);
}
} // namespace brimza::probe
