// Editor windows as X11 windows: a real plug-in's view (the zam delay, which
// draws into an X window of its own) embedded in the window, resized, hidden
// by the close button and by clearing its slot, and gone with its node; and
// the editor floating as a child of the application's front window.
// gtest goes before the X headers, whose macros (None) clash with it, and
// the framework's GUI header, which brings them, before anything else.
#include <gtest/gtest.h>

#include <set>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "fxrack/FxBusRack.h"
#include "fxrack/HostedEditorWindow.h"
#include "fxrack/HostedVST3NodeCreation.h"
#include "fxrack/SlotLoading.h"
#include "support/EditorWindows.h"
#include "support/TestEnvironment.h"
#include "support/Vst3Probe.h"

using namespace BrimzaPlugTorvix;
using namespace brimza::test;
using namespace Steinberg;

namespace
{
::Display* display() { return juce::XWindowSystem::getInstance()->getDisplay(); }

std::vector<::Window> childWindowsOf (::Window window)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<::Window> result;
    auto* x = juce::X11Symbols::getInstance();
    if (x->xQueryTree (display(), window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign (children, children + count);
        x->xFree (children);
    }
    return result;
}

struct WindowGeometry
{
    int width = 0, height = 0, mapState = -1;
    bool operator== (const WindowGeometry& o) const { return width == o.width && height == o.height && mapState == o.mapState; }
};

WindowGeometry geometryOf (::Window window)
{
    XWindowAttributes attributes {};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display(), window, &attributes) == 0)
        return {};
    return { attributes.width, attributes.height, attributes.map_state };
}

// Distinct colours on a coarse grid of the window's pixels: a window nobody
// draws into shows one.
int distinctColoursIn (::Window window, int width, int height)
{
    auto* x = juce::X11Symbols::getInstance();
    auto* image = x->xGetImage (display(), window, 0, 0, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    std::set<unsigned long> colours;
    for (int py = 0; py < height; py += 7)
        for (int px = 0; px < width; px += 7)
            colours.insert (XGetPixel (image, px, py));
    x->xDestroyImage (image);
    return (int) colours.size();
}

::Window nativeWindowOf (juce::Component& c)
{
    return c.getPeer() != nullptr ? (::Window) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle() : 0;
}

::Window transientParentOf (::Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    auto* x = juce::X11Symbols::getInstance();
    ::Window result = 0;
    if (x->xGetWindowProperty (display(), window, XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format, &items,
                               &after, &data) == Success
        && data != nullptr)
    {
        if (items == 1 && format == 32)
            result = (::Window) *reinterpret_cast<unsigned long*> (data);
        x->xFree (data);
    }
    return result;
}

juce::DocumentWindow* topLevelWindowNamed (const juce::String& name)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); w != nullptr && w->getName() == name)
            return w;
    return nullptr;
}

class HostedEditorX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! prepareEditorWindows())
            GTEST_SKIP() << "no X display and no Xvfb to start one";
        freshProbeLog();
    }

    static std::shared_ptr<HostedVST3Node> makeNode (const std::string& bundle, const std::string& className)
    {
        auto created = createHostedVST3Node (bundle, className, { Vst::kRealtime, Vst::kSample32, 256, 48000.0 },
                                             Vst::SpeakerArr::kStereo);
        EXPECT_NE (created.node, nullptr) << className << ": " << created.error;
        return created.node;
    }
};
} // namespace

