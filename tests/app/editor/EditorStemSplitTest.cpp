// The deck panel's STEM button through the editor: starting a split with a
// test back end, its caption while it runs, cancelling, the stems it loads,
// and the "Stem Split" box for failures of the engine.
#include "support/EditorActionFixture.h"
#include "support/JuceStringPrinting.h"
#include "support/KnownStemSong.h"
#include "support/StemFixtures.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <set>

using namespace brimza;
using namespace brimza::test;

namespace
{
class EditorStemSplitTest : public EditorActionFixture
{
protected:
    void SetUp() override
    {
        EditorActionFixture::SetUp();
        processor->getPerformanceDataDirectory().getChildFile ("Stem Cache").deleteRecursively();
    }

    void TearDown() override
    {
        release.store (true); // lets a waiting back end end before the service goes
        EditorActionFixture::TearDown();
    }

    // A back end that reports progress, then waits until released (or
    // cancelled) and writes the four stems, or fails with `failure` if set.
    void installBackend (const juce::String& failure = {})
    {
        processor->stemService.setBackend ([this, failure] (const juce::File&, const juce::File& out,
                                                            std::atomic<bool>& cancelRequested,
                                                            std::atomic<float>& progress, juce::String& errorText) {
            progress.store (0.42f);
            while (! release.load() && ! cancelRequested.load())
                juce::Thread::sleep (2);
            if (failure.isNotEmpty())
            {
                errorText = failure;
                return false;
            }
            writeStems (out);
            return ! cancelRequested.load();
        });
    }

    void clickStem() { editor->deckPanel.onStemSplit(); }
    juce::String stemCaption() { return editor->deckPanel.getStemButtonText(); }
    bool finished() { return ! processor->stemService.isRunning(); }

    std::atomic<bool> release { false };
};
} // namespace

TEST_F (EditorStemSplitTest, ASplitShowsProgressAndLoadsTheStemsIntoTheDeckAndPads)
{
    loadSong();
    installBackend();
    EXPECT_TRUE (editor->deckPanel.canSplitStems());
    editor->stemPadMode = true;

    clickStem();
    ASSERT_TRUE (processor->stemService.isRunning());
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->stemService.getProgress() > 0.4f; }));
    EXPECT_EQ (stemCaption(), "STEM 42%");

    release.store (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->deck.stemCount.load() == 4; }, 20000));
    EXPECT_EQ (stemCaption(), "STEMS READY");
    EXPECT_TRUE (dialogs.boxes.empty());
    // The completion brought the stem pads up to date.
    EXPECT_TRUE (editor->padGrid.stemsReady);
    EXPECT_EQ (editor->padGrid.pads[5]->getButtonText(), "DRUMS");
    EXPECT_TRUE (editor->padGrid.pads[5]->isEnabled());
}

TEST_F (EditorStemSplitTest, ASecondClickWhileRunningCancels)
{
    loadSong();
    installBackend();
    clickStem();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stemCaption().endsWith ("%"); }));

    clickStem();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }, 20000));
    EXPECT_EQ (stemCaption(), "STEM CANCELLED");
    EXPECT_EQ (processor->deck.stemCount.load(), 0);
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes[0].title, "Stem Split");
    EXPECT_EQ (dialogs.boxes[0].message, "Stem separation cancelled.");
}

TEST_F (EditorStemSplitTest, FailuresAreReportedInAStemSplitBox)
{
    struct Case
    {
        const char* name;
        int backend; // 0 none, 1 failing
        juce::String message, captionAfter;
    };
    const Case cases[] {
        { "no stem engine", 0, "Native stem engine is not installed in this build.", "STEM ERROR" },
        { "engine fails", 1, "The stem engine ran out of memory.", "STEM ERROR" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        build();
        processor->prepareToPlay (44100.0, 512);
        dialogs.boxes.clear();
        release.store (true);
        loadSong();
        if (c.backend == 1)
            installBackend ("The stem engine ran out of memory.");
        else
            processor->stemService.setBackend ({});
        EXPECT_EQ (editor->deckPanel.canSplitStems(), c.backend != 0);

        clickStem();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! dialogs.boxes.empty(); }, 20000));
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.boxes[0].title, "Stem Split");
        EXPECT_EQ (dialogs.boxes[0].message, c.message);
        EXPECT_EQ (dialogs.boxes[0].associated, editor.get());
        EXPECT_EQ (stemCaption(), c.captionAfter);
        EXPECT_EQ (processor->deck.stemCount.load(), 0);
    }
}

TEST_F (EditorStemSplitTest, StemsStillLoadWhenTheEditorClosedDuringTheSplit)
{
    loadSong();
    installBackend();
    clickStem();
    ASSERT_TRUE (processor->stemService.isRunning());

    editor = nullptr;
    release.store (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->deck.stemCount.load() == 4; }, 20000));
    pumpMessages (50);
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (EditorStemSplitTest, TheButtonSplitsWithTheProjectsEngineAndTheCaptionFollowsTheJob)
{
    const auto file = testFolder ("editor-actions").getChildFile ("Known Parts.wav");
    brimza::test::KnownStemSong::make (30.0).writeMix (file);
    ASSERT_TRUE (processor->deck.loadSong (file));
    processor->stemService.setBackend (brimza::StemSeparationService::createNativeMLXBackend (stemEngineLibrary(),
                                                                                      stemEngineSettings()));
    // The priority is checked on its own; here the split must not starve
    // behind other work on a busy machine.
    processor->stemService.setLowersPriority (false);
    editor->stemPadMode = true;

    auto& button = editor->deckPanel.stemSplitButton;
    ASSERT_TRUE (pumpMessagesUntil ([&] { return button.isEnabled(); })) << "the panel enables it for a loaded song";
    button.triggerClick();
    // The panel's own timer writes the caption while the loop runs.
    std::set<juce::String> captions;
    ASSERT_TRUE (pumpMessagesUntil (
        [&] {
            captions.insert (button.getButtonText());
            return processor->deck.stemCount.load() == 4;
        },
        60000));

    EXPECT_EQ (stemCaption(), "STEMS READY");
    EXPECT_TRUE (dialogs.boxes.empty());
    EXPECT_TRUE (editor->padGrid.stemsReady);
    // Percentages between the fixed steps before and after the library call.
    int between = 0;
    for (const auto& caption : captions)
        if (caption.endsWith ("%") && caption != "STEM 0%" && caption != "STEM 5%" && caption != "STEM 95%")
            ++between;
    EXPECT_GT (between, 0) << captions.size() << " captions seen";
}
