// The editor window of a hosted plug-in on Linux: a framework document window
// whose content is an XEmbed host window. The plug-in's view creates its own X
// window inside that host window; being a child of another window of ours is
// the X11 transient-for relation, which window managers keep above its parent.
#if defined(__linux__) || defined(__FreeBSD__)

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_extra/juce_gui_extra.h>

#include "platform/EditorHostWindow.h"

#include <pluginterfaces/gui/iplugview.h>

namespace brimza::platform
{
namespace
{
bool isOrdinaryWindow (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr && (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) == 0;
}

// The window an editor attaches to: the key (active) window, else the
// frontmost visible window, else the application's main window (its oldest
// top-level window). Never `exclude`.
juce::Component* frontReferenceWindow (const juce::Component* exclude)
{
    if (auto* key = juce::TopLevelWindow::getActiveTopLevelWindow(); key != nullptr && key != exclude)
        return key;

    auto& desktop = juce::Desktop::getInstance();
    // The desktop keeps its windows back to front.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != exclude && c->isVisible() && isOrdinaryWindow (*c)
                                                && ! c->getPeer()->isMinimised())
            return c;

    if (juce::TopLevelWindow::getNumTopLevelWindows() > 0)
    {
        auto* main = juce::TopLevelWindow::getTopLevelWindow (0);
        return main != exclude ? main : nullptr;
    }
    return nullptr;
}

::Window nativeWindowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

void setTransientFor (juce::Component& window, juce::Component* parent)
{
    const auto child = nativeWindowOf (window);
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (child == 0 || display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    if (const auto owner = parent != nullptr ? nativeWindowOf (*parent) : 0; owner != 0)
    {
        long value = (long) owner;
        x->xChangeProperty (display, child, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*> (&value), 1);
    }
    else
    {
        x->xDeleteProperty (display, child, XA_WM_TRANSIENT_FOR);
    }
    x->xFlush (display);
}

class X11EditorHostWindow final : public EditorHostWindow
{
public:
    X11EditorHostWindow (const std::string& title, int width, int height, bool resizable)
        : window (*this, title)
    {
        window.setUsingNativeTitleBar (true);
        window.setResizable (resizable, false);
        content.setSize (std::max (1, width), std::max (1, height));
        window.setContentNonOwned (&content, true);
    }

    ~X11EditorHostWindow() override
    {
        shouldClose = nullptr;
        detachFromParent();
        window.setVisible (false);
        window.clearContentComponent();
    }

    void* viewParent() override { return (void*) (juce::pointer_sized_uint) content.getHostWindowID(); }

    void setTitle (const std::string& title) override { window.setName (juce::String::fromUTF8 (title.c_str())); }
    std::string getTitle() const override { return window.getName().toStdString(); }

    void setContentSize (int width, int height) override
    {
        content.setSize (std::max (1, width), std::max (1, height));
    }
    int getContentWidth() const override { return content.getWidth(); }
    int getContentHeight() const override { return content.getHeight(); }
    bool isResizable() const override { return window.isResizable(); }

    void attachToFrontWindow() override
    {
        auto* ref = frontReferenceWindow (&window);
        if (ref == nullptr)
            return;

        // Changing the level may give the window a new native peer, which
        // drops the transient-for hint: it is set again afterwards.
        window.setAlwaysOnTop (ref->isAlwaysOnTop());
        if (ref != parent.getComponent())
            detachFromParent();
        parent = ref;
        setTransientFor (window, ref);
    }

    void detachFromParent() override
    {
        if (parent != nullptr)
            setTransientFor (window, nullptr);
        parent = nullptr;
    }

    const void* getParentWindow() const override { return parent.getComponent(); }
    bool isAlwaysOnTop() const override { return window.isAlwaysOnTop(); }

    void centre() override { window.centreWithSize (window.getWidth(), window.getHeight()); }

    void showAtFront() override
    {
        if (window.isMinimised())
            window.setMinimised (false);
        window.setVisible (true);
        window.toFront (true);
    }

    void orderOut() override { window.setVisible (false); }
    bool isShowing() const override { return window.isVisible() && window.isOnDesktop(); }

private:
    class TopWindow final : public juce::DocumentWindow
    {
    public:
        TopWindow (X11EditorHostWindow& o, const std::string& title)
            : juce::DocumentWindow (juce::String::fromUTF8 (title.c_str()), juce::Colours::black,
                              juce::DocumentWindow::closeButton | juce::DocumentWindow::minimiseButton, true),
              owner (o)
        {
        }

        void closeButtonPressed() override
        {
            if (! owner.shouldClose || owner.shouldClose())
                setVisible (false);
        }

        // A window that becomes the key window comes to the front.
        void activeWindowStatusChanged() override
        {
            juce::DocumentWindow::activeWindowStatusChanged();
            if (isActiveWindow())
                toFront (false);
        }

    private:
        X11EditorHostWindow& owner;
    };

    TopWindow window;
    // The plug-in's view makes its X window a child of this component's host
    // window. It is not asked to resize itself: the host sets its size.
    juce::XEmbedComponent content { true, false };
    juce::Component::SafePointer<juce::Component> parent;
};
} // namespace

const char* EditorHostWindow::viewPlatformType() { return Steinberg::kPlatformTypeX11EmbedWindowID; }

std::unique_ptr<EditorHostWindow> EditorHostWindow::create (const std::string& title, int contentWidth, int contentHeight,
                                                            bool resizable)
{
    return std::make_unique<X11EditorHostWindow> (title, contentWidth, contentHeight, resizable);
}
} // namespace brimza::platform

#endif
