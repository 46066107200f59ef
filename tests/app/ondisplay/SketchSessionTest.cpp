// A performer's whole Sketch session on the real editor in a window, driven
// by mouse clicks from xdotool: into the Sketch mode, a source loaded and
// chopped, drums picked from a real kit folder, a pattern recorded by pad
// clicks while the transport plays behind its pre-count, the clip sent to
// the deck as cues, the deck heard playing it through the audio block, and
// the mode key typed both ways. File choosers are answered in place of the desktop's own dialog.
#include "app/editor/PluginEditor.h"
#include "support/AudioSynthesis.h"
#include "support/GuiTestTools.h"
#include "support/ProcessorFixture.h"
#include "support/SketchFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace brimza;
using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double sixteenth = rate * 60.0 / 96.0 / 4.0; // 7500 samples at the default 96 BPM

// Runs xdotool with `arguments` while the message loop keeps the window
// answering; ended by its pid after 60 s.
bool xdotool (const juce::StringArray& arguments)
{
    juce::StringArray command { "xdotool" };
    command.addArray (arguments);
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return false;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (child.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        pumpMessages (5);
    if (child.isRunning())
    {
        child.kill();
        return false;
    }
    return child.getExitCode() == 0;
}

struct SketchSession : ::testing::Test
{
    void SetUp() override
    {
        processor->prepareToPlay (rate, blockSize);
        editor.reset (static_cast<BrimzaPlugKORVANEAudioProcessorEditor*> (processor->createEditor()));
        // The virtual screen is 1280 x 800: the window fits whole.
        editor->setSize (1032, 780);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); }));
        pumpMessages (200);
    }

    void TearDown() override
    {
        editor = nullptr;
        processor = nullptr;
    }

    // A real click in the middle of `target`; then the message loop runs
    // until `done` (bounded by windowEventTimeoutMs).
    // The very first click may be sent again once: on a busy machine the X
    // server can still be mapping the new window when it arrives, and then
    // no window receives it.
    void clickOn (juce::Component& target, const std::function<bool()>& done, int attempts = 1)
    {
        ASSERT_TRUE (target.isShowing()) << target.getName();
        const auto centre = target.getScreenBounds().getCentre();
        bool reached = false;
        for (int attempt = 0; attempt < attempts && ! reached; ++attempt)
        {
            ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "click", "1" }));
            reached = pumpMessagesUntil (done, windowEventTimeoutMs);
        }
        ASSERT_TRUE (reached) << "after a click on " << target.getName() << " at " << centre.toString();
    }

    float block()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        return buffer.getMagnitude (0, blockSize);
    }

    // Audio blocks until the transport would pass `step` in the next one.
    void playUntilJustBefore (double step)
    {
        for (int guard = 0; guard < 2000 && (double) (sketch.position.load() + blockSize) / sixteenth < step; ++guard)
            block();
    }

    DialogRecorder dialogs;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor = makeStandaloneProcessor();
    SketchModeEngine& sketch = processor->sketchEngine;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};

float peakOf (const juce::AudioBuffer<float>& audio, int start, int length)
{
    return audio.getMagnitude (0, juce::jlimit (0, audio.getNumSamples(), start),
                               juce::jlimit (0, audio.getNumSamples() - juce::jmax (0, start), length));
}
} // namespace