TEST_F (HostedEditorX11Test, ARealPlugInsViewLivesInTheWindowUntilItsNodeGoes)
{
    auto node = makeNode (zamBundlePath ("ZamDelay"), "ZamDelay");
    ASSERT_NE (node, nullptr);
    ASSERT_TRUE (node->showEditor());

    const auto& record = *node->editorWindow->getRecord();
    ASSERT_NE (record.window, nullptr);
    ViewRect viewSize {};
    ASSERT_EQ (record.view->getSize (&viewSize), kResultOk);
    ASSERT_GT (viewSize.getWidth(), 0);
    EXPECT_EQ (record.window->getContentWidth(), viewSize.getWidth());
    EXPECT_EQ (record.window->getContentHeight(), viewSize.getHeight());
    EXPECT_EQ (record.window->isResizable(), record.view->canResize() == kResultTrue);

    const auto title = juce::String::fromUTF8 ("BrimzaPlugKORVANE \xe2\x80\xa2 ZamDelay");
    auto* top = topLevelWindowNamed (title);
    ASSERT_NE (top, nullptr);
    EXPECT_TRUE (top->isVisible());
    EXPECT_TRUE (top->isOnDesktop());
    EXPECT_EQ (top->getContentComponent()->getWidth(), viewSize.getWidth());

    // The plug-in made its X window inside the content's host window, at the
    // view's size, and it is on screen.
    const auto host = (::Window) (juce::pointer_sized_uint) record.window->viewParent();
    ::Window pluginWindow = 0;
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        const auto children = childWindowsOf (host);
                                        pluginWindow = children.empty() ? 0 : children.front();
                                        return pluginWindow != 0
                                               && geometryOf (pluginWindow)
                                                      == WindowGeometry { viewSize.getWidth(), viewSize.getHeight(), IsViewable };
                                    }))
        << geometryOf (pluginWindow).width << "x" << geometryOf (pluginWindow).height << " state "
        << geometryOf (pluginWindow).mapState;

    // It draws: its view is driven through the run loop the host gave it.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return distinctColoursIn (pluginWindow, viewSize.getWidth(), viewSize.getHeight()) > 10; }));

    // The plug-in asks for another size: the window and the plug-in's X
    // window follow.
    ViewRect bigger { 0, 0, viewSize.getWidth() + 40, viewSize.getHeight() + 30 };
    EXPECT_EQ (record.frame->resizeView (record.view, &bigger), kResultOk);
    EXPECT_EQ (top->getContentComponent()->getWidth(), bigger.getWidth());
    EXPECT_EQ (top->getContentComponent()->getHeight(), bigger.getHeight());
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        const auto g = geometryOf (pluginWindow);
                                        return g.width == bigger.getWidth() && g.height == bigger.getHeight();
                                    }));

    // The close button (what the window manager's close does) only hides it;
    // the next show brings back the same plug-in window.
    top->userTriedToCloseWindow();
    EXPECT_FALSE (top->isVisible());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return geometryOf (pluginWindow).mapState != IsViewable; }));
    ASSERT_TRUE (node->showEditor());
    EXPECT_EQ (topLevelWindowNamed (title), top);
    EXPECT_TRUE (top->isVisible());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return geometryOf (pluginWindow).mapState == IsViewable; }));
    EXPECT_EQ (childWindowsOf (host), std::vector<::Window> { pluginWindow });

    // Clearing the slot that holds the node hides its editor.
    brimza::FxBusRack rack;
    rack.buses[3].slots[1].node.store (node);
    rack.clearSlot (3, 1);
    EXPECT_FALSE (top->isVisible());
    rack.releaseRetiredInserts();

    // So does loading another effect over it.
    ASSERT_TRUE (node->showEditor());
    EXPECT_TRUE (top->isVisible());
    rack.buses[3].slots[1].node.store (node);
    brimza::slotloading::installNativeInsert (rack, 3, 1, makeNode (zamBundlePath ("ZamDelay"), "ZamDelay"));
    EXPECT_FALSE (top->isVisible());
    rack.clearSlot (3, 1);
    rack.releaseRetiredInserts();

    // The node goes with its last reference: the window and the plug-in's X
    // window with it, and nothing of the plug-in runs afterwards.
    node.reset();
    EXPECT_EQ (topLevelWindowNamed (title), nullptr);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return childWindowsOf (host).empty(); }, windowEventTimeoutMs));
}

TEST_F (HostedEditorX11Test, TheEditorFloatsAsAChildOfTheFrontWindowAtItsLevel)
{
    juce::DocumentWindow rackWindow ("FX RACK", juce::Colours::darkgrey, juce::DocumentWindow::allButtons);
    rackWindow.setUsingNativeTitleBar (true);
    rackWindow.centreWithSize (400, 300);
    rackWindow.setAlwaysOnTop (true);
    rackWindow.setVisible (true);
    rackWindow.toFront (true);

    auto node = makeNode (probeBundlePath(), "Probe Stereo");
    ASSERT_NE (node, nullptr);
    ASSERT_TRUE (node->showEditor());
    const auto& record = *node->editorWindow->getRecord();
    auto* editor = topLevelWindowNamed (juce::String::fromUTF8 ("BrimzaPlugKORVANE \xe2\x80\xa2 Probe Stereo"));
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (record.window->getParentWindow(), &rackWindow);
    EXPECT_TRUE (record.window->isAlwaysOnTop());
    EXPECT_EQ (transientParentOf (nativeWindowOf (*editor)), nativeWindowOf (rackWindow));

    // Hiding detaches it; showing again attaches it to the front window anew.
    node->editorWindow->hide();
    EXPECT_EQ (record.window->getParentWindow(), nullptr);
    EXPECT_EQ (transientParentOf (nativeWindowOf (*editor)), 0u);

    ASSERT_TRUE (node->showEditor());
    EXPECT_EQ (record.window->getParentWindow(), &rackWindow);
    EXPECT_EQ (transientParentOf (nativeWindowOf (*editor)), nativeWindowOf (rackWindow));

    // A parent that goes away leaves the editor without one.
    rackWindow.removeFromDesktop();
    node->editorWindow->hide();
    EXPECT_EQ (record.window->getParentWindow(), nullptr);
}
