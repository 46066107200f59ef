// The editor's buttons and hooks acting on a real standalone processor: the
// roll row, the MIDI row, the rack and link buttons, NEW SET with its
// question, the turntable and deck panel hooks and the way back from Sketch.
#include "support/DeckFixture.h"
#include "support/EditorActionFixture.h"
#include "support/JuceStringPrinting.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
using EditorActionsTest = EditorActionFixture;

float parameterValue (BrimzaPlugKORVANEAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}
} // namespace

TEST_F (EditorActionsTest, EachButtonActsOnTheProcessor)
{
    auto& p = *processor;
    auto& engine = p.engine;

    struct Case
    {
        const char* caption;
        std::function<void()> before;
        std::function<void()> check;
    };
    const std::vector<Case> cases {
        { "ROLL SIZE", [] {}, [&] { EXPECT_EQ (parameterValue (p, "rollDivision"), 32.0f); } },
        { "LOOP BARS", [] {}, [&] { EXPECT_EQ (parameterValue (p, "stutterDivision"), 2.0f); } },
        { "ROLL MODE",
          [&] {
              engine.setRollHeld (true, 1.0f);
              ASSERT_TRUE (engine.rollHeld.load());
          },
          [&] {
              EXPECT_TRUE (engine.stutterMode.load());
              EXPECT_FALSE (engine.rollHeld.load()); // the held roll ended
              EXPECT_EQ (editor->padGrid.pads[10]->getButtonText(), "STUTTER");
          } },
        { "CLEAR LOOP",
          [&] {
              engine.triggerAutoLoop (0);
              ASSERT_TRUE (engine.autoLoopActive.load());
              ASSERT_GE (engine.loopStartSeconds.load(), 0.0);
          },
          [&] {
              EXPECT_FALSE (engine.autoLoopActive.load());
              EXPECT_EQ (engine.loopStartSeconds.load(), -1.0);
              EXPECT_EQ (engine.loopEndSeconds.load(), -1.0);
              EXPECT_EQ (engine.loopPositionSeconds.load(), -1.0);
          } },
        { "MIDI LEARN",
          [&] { p.keyMapLearnActive.store (true); },
          [&] {
              EXPECT_TRUE (p.learnMode.load());
              EXPECT_TRUE (p.learnAwaitingTarget.load());
              EXPECT_FALSE (p.keyMapLearnActive.load());
          } },
        { "MIDI RESET",
          [&] { ASSERT_GE (p.midiMappings.add (midi::makeSourceKey (midi::typeNoteOn, 0, 36), 0, midi::pad1, 0, 1), 0); },
          [&] { EXPECT_EQ (p.midiMappings.numUsed(), 0); } },
        { "RGB <",
          [&] { p.selectedMappingTarget.store (midi::pad1); },
          [&] { EXPECT_EQ (p.padColours[(size_t) midi::pad1].load(), 7); } },
        { "RGB BLUE",
          [&] { p.selectedMappingTarget.store (midi::pad2); },
          [&] { EXPECT_EQ (p.padColours[(size_t) midi::pad2].load(), 1); } },
        { "RACK LIVE", [] {}, [&] { EXPECT_TRUE (p.fxRack.rackBypassed.load()); } },
        { "MIDI SAVE",
          [] {},
          [&] {
              ASSERT_EQ (dialogs.choosers.size(), 1u);
              EXPECT_EQ (dialogs.choosers.back().request.title, "Save MIDI map");
          } },
        { "MIDI LOAD",
          [] {},
          [&] {
              ASSERT_EQ (dialogs.choosers.size(), 2u);
              EXPECT_EQ (dialogs.choosers.back().request.title, "Load MIDI map");
          } },
        { "NEW SET", [] {}, [&] { EXPECT_EQ (dialogs.questions.size(), 1u); } },
        // Shows status only.
        { "MIDI READY", [] {}, [] {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        c.before();
        auto& b = button (c.caption);
        // The RGB buttons have no place on the surface; MIDI reaches their actions.
        if (b.isVisible())
            click (b);
        else
            b.onClick();
        c.check();
    }
    EXPECT_TRUE (dialogs.boxes.empty());
}

TEST_F (EditorActionsTest, TheLinkButtonHostsAndStopsHosting)
{
    click (button ("BRIMZA LINK"));
    EXPECT_EQ (processor->link.getMode(), 1);
    editor->timerCallback();
    EXPECT_EQ (editor->linkButton.getButtonText(), "LINK HOST");

    click (button ("BRIMZA LINK"));
    EXPECT_EQ (processor->link.getMode(), 0);
}

// The question itself is the construction tests'; here: what each answer
// leaves of the performance state.
TEST_F (EditorActionsTest, NewSetClearsThePerformanceOnlyOnNewSet)
{
    auto& state = processor->performanceState;
    for (const int result : { 0, 1 })
    {
        SCOPED_TRACE (result);
        state.sceneIndex.store (2);
        state.fxActive[1].store (true);
        state.cues[3].store (12.5);
        state.cueBank.store (1);
        click (editor->newSetButton);
        ASSERT_EQ (dialogs.questions.size(), 1u);
        // Nothing happens before the answer.
        EXPECT_EQ (state.sceneIndex.load(), 2);

        dialogs.answer (result);
        const bool cleared = result == 1;
        EXPECT_EQ (state.sceneIndex.load(), cleared ? 0 : 2);
        EXPECT_EQ (state.fxActive[1].load(), ! cleared);
        EXPECT_EQ (state.cues[3].load(), cleared ? -1.0 : 12.5);
        EXPECT_EQ (state.cueBank.load(), cleared ? 0 : 1);
        // The pads show the new set at once.
        if (cleared)
            EXPECT_EQ (editor->padGrid.pads[12]->getButtonText(), "CUE POINT 1");
    }
}

TEST_F (EditorActionsTest, TurntableStartStopNeedsASong)
{
    auto& deck = processor->deck;
    auto& engine = processor->engine;

    editor->vinylDisplay.onStartStop();
    EXPECT_FALSE (deck.song.transport.isPlaying());
    EXPECT_FALSE (engine.recorderReset.load());

    loadSong();
    editor->vinylDisplay.onStartStop();
    EXPECT_TRUE (deck.song.transport.isPlaying());
    EXPECT_TRUE (engine.recorderReset.load());
}

TEST_F (EditorActionsTest, DeckPanelHooksReachTheDeckAndEngine)
{
    auto& deck = processor->deck;
    auto& engine = processor->engine;
    auto& panel = editor->deckPanel;
    loadSong();

    // START asks for a fresh performance recording.
    panel.onDeckStart();
    EXPECT_TRUE (engine.recorderReset.load());

    // STOP stops the deck and every roll, loop and gesture.
    deck.togglePlay();
    engine.triggerAutoLoop (0);
    ASSERT_TRUE (engine.autoLoopActive.load());
    {
        TransportPump pump (deck); // acknowledges the transport stop
        panel.onStop();
    }
    EXPECT_FALSE (deck.song.transport.isPlaying());
    EXPECT_EQ (deck.song.transport.getCurrentPosition(), 0.0);
    EXPECT_FALSE (engine.autoLoopActive.load());
    EXPECT_EQ (engine.loopStartSeconds.load(), -1.0);

    // A bank sample plays as the song.
    const auto sample = writeSong (testFolder ("editor-actions").getChildFile ("Sample.wav"), 2.0);
    deck.loadSample (2, sample);
    panel.onSampleTrigger (2, true);
    ASSERT_TRUE (waitForDeckLoads (*processor));
    EXPECT_EQ (processor->heldSampleSlot.load(), 2);
    EXPECT_EQ (deck.song.path.load(), sample.getFullPathName());

    // Edited cues are stored for the song.
    processor->songCuesDirty.store (false);
    panel.onSongLoaded();
    processor->performanceState.cues[4].store (1.25);
    editor->activityDisplay.onCuesEdited();
    EXPECT_TRUE (processor->songCuesDirty.load());
}

TEST_F (EditorActionsTest, TheMasterFaderOffersItselfToMidiLearn)
{
    click (button ("MIDI LEARN"));
    editor->masterSlider.onDragStart();
    EXPECT_EQ (processor->learnTarget.load(), (int) midi::masterOutput);
    EXPECT_EQ (processor->selectedMappingTarget.load(), (int) midi::masterOutput);
    EXPECT_FALSE (processor->learnAwaitingTarget.load());

    // Without learn waiting, a drag picks nothing.
    processor->learnTarget.store (-1);
    editor->masterSlider.onDragStart();
    EXPECT_EQ (processor->learnTarget.load(), -1);
}

TEST_F (EditorActionsTest, ReturningFromSketchStopsItsTransportOnlyWhenItWasShown)
{
    auto& sketch = processor->sketchEngine;
    for (const int mode : { 1, 0 })
    {
        SCOPED_TRACE (mode);
        processor->appMode.store (mode);
        editor->refreshModeSurface();
        sketch.playing.store (true);

        editor->sketchView.onSwitchToKorvane();
        EXPECT_EQ (processor->appMode.load(), 0);
        EXPECT_EQ (sketch.playing.load(), mode == 0);
        EXPECT_TRUE (editor->padGrid.isVisible());
        EXPECT_FALSE (editor->sketchView.isVisible());
    }
}

// SKETCH MODE enters the mode from the Korvane surface and, reading KORVANE
// MODE over the Sketch screen, brings it back; Ctrl+M does either, once per
// press.
TEST_F (EditorActionsTest, SketchModeIsEnteredAndLeftByClicksAndCtrlM)
{
    auto& e = *editor;
    auto& sketch = processor->sketchEngine;
    const auto expectSurface = [&] (bool inSketch) {
        EXPECT_EQ (processor->appMode.load(), inSketch ? 1 : 0);
        EXPECT_EQ (e.sketchView.isVisible(), inSketch);
        EXPECT_TRUE (e.sketchModeButton.isVisible());
        EXPECT_EQ (e.sketchModeButton.getButtonText(), inSketch ? "KORVANE MODE" : "SKETCH MODE");
        EXPECT_EQ (e.padGrid.isVisible(), ! inSketch);
        EXPECT_EQ (e.newSetButton.isVisible(), ! inSketch);
    };
    expectSurface (false);

    click (e.sketchModeButton);
    expectSurface (true);
    EXPECT_EQ (e.sketchView.getBounds(), e.getLocalBounds());

    sketch.playing = true;
    click (e.sketchModeButton);
    expectSurface (false);
    EXPECT_FALSE (sketch.playing.load());

    const auto ctrlM = [&] { return e.keyPressed (juce::KeyPress ('m', juce::ModifierKeys::ctrlModifier, 0)); };
    EXPECT_TRUE (ctrlM());
    expectSurface (true);
    EXPECT_TRUE (ctrlM()); // auto-repeat while held
    expectSurface (true);
    e.keyStateChanged (false);
    sketch.playing = true;
    EXPECT_TRUE (ctrlM());
    expectSurface (false);
    EXPECT_FALSE (sketch.playing.load());

    // Without Ctrl the key is no shortcut.
    e.keyStateChanged (false);
    EXPECT_FALSE (e.keyPressed (juce::KeyPress ('m')));
    expectSurface (false);
}
