#include "fxrack/HostedEditorWindow.h"

#include "fxrack/vst3/Vst3RefCounting.h"

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

std::string hostedEditorTitle (const std::string& className)
{
    return "BrimzaPlugKORVANE \xe2\x80\xa2 " + className;
}

tresult PLUGIN_API HostedChildEditorFrame::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IPlugFrame::iid))
    {
        *obj = static_cast<IPlugFrame*> (this);
        return kResultOk;
    }
#if JUCE_LINUX || JUCE_BSD
    // Editor views on Linux find the host's run loop through their frame.
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        *obj = static_cast<Linux::IRunLoop*> (&runLoop.get());
        return kResultOk;
    }
#endif
    return noInterface (obj);
}

tresult PLUGIN_API HostedChildEditorFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (window == nullptr || newSize == nullptr)
        return kInvalidArgument;

    auto* record = window->record.get();
    if (record == nullptr || view == nullptr || view != record->view || record->window == nullptr)
        return kInvalidArgument;

    // Plug-ins that confirm a size by asking for it again from inside onSize.
    if (record->resizing)
        return kResultOk;

    record->resizing = true;
    record->window->setContentSize (newSize->right - newSize->left, newSize->bottom - newSize->top);
    const auto result = view->onSize (newSize);
    record->resizing = false;
    return result;
}

HostedEditorWindow::HostedEditorWindow() : record (std::make_unique<Record>()) {}

HostedEditorWindow::~HostedEditorWindow()
{
    close();
}

bool HostedEditorWindow::show (Vst::IEditController& controller, const std::string& title)
{
    if (record == nullptr)
        record = std::make_unique<Record>();

    if (auto* window = record->window.get())
    {
        window->attachToFrontWindow();
        window->setTitle (title);
        window->showAtFront();
        return true;
    }

    IPtr<IPlugView> view = owned (controller.createView (Vst::ViewType::kEditor));
    if (view == nullptr)
        return false;

    const auto* platformType = brimza::platform::EditorHostWindow::viewPlatformType();
    ViewRect size {};
    if (view->isPlatformTypeSupported (platformType) != kResultOk || view->getSize (&size) != kResultOk)
        return false;

    const bool resizable = view->canResize() == kResultTrue;
    auto window = brimza::platform::EditorHostWindow::create (title, size.getWidth(), size.getHeight(), resizable);
    window->shouldClose = [this] { return windowShouldClose(); };
    window->attachToFrontWindow();
    record->window = std::move (window);

    view->addRef();
    if (record->view != nullptr)
        record->view->release();
    record->view = view.get();

    record->frame = std::make_unique<HostedChildEditorFrame> (this);
    view->setFrame (record->frame.get());

    if (view->attached (record->window->viewParent(), platformType) != kResultOk)
    {
        close();
        return false;
    }

    record->window->centre();
    record->window->showAtFront();
    return true;
}

void HostedEditorWindow::hide()
{
    if (record == nullptr || record->window == nullptr || record->closing)
        return;

    record->window->detachFromParent();
    record->window->orderOut();
}

void HostedEditorWindow::close()
{
    if (record == nullptr || record->closing)
        return;

    record->closing = true;

    if (auto* view = record->view)
    {
        view->setFrame (nullptr);
        view->removed();
        record->view = nullptr;
        view->release();
    }

    record->frame.reset();

    if (auto window = std::move (record->window))
    {
        window->shouldClose = nullptr;
        window->detachFromParent();
        window.reset();
    }

    record->closing = false;
}

bool HostedEditorWindow::windowShouldClose()
{
    if (record != nullptr && record->window != nullptr && ! record->closing)
    {
        hide();
        return false;
    }
    return true;
}
} // namespace BrimzaPlugTorvix
