// The editor window of a natively hosted node, driven with the probe's
// editor view: showing, the failures that give no window, resizing, hiding
// on close, the teardown order and the hand-off from other threads. Runs in
// the main test program (real X11 windows) and in the sanitizer build
// (headless window records).
#include "fxrack/HostedEditorWindow.h"
#include "fxrack/HostedVST3NodeCreation.h"
#include "support/EditorWindows.h"
#include "support/TestEnvironment.h"
#include "support/Vst3Probe.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

using namespace BrimzaPlugTorvix;
using namespace brimza::test;
using namespace Steinberg;

namespace
{
class HostedEditorWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! prepareEditorWindows())
            GTEST_SKIP() << "no X display and no Xvfb to start one";
        log = &freshProbeLog();
    }

    std::shared_ptr<HostedVST3Node> makeNode (brimza::probe::EditorMode mode = brimza::probe::normalEditor)
    {
        log->editorMode = mode;
        auto created = createHostedVST3Node (probeBundlePath(), "Probe Stereo", { Vst::kRealtime, Vst::kSample32, 256, 48000.0 },
                                             Vst::SpeakerArr::kStereo);
        EXPECT_NE (created.node, nullptr) << created.error;
        return created.node;
    }

    static const HostedEditorWindow::Record& recordOf (const HostedVST3Node& node)
    {
        return *node.editorWindow->getRecord();
    }

    brimza::probe::Log* log = nullptr;
};

std::uint64_t thisThread() { return (std::uint64_t) pthread_self(); }
} // namespace

TEST_F (HostedEditorWindowTest, OpensAWindowOfTheViewsSizeAndServesTheViewsRunLoopOnTheMessageThread)
{
    auto node = makeNode();
    ASSERT_NE (node, nullptr);
    EXPECT_EQ (node->editorWindow, nullptr);

    ASSERT_TRUE (node->showEditor());
    ASSERT_NE (node->editorWindow, nullptr);
    const auto& record = recordOf (*node);
    ASSERT_NE (record.window, nullptr);
    EXPECT_NE (record.view, nullptr);
    EXPECT_NE (record.frame, nullptr);
    EXPECT_EQ (record.window->getTitle(), "BrimzaPlugKORVANE \xe2\x80\xa2 Probe Stereo");
    EXPECT_EQ (record.window->getContentWidth(), 320);
    EXPECT_EQ (record.window->getContentHeight(), 200);
    EXPECT_TRUE (record.window->isResizable());
    EXPECT_TRUE (record.window->isShowing());

    // The frame is set before the view is attached to the window's content.
    EXPECT_EQ (probeEventsFrom (brimza::probe::viewCreated),
               (std::vector<int> { brimza::probe::viewCreated, brimza::probe::viewSetFrame, brimza::probe::viewAttached }));
    EXPECT_EQ (log->attachedWithPlatformType, 1);

    // Linux views find the run loop through their frame (and the host
    // context); their timer and file handler are served on the message thread.
    EXPECT_EQ (log->runLoopFromFrame, 1);
    EXPECT_EQ (log->runLoopFromContext, 1);
    EXPECT_EQ (log->attachThread, thisThread());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return log->timerTicks >= 3 && log->fdEvents >= 2; }));
    EXPECT_EQ (log->callbackOffThread, 0);
}

TEST_F (HostedEditorWindowTest, ViewsThatCannotBeShownGiveNoWindowAndAreReleased)
{
    const struct
    {
        brimza::probe::EditorMode mode;
        bool attachTried;
    } cases[] = {
        { brimza::probe::noEditor, false },
        { brimza::probe::otherPlatformEditor, false },
        { brimza::probe::sizelessEditor, false },
        { brimza::probe::refusingEditor, true },
    };

    for (const auto& c : cases)
    {
        auto node = makeNode (c.mode);
        ASSERT_NE (node, nullptr);
        freshProbeLog().editorMode = c.mode;

        EXPECT_FALSE (node->showEditor()) << c.mode;
        ASSERT_NE (node->editorWindow, nullptr);
        EXPECT_EQ (recordOf (*node).window, nullptr) << c.mode;
        EXPECT_EQ (recordOf (*node).view, nullptr) << c.mode;
        EXPECT_EQ (recordOf (*node).frame, nullptr) << c.mode;
        EXPECT_EQ (log->viewsAlive, 0) << c.mode;

        if (c.attachTried)
        {
            // The half-built window is torn down as a shown one would be.
            EXPECT_EQ (probeEventsFrom (brimza::probe::viewCreated),
                       (std::vector<int> { brimza::probe::viewCreated, brimza::probe::viewSetFrame,
                                           brimza::probe::viewAttached, brimza::probe::viewClearedFrame,
                                           brimza::probe::viewRemoved, brimza::probe::viewDestroyed }));

            // A later show starts from scratch.
            log->editorMode = brimza::probe::normalEditor;
            EXPECT_TRUE (node->showEditor());
            EXPECT_EQ (countProbeEvents (brimza::probe::viewCreated), 2);
            EXPECT_TRUE (recordOf (*node).window->isShowing());
        }
    }
}

TEST_F (HostedEditorWindowTest, ANodeWithoutControllerNeverGetsAWindow)
{
    auto node = std::make_shared<HostedVST3Node>();
    EXPECT_FALSE (node->showEditor());
    EXPECT_FALSE (node->showEditorOnMainThread());

    bool fromThread = true;
    std::thread ([&] { fromThread = node->showEditor(); }).join();
    EXPECT_FALSE (fromThread);
    pumpMessages (20);
    EXPECT_EQ (node->editorWindow, nullptr);
}

