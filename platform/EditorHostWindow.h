#pragma once

#include <functional>
#include <memory>
#include <string>

namespace brimza::platform
{
// The window around a hosted plug-in's own editor view: a top-level window
// whose content area is the native parent that the view attaches itself to.
// It floats as a child of another window of the application (its "parent"),
// takes that window's stacking level, and only asks its owner what to do when
// the user clicks its close button.
//
// Written against no GUI header, so that the host code that drives it builds
// without the GUI modules; the platform's implementation (and a headless one
// in the host's sanitizer tests) provides create(). Message thread only.
class EditorHostWindow
{
public:
    // A window of the application's own: created hidden, not yet a child of
    // anything, at the normal level, with a content area of the given size.
    static std::unique_ptr<EditorHostWindow> create (const std::string& title, int contentWidth, int contentHeight,
                                                     bool resizable);

    // Closes the window: detached from its parent and gone from the screen.
    virtual ~EditorHostWindow() = default;

    // The kind of native parent that plug-in views are attached to here (a
    // VST3 platform type name).
    static const char* viewPlatformType();

    // The native handle of the content area, the parent of the plug-in's view.
    virtual void* viewParent() = 0;

    virtual void setTitle (const std::string& title) = 0;
    virtual std::string getTitle() const = 0;

    virtual void setContentSize (int width, int height) = 0;
    virtual int getContentWidth() const = 0;
    virtual int getContentHeight() const = 0;
    virtual bool isResizable() const = 0;

    // Attaches to the application's front window other than this one (the
    // key window, else the frontmost visible window, else the main window)
    // and takes its level; when that is already the parent only the level is
    // taken again. Without such a window nothing changes.
    virtual void attachToFrontWindow() = 0;

    // Stops being a child of its parent (if that still exists).
    virtual void detachFromParent() = 0;

    // The window it is a child of: an opaque handle of that window, null when
    // it has none or the parent is gone.
    virtual const void* getParentWindow() const = 0;
    virtual bool isAlwaysOnTop() const = 0;

    // Centred on the screen of its parent (or the main screen).
    virtual void centre() = 0;

    // Shown at the front and made the key window.
    virtual void showAtFront() = 0;

    // Taken off the screen; the window and its content stay as they are.
    virtual void orderOut() = 0;

    virtual bool isShowing() const = 0;

    // Asked when the user clicks the close button: true lets the window close
    // (it is taken off the screen), false keeps it as the owner left it.
    std::function<bool()> shouldClose;
};
} // namespace brimza::platform
