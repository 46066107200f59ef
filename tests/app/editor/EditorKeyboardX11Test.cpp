// The running editor in a window on a private X server, played from the
// keyboard through the X server itself (xdotool): the keys reach the editor
// without a click after its window opens and after a dialog closes, and a
// held key is one press and one release however long the server's
// auto-repeat runs.
#include "app/editor/PluginEditor.h"
#include "support/EditorWindows.h"
#include "support/GuiTestTools.h"
#include "support/PadCounter.h"
#include "support/ProcessorFixture.h"
#include "support/ScreenInput.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>

using namespace brimza::test;

namespace
{
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class EditorKeyboardX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! prepareEditorWindows())
            GTEST_SKIP() << "no X display and no Xvfb to start one";
        if (! xdotool ({ "version" }))
            GTEST_SKIP() << "xdotool is not installed";

        processor = makeStandaloneProcessor();
        processor->appMode.store (1); // Sketch mode: every pad press and release shows in the masks
        editor.reset (static_cast<BrimzaPlugKORVANEAudioProcessorEditor*> (processor->createEditor()));
        // The focus request posted by the constructor runs before the window
        // is there, as it does when a window manager maps the window later.
        pump (200);

        window = std::make_unique<juce::DocumentWindow> ("keyboard test", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
    }

    void TearDown() override
    {
        xdotool ({ "keyup", "ctrl", "q", "k" });
        if (window != nullptr)
            window->clearContentComponent();
        window = nullptr;
        editor = nullptr;
        processor = nullptr;
    }

    // Holds `keys` (xdotool's notation) down while the editor runs until it
    // has taken the press and `ms` longer, then lets go and waits for the
    // release. Returns presses and releases of `pad` while held and after.
    // The waits are on the events, not the clock: the editor takes them when
    // its message loop gets to them, seconds late in a sanitizer build.
    struct Hold
    {
        std::pair<int, int> whileHeld, afterwards;
    };
    Hold hold (const juce::String& keys, int pad, int ms)
    {
        PadCounter counter (processor->sketchEngine);
        EXPECT_TRUE (xdotool ({ "keydown", keys }));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return counter.peek (pad).first > 0; }, windowEventTimeoutMs))
            << "the press never reached the editor";
        pump (ms);
        Hold result;
        result.whileHeld = counter.take (pad);
        EXPECT_TRUE (xdotool ({ "keyup", keys }));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return counter.peek (pad).second > 0; }, windowEventTimeoutMs))
            << "the release never reached the editor";
        // Anything still on its way after the release (a late repeat) counts too.
        pump (300);
        result.afterwards = counter.take (pad);
        return result;
    }

    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST_F (EditorKeyboardX11Test, HeldKeysArePressedOnceAndReleasedOnceWithoutAClick)
{
    // The server really repeats: a key held this long sends dozens of
    // repeats. No click anywhere: the window has just opened.
    processor->keyboardPads[9].store ('k');
    pump (300);

    struct Case
    {
        const char* keys;
        int pad;
    };
    for (const auto& c : { Case { "ctrl+q", 4 }, Case { "k", 9 } })
    {
        SCOPED_TRACE (c.keys);
        const auto result = hold (c.keys, c.pad, 1500);
        EXPECT_EQ (result.whileHeld, std::make_pair (1, 0)) << "presses and releases while held";
        EXPECT_EQ (result.afterwards, std::make_pair (0, 1)) << "presses and releases after letting go";
    }
}

TEST_F (EditorKeyboardX11Test, KeysReachTheEditorAgainAfterADialogCloses)
{
    pump (300);
    auto* box = new juce::AlertWindow ("Question", "Close me", juce::MessageBoxIconType::NoIcon);
    box->addButton ("OK", 1);
    box->enterModalState (true, nullptr, true);
    pump (300);
    ASSERT_TRUE (editor->isCurrentlyBlockedByAnotherModalComponent());
    box->exitModalState (1);
    pump (300);

    const auto result = hold ("ctrl+q", 4, 200);
    EXPECT_EQ (result.whileHeld.first, 1);
    EXPECT_EQ (result.afterwards.second, 1);
}