TEST_F (HostedEditorWindowTest, FollowsTheViewsResizeRequests)
{
    auto node = makeNode();
    ASSERT_NE (node, nullptr);
    ASSERT_TRUE (node->showEditor());
    const auto& record = recordOf (*node);
    auto* frame = record.frame.get();

    ViewRect bigger { 0, 0, 500, 260 };
    EXPECT_EQ (frame->resizeView (record.view, &bigger), kResultOk);
    EXPECT_EQ (record.window->getContentWidth(), 500);
    EXPECT_EQ (record.window->getContentHeight(), 260);
    EXPECT_EQ (log->viewWidth, 500);
    EXPECT_EQ (log->viewHeight, 260);

    // A plug-in that confirms the size from inside onSize: the nested request
    // is answered and not applied a second time.
    log->confirmSizeInOnSize = 1;
    log->nestedResizeResult = -1;
    const auto onSizeBefore = countProbeEvents (brimza::probe::viewOnSize);
    ViewRect offset { 10, 20, 410, 320 };
    EXPECT_EQ (frame->resizeView (record.view, &offset), kResultOk);
    EXPECT_EQ (log->nestedResizeResult, kResultOk);
    EXPECT_EQ (countProbeEvents (brimza::probe::viewOnSize), onSizeBefore + 1);
    EXPECT_EQ (record.window->getContentWidth(), 400);
    EXPECT_EQ (record.window->getContentHeight(), 300);

    // Requests for another view, or without a size, are refused.
    auto other = makeNode();
    ASSERT_NE (other, nullptr);
    ASSERT_TRUE (other->showEditor());
    EXPECT_EQ (frame->resizeView (recordOf (*other).view, &bigger), kInvalidArgument);
    EXPECT_EQ (frame->resizeView (record.view, nullptr), kInvalidArgument);
    EXPECT_EQ (record.window->getContentWidth(), 400);

    // A view that cannot resize gets a window the user cannot resize.
    auto fixed = makeNode (brimza::probe::fixedSizeEditor);
    ASSERT_NE (fixed, nullptr);
    ASSERT_TRUE (fixed->showEditor());
    EXPECT_FALSE (recordOf (*fixed).window->isResizable());
}

TEST_F (HostedEditorWindowTest, TheCloseButtonHidesAndTheNextShowRaisesTheSameEditor)
{
    auto node = makeNode();
    ASSERT_NE (node, nullptr);
    ASSERT_TRUE (node->showEditor());
    const auto& record = recordOf (*node);
    auto* window = record.window.get();
    auto* view = record.view;

    ASSERT_TRUE (window->shouldClose);
    EXPECT_FALSE (window->shouldClose());
    EXPECT_FALSE (window->isShowing());
    EXPECT_EQ (record.view, view);

    ASSERT_TRUE (node->showEditor());
    EXPECT_EQ (record.window.get(), window);
    EXPECT_EQ (record.view, view);
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (countProbeEvents (brimza::probe::viewCreated), 1);
    EXPECT_EQ (countProbeEvents (brimza::probe::viewAttached), 1);
    EXPECT_EQ (countProbeEvents (brimza::probe::viewRemoved), 0);

    // hide() does the same; a hidden window stays hidden until shown.
    node->editorWindow->hide();
    EXPECT_FALSE (window->isShowing());
    node->editorWindow->hide();
    EXPECT_FALSE (window->isShowing());
}

TEST_F (HostedEditorWindowTest, DestroyingTheNodeClosesTheEditorBeforeThePlugInIsTornDown)
{
    for (bool hiddenFirst : { false, true })
    {
        auto node = makeNode();
        ASSERT_NE (node, nullptr);
        freshProbeLog();
        ASSERT_TRUE (node->showEditor());
        if (hiddenFirst)
            node->editorWindow->hide();

        node.reset();
        EXPECT_EQ (probeEventsFrom (brimza::probe::viewRemoved),
                   (std::vector<int> { brimza::probe::viewRemoved, brimza::probe::viewDestroyed,
                                       brimza::probe::controllerClearedHandler, brimza::probe::setProcessingOff,
                                       brimza::probe::setActiveOff, brimza::probe::componentDisconnect,
                                       brimza::probe::controllerDisconnect, brimza::probe::controllerTerminate,
                                       brimza::probe::componentTerminate }))
            // The bundle stays entered for the process once we entered it.
            << hiddenFirst;
        // The view's frame was taken away before it was removed.
        const auto all = probeEventsFrom (brimza::probe::viewCreated);
        const auto cleared = std::find (all.begin(), all.end(), brimza::probe::viewClearedFrame);
        const auto removed = std::find (all.begin(), all.end(), brimza::probe::viewRemoved);
        EXPECT_LT (cleared, removed);
        EXPECT_EQ (log->viewsAlive, 0);
    }
}

TEST_F (HostedEditorWindowTest, ShowingFromAnotherThreadIsHandedToTheMessageThreadWhichKeepsTheNodeAlive)
{
    auto node = makeNode();
    ASSERT_NE (node, nullptr);
    std::weak_ptr<HostedVST3Node> watch = node;

    bool queued = false;
    std::thread ([&] { queued = node->showEditor(); }).join();
    EXPECT_TRUE (queued);
    // Nothing is shown until the message thread runs the queued call.
    EXPECT_EQ (countProbeEvents (brimza::probe::viewCreated), 0);

    // The caller lets go at once: the queued show keeps the node alive, runs
    // on the message thread and drops it there.
    node.reset();
    EXPECT_FALSE (watch.expired());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return watch.expired(); }));
    EXPECT_EQ (countProbeEvents (brimza::probe::viewAttached), 1);
    EXPECT_EQ (log->attachThread, thisThread());
    EXPECT_EQ (log->controllerTerminateThread, thisThread());
    EXPECT_EQ (log->viewsAlive, 0);
    EXPECT_EQ (probeLog().controllersAlive, 0);
}
