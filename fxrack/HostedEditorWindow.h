#pragma once

#include "platform/EditorHostWindow.h"
#include "platform/PluginRunLoop.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <memory>
#include <string>

namespace BrimzaPlugTorvix
{
class HostedEditorWindow;

// The frame handed to a plug-in's editor view: it applies the view's resize
// requests to its window. The window's record owns it, so nothing is counted.
// On Linux it also gives the view the run loop that serves its X connection
// and timers on the message thread.
class HostedChildEditorFrame final : public Steinberg::IPlugFrame
{
public:
    explicit HostedChildEditorFrame (HostedEditorWindow* windowToResize) : window (windowToResize) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1000; }
    Steinberg::uint32 PLUGIN_API release() override { return 1000; }

    // Message thread. kInvalidArgument for a view other than the one shown or
    // when there is no window; a request made from inside the view's own
    // onSize is answered kResultOk and not applied again.
    Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;

private:
    HostedEditorWindow* window;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<brimza::platform::PluginRunLoop> runLoop;
#endif
};

// The window around a hosted plug-in's own editor view. It hides rather than
// closes when the user clicks its close button, follows the view's resize
// requests, and keeps the same window and view for the life of its node;
// only close() (a failed attach, the destructor) tears them down, after which
// a later show builds them afresh. Message thread only.
class HostedEditorWindow
{
public:
    struct Record
    {
        Steinberg::IPlugView* view = nullptr; // one reference held
        // The window with its content area, its close handling and its parent.
        std::unique_ptr<brimza::platform::EditorHostWindow> window;
        std::unique_ptr<HostedChildEditorFrame> frame;
        bool closing = false;  // close() is running
        bool resizing = false; // a resize request is being applied
    };

    HostedEditorWindow();
    // Closes the window first.
    ~HostedEditorWindow();

    // Raises the existing window (re-attached to the current front window), or
    // creates the controller's editor view and a window of its size around it.
    // True when the window is shown; false when the controller has no editor
    // view, the view cannot live in this platform's windows, its size cannot
    // be read, or it refuses to attach (the half-built window is closed).
    bool show (Steinberg::Vst::IEditController& controller, const std::string& title);

    // Takes the window off the screen and detaches it from its parent.
    void hide();

    // Detaches and releases the view, then closes the window.
    void close();

    // What the user's close button does: hides a live window and keeps it
    // (false); lets a window that is going anyway close (true).
    bool windowShouldClose();

    const Record* getRecord() const { return record.get(); }

private:
    friend class HostedChildEditorFrame;

    std::unique_ptr<Record> record;

    HostedEditorWindow (const HostedEditorWindow&) = delete;
    HostedEditorWindow& operator= (const HostedEditorWindow&) = delete;
};

// "BrimzaPlugKORVANE • <class name>".
std::string hostedEditorTitle (const std::string& className);
} // namespace BrimzaPlugTorvix