TEST_F (SketchSession, APatternRecordedByPadClicksIsSentToTheDeckAndHeard)
{
    auto& view = editor->sketchView;

    // Into the Sketch mode.
    clickOn (editor->sketchModeButton, [&] { return processor->appMode.load() == 1 && view.isShowing(); }, 2);
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_EQ (editor->sketchModeButton.getButtonText(), "KORVANE MODE");

    // A one-second drum loop into pad 1, cut at its onsets, back to the pad bank.
    DrumPattern loop;
    loop.seconds = 1.0;
    loop.sampleRate = rate;
    const auto sourceFile = testFolder ("sketch-session").getChildFile ("Break.wav");
    ASSERT_TRUE (writeWav (sourceFile, synthesiseDrums (loop), rate));
    clickOn (view.loadSourceButton, [&] { return dialogs.choosers.size() == 1; });
    dialogs.answerChooser (sourceFile);
    ASSERT_NE (sketch.pads[0].sample.load(), nullptr);
    clickOn (view.smartChopButton, [&] { return sketch.activeBank.load() == 1; });
    for (int k = 0; k < 16; ++k)
        EXPECT_NE (sketch.slices[0][(size_t) k].load(), nullptr) << k;
    clickOn (view.bankButtons[0], [&] { return sketch.activeBank.load() == 0; });

    // Drums from a real kit folder.
    clickOn (view.drumFolderButton, [&] { return dialogs.choosers.size() == 1; });
    dialogs.answerChooser (hydrogenKit ("GMRockKit"));
    ASSERT_GT (sketch.drumCount.load(), 8);
    clickOn (view.drumPickButton, [&] { return sketch.pads[8].drum.load() != nullptr; });
    for (int pad : { 8, 9, 12 })
        ASSERT_NE (sketch.pads[(size_t) pad].drum.load(), nullptr) << pad;

    // RECORD starts the transport behind one bar of pre-count; a pad played
    // during the count is heard but not recorded.
    clickOn (view.recordButton, [&] { return sketch.recordArmed.load() && sketch.playing.load(); });
    EXPECT_EQ (sketch.precountRemaining.load(), 120000);
    for (int b = 0; b < 20; ++b)
        block();
    clickOn (view.padButtons[8], [&] { return (sketch.soundingPads.load() & (1 << 8)) != 0 || block() > 0.0f; });
    EXPECT_FALSE (sketch.clipHasSteps[0].load());
    for (int guard = 0; guard < 1000 && sketch.precountRemaining.load() > 0; ++guard)
        block();
    ASSERT_EQ (sketch.precountRemaining.load(), 0);

    // The count left the two-bar clip in its second bar. The last click falls
    // just before the loop point and lands on the first step.
    struct Hit
    {
        int pad;
        double at;
        int step;
    };
    const Hit hits[] = { { 0, 18.0, 18 }, { 9, 22.0, 22 }, { 12, 26.0, 26 }, { 8, 31.8, 0 } };
    for (const auto& hit : hits)
    {
        playUntilJustBefore (hit.at);
        const auto p = (size_t) hit.pad, s = (size_t) hit.step;
        auto& lane = hit.pad < 8 ? sketch.pattern : sketch.drumPattern;
        clickOn (view.padButtons[p], [&] { return lane[0][p][s].load() != 0; });
    }
    EXPECT_EQ (sketch.sources[0][0][18].load(), 0);
    EXPECT_EQ (sketch.chopFlags[0][0][18].load(), 0);
    clickOn (view.recordButton, [&] { return ! sketch.recordArmed.load(); });

    // SEND 8 TO CUES: back on the deck, whose song is the render with one cue.
    clickOn (view.sendToCuesButton, [&] { return processor->appMode.load() == 0; });
    EXPECT_TRUE (dialogs.boxes.empty());
    EXPECT_FALSE (view.isVisible());
    EXPECT_TRUE (editor->padGrid.isShowing());
    EXPECT_EQ (editor->sketchModeButton.getButtonText(), "SKETCH MODE");
    EXPECT_EQ (processor->performanceState.cues[1].load(), 0.0);
    for (size_t c = 2; c <= 8; ++c)
        EXPECT_EQ (processor->performanceState.cues[c].load(), -1.0) << c;

    const auto renders = view.rendersFolder();
    const auto render = readAudioFile (renders.getChildFile ("Sketch Cue 1.wav"));
    ASSERT_EQ (render.audio.getNumSamples(), 240000);
    // Every hit sounds at its step, the wrapped one on the very first; nothing
    // sounds between the first step's kick and the source.
    for (const auto& hit : hits)
        EXPECT_GT (peakOf (render.audio, (int) std::lround (hit.step * sixteenth), 2000), 0.02f) << "step " << hit.step;
    EXPECT_LT (peakOf (render.audio, 12 * (int) sixteenth, 6 * (int) sixteenth), 1.0e-4f);

    // The deck plays it through the audio block, each block once the deck's
    // read-ahead holds it, as a device's period gives it time to (however
    // late a busy machine runs the read-ahead).
    const auto joined = readAudioFile (renders.getChildFile ("Sketch Cue Deck.wav"));
    ASSERT_EQ (joined.audio.getNumSamples(), 240000);
    juce::AudioBuffer<float> heard (1, 96000);
    heard.clear();
    for (int at = 0; at + blockSize <= heard.getNumSamples(); at += blockSize)
    {
        for (int waited = 0; waited < 20000; ++waited)
        {
            const auto* ahead = processor->deck.song.readAhead.get();
            if (ahead == nullptr || ahead->getBufferedAhead() >= blockSize)
                break;
            juce::Thread::sleep (1);
        }
        block();
        heard.copyFrom (0, at, buffer, 0, 0, blockSize);
    }
    int onset = 0;
    while (onset < heard.getNumSamples() && std::abs (heard.getSample (0, onset)) < 1.0e-3f)
        ++onset;
    ASSERT_LT (onset, 48000) << "the deck stays silent";

    // The shape of the render, whatever the master stage did to its level:
    // the best match around the onset.
    double best = 0.0;
    const int length = 40000;
    for (int lag = juce::jmax (0, onset - 600); lag <= onset + 600 && lag + length <= heard.getNumSamples(); ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double x = heard.getSample (0, lag + i), y = joined.audio.getSample (0, i);
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        if (xx > 0.0 && yy > 0.0)
            best = std::max (best, xy / std::sqrt (xx * yy));
    }
    EXPECT_GT (best, 0.8) << "onset " << onset;

    // Ctrl+M from the keyboard goes there and back as well.
    ASSERT_TRUE (xdotool ({ "key", "ctrl+m" }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->appMode.load() == 1 && view.isShowing(); }, windowEventTimeoutMs));
    ASSERT_TRUE (xdotool ({ "key", "ctrl+m" }));
    ASSERT_TRUE (pumpMessagesUntil ([&] { return processor->appMode.load() == 0 && editor->padGrid.isShowing(); }, windowEventTimeoutMs));
}
