// The sanitizer build of the host has no GUI modules: its editor windows are
// plain records of what was asked of them. Plug-in views attach to a dummy
// parent handle, so only views that draw nothing (the probe's) can be shown.
#include "platform/EditorHostWindow.h"
#include "support/EditorWindows.h"

#include <pluginterfaces/gui/iplugview.h>

namespace brimza::platform
{
namespace
{
class HeadlessEditorHostWindow final : public EditorHostWindow
{
public:
    HeadlessEditorHostWindow (const std::string& t, int w, int h, bool r) : title (t), width (w), height (h), resizable (r) {}

    void* viewParent() override { return &parentHandle; }
    void setTitle (const std::string& t) override { title = t; }
    std::string getTitle() const override { return title; }
    void setContentSize (int w, int h) override
    {
        width = w;
        height = h;
    }
    int getContentWidth() const override { return width; }
    int getContentHeight() const override { return height; }
    bool isResizable() const override { return resizable; }
    // There are no other windows to attach to.
    void attachToFrontWindow() override {}
    void detachFromParent() override {}
    const void* getParentWindow() const override { return nullptr; }
    bool isAlwaysOnTop() const override { return false; }
    void centre() override {}
    void showAtFront() override { showing = true; }
    void orderOut() override { showing = false; }
    bool isShowing() const override { return showing; }

private:
    std::string title;
    int width, height;
    bool resizable;
    bool showing = false;
    unsigned long parentHandle = 1;
};
} // namespace

const char* EditorHostWindow::viewPlatformType() { return Steinberg::kPlatformTypeX11EmbedWindowID; }

std::unique_ptr<EditorHostWindow> EditorHostWindow::create (const std::string& title, int contentWidth, int contentHeight,
                                                            bool resizable)
{
    return std::make_unique<HeadlessEditorHostWindow> (title, contentWidth, contentHeight, resizable);
}
} // namespace brimza::platform

namespace brimza::test
{
bool prepareEditorWindows() { return true; }
} // namespace brimza::test
