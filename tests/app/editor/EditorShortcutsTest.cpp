// The computer keyboard on the editor: pads, samples, trigger modes, scenes,
// cues, the deck, the Sketch transport, the master level and key-map learn,
// on a real processor. Which keys are physically down is scripted.
#include "platform/KeyState.h"
#include "support/DeckFixture.h"
#include "support/EditorFixture.h"
#include "support/JuceStringPrinting.h"
#include "support/TestEnvironment.h"

#include <set>

using namespace brimza;
using namespace brimza::test;

namespace
{
const juce::ModifierKeys none;
const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys ctrlAlt (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);

class EditorShortcutsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        platform::setKeyStateSource ([this] (int key) { return keysDown.count (key) > 0; });
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        platform::setKeyStateSource ({});
        EditorFixture::TearDown();
    }

    bool press (int keyCode, juce::ModifierKeys modifiers = {})
    {
        return editor->keyPressed (juce::KeyPress (keyCode, modifiers, 0));
    }
    void releaseAnyKey() { editor->keyStateChanged (false); }

    // The Sketch mode hands pad presses and releases to its engine as bit
    // masks, which show every pad's down and up; taken and cleared here.
    void enterSketchMode() { processor->appMode.store (1); }
    int takePressed() { return processor->sketchEngine.pressedPads.exchange (0); }
    int takeReleased() { return processor->sketchEngine.releasedPads.exchange (0); }

    juce::File writeSample (const juce::String& name)
    {
        DrumPattern pattern;
        pattern.seconds = 4.0;
        pattern.sampleRate = 48000.0;
        return writeDrumFile ("shortcut " + name, pattern);
    }

    void loadSong()
    {
        ASSERT_TRUE (processor->deck.loadSong (writeSample ("song")));
        processor->songDidChange();
    }

    bool songSounds() const
    {
        return processor->deck.song.transport.isPlaying() || processor->deck.pendingTrigger.load() >= 0.0;
    }

    std::set<int> keysDown;
};
} // namespace

//==============================================================================
TEST_F (EditorShortcutsTest, CtrlLettersPlayTheLowerPadsOncePerPressAndAnyReleaseEndsThem)
{
    enterSketchMode();
    const juce::String letters = "qwerasdfzxcv";
    for (int i = 0; i < letters.length(); ++i)
    {
        const int pad = 4 + i;
        SCOPED_TRACE (juce::String::charToString (letters[i]).toStdString());
        EXPECT_TRUE (press (letters[i], ctrl));
        EXPECT_EQ (takePressed(), 1 << pad);
        // Auto-repeat while held is consumed and fires nothing.
        EXPECT_TRUE (press (letters[i], ctrl));
        EXPECT_EQ (takePressed(), 0);
        EXPECT_EQ (takeReleased(), 0);

        releaseAnyKey();
        EXPECT_EQ (takeReleased(), 1 << pad);
        releaseAnyKey();
        EXPECT_EQ (takeReleased(), 0); // released once
    }

    // Without Ctrl the letters are not shortcuts; upper case counts as lower.
    EXPECT_FALSE (press ('q'));
    EXPECT_TRUE (press ('Q', ctrl));
    EXPECT_EQ (takePressed(), 1 << 4);

    // One release ends every held pad, not only the one whose key went up.
    EXPECT_TRUE (press ('z', ctrl));
    releaseAnyKey();
    EXPECT_EQ (takeReleased(), (1 << 4) | (1 << 12));
}

TEST_F (EditorShortcutsTest, CustomPadKeysComeBeforeTheCtrlChords)
{
    enterSketchMode();
    processor->keyboardPads[2].store ('k');
    processor->keyboardPads[7].store ('q');

    EXPECT_TRUE (press ('k'));
    EXPECT_EQ (takePressed(), 1 << 2);
    EXPECT_TRUE (press ('K', ctrl)); // held: nothing more
    EXPECT_EQ (takePressed(), 0);

    EXPECT_TRUE (press ('q', ctrl)); // pad 7's key, not the chord of pad 4
    EXPECT_EQ (takePressed(), 1 << 7);
    releaseAnyKey();
    EXPECT_EQ (takeReleased(), (1 << 2) | (1 << 7));

    // Pads without a key do not answer a press that has no key code.
    EXPECT_FALSE (press (0));
    EXPECT_EQ (takePressed(), 0);
}

TEST_F (EditorShortcutsTest, KeyMapLearnStoresTheNextKeyForThePickedPadOnly)
{
    enterSketchMode();
    auto& p = *processor;
    p.keyboardPads[9].store ('k');

    p.keyLearnArmed.store (true);
    p.keyLearnPad.store (3);
    EXPECT_TRUE (press ('K'));
    EXPECT_EQ (p.keyboardPads[3].load(), 'k');
    EXPECT_EQ (p.keyboardPads[9].load(), 0); // a key belongs to one pad
    EXPECT_EQ (takePressed(), 0);            // the learning press plays nothing
    EXPECT_FALSE (p.keyLearnArmed.load());
    EXPECT_EQ (p.keyLearnPad.load(), -1);

    EXPECT_TRUE (press ('k'));
    EXPECT_EQ (takePressed(), 1 << 3);
    releaseAnyKey();

    // A learn without a valid pad ends, and the key does what it always does.
    for (int badSlot : { -1, 16 })
    {
        p.keyLearnArmed.store (true);
        p.keyLearnPad.store (badSlot);
        EXPECT_TRUE (press ('w', ctrl));
        EXPECT_EQ (takePressed(), 1 << 5);
        EXPECT_FALSE (p.keyLearnArmed.load());
        releaseAnyKey();
    }
    EXPECT_EQ (p.keyboardPads[3].load(), 'k');
}

TEST_F (EditorShortcutsTest, ACtrlChordActsOnTheKeyThatIsPhysicallyHeld)
{
    auto& modes = processor->deck.slotModes;
    keysDown = { '2' };
    EXPECT_TRUE (press ('m', ctrlAlt)); // counts as Ctrl+Alt+2
    EXPECT_EQ (modes[1].load(), 1);
    releaseAnyKey();

    keysDown = { 'c' };
    enterSketchMode();
    EXPECT_TRUE (press ('j', ctrl)); // counts as Ctrl+C: pad 14
    EXPECT_EQ (takePressed(), 1 << 14);
}

TEST_F (EditorShortcutsTest, CtrlAltDigitsStepTheTriggerModeOfTheActiveBankRoundTheThreeModes)
{
    auto& deck = processor->deck;
    deck.activeBank.store (2);
    deck.slotModes[1].store (2);
    deck.bankModes[2][1].store (2);

    const int expected[] = { 0, 1, 2 }; // TOGGLE -> ONE SHOT -> GATE -> TOGGLE
    for (int mode : expected)
    {
        EXPECT_TRUE (press ('2', ctrlAlt));
        EXPECT_TRUE (press ('2', ctrlAlt)); // auto-repeat steps nothing
        EXPECT_EQ (deck.slotModes[1].load(), mode);
        EXPECT_EQ (deck.bankModes[2][1].load(), mode);
        releaseAnyKey();
    }
    for (int bank : { 0, 1, 3 })
        EXPECT_EQ (deck.bankModes[(size_t) bank][1].load(), 0);

    // Ctrl+6 and Ctrl+7 are taken on their first press and do nothing.
    EXPECT_TRUE (press ('6', ctrl));
    EXPECT_FALSE (press ('6', ctrl));
    EXPECT_TRUE (press ('7', ctrl));
    releaseAnyKey();
    EXPECT_TRUE (press ('6', ctrl));
}

TEST_F (EditorShortcutsTest, CtrlEightAndNineStepTheSceneWrappingRound)
{
    auto& scene = processor->performanceState.sceneIndex;
    struct Case
    {
        int from, key, to;
    };
    const Case cases[] = { { 0, '8', 3 }, { 3, '9', 0 }, { 1, '9', 2 }, { 2, '8', 1 } };
    for (const auto& c : cases)
    {
        scene.store (c.from);
        EXPECT_TRUE (press (c.key, ctrl));
        EXPECT_TRUE (press (c.key, ctrl)); // held: one step only
        EXPECT_EQ (scene.load(), c.to) << c.from << " " << (char) c.key;
        releaseAnyKey();
    }
    // The pad captions follow the new scene at once.
    scene.store (0);
    press ('9', ctrl);
    EXPECT_EQ (editor->padGrid.pads[5]->getButtonText(),
               processor->performanceState.scenes[1].gestures[1].name);
}

TEST_F (EditorShortcutsTest, ArrowsStepTheMasterLevelWithinItsRange)
{
    auto* master = processor->parameters.getParameter ("masterOutput");
    struct Case
    {
        double from;
        int key;
        double to;
    };
    const Case cases[] = { { 0.0, juce::KeyPress::upKey, 0.0 },
                           { -60.0, juce::KeyPress::downKey, -60.0 },
                           { -10.0, juce::KeyPress::upKey, -9.0 },
                           { -10.0, juce::KeyPress::downKey, -11.0 } };
    for (const auto& c : cases)
    {
        editor->masterSlider.setValue (c.from, juce::sendNotificationSync);
        EXPECT_TRUE (press (c.key));
        EXPECT_DOUBLE_EQ (editor->masterSlider.getValue(), c.to);
        EXPECT_NEAR (master->convertFrom0to1 (master->getValue()), c.to, 1e-3); // the parameter follows at once
    }
}

TEST_F (EditorShortcutsTest, SpacePlaysTheDeckOnlyWithASongAndOncePerPress)
{
    auto& deck = processor->deck;
    EXPECT_TRUE (press (' ')); // consumed, nothing to play
    EXPECT_FALSE (songSounds());
    EXPECT_FALSE (processor->engine.recorderReset.load());

    loadSong();
    EXPECT_TRUE (press (' '));
    EXPECT_TRUE (deck.song.transport.isPlaying());
    EXPECT_TRUE (processor->engine.recorderReset.exchange (false)); // starting forgets the recording
    EXPECT_TRUE (press (' '));
    EXPECT_TRUE (deck.song.transport.isPlaying()); // auto-repeat

    releaseAnyKey();
    EXPECT_TRUE (press (' '));
    EXPECT_FALSE (deck.song.transport.isPlaying());
    EXPECT_FALSE (processor->engine.recorderReset.load()); // pausing keeps it
}

TEST_F (EditorShortcutsTest, SpaceTogglesTheSketchTransportOncePerPress)
{
    enterSketchMode();
    auto& playing = processor->sketchEngine.playing;
    EXPECT_TRUE (press (' '));
    EXPECT_TRUE (playing.load());
    EXPECT_TRUE (press (' '));
    EXPECT_TRUE (playing.load());
    releaseAnyKey();
    EXPECT_TRUE (press (' '));
    EXPECT_FALSE (playing.load());
}

TEST_F (EditorShortcutsTest, ShiftFollowsTheKeysOutsideTheSketchMode)
{
    auto& shift = processor->engine.shiftHeld;
    press ('a', juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (shift.load());
    press ('a');
    EXPECT_FALSE (shift.load());

    enterSketchMode();
    press ('a', juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE (shift.load());

    // A key change reads the keys held now, in both modes.
    const auto held = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (editor->keyStateChanged (true));
    EXPECT_TRUE (shift.load());
    juce::ModifierKeys::currentModifiers = held;
    EXPECT_FALSE (editor->keyStateChanged (false));
    EXPECT_FALSE (shift.load());
}

TEST_F (EditorShortcutsTest, CtrlBAndNSetCuesThreeAndFour)
{
    auto& cues = processor->performanceState.cues;
    loadSong();
    EXPECT_TRUE (press ('b', ctrl));
    EXPECT_TRUE (press ('n', ctrl));
    EXPECT_GE (cues[3].load(), 0.0);
    EXPECT_GE (cues[4].load(), 0.0);
    EXPECT_EQ (cues[5].load(), -1.0);
    releaseAnyKey();

    // With Shift a cue key clears its cue.
    EXPECT_TRUE (press ('b', ctrl.withFlags (juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (cues[3].load(), -1.0);
    EXPECT_GE (cues[4].load(), 0.0);
}

TEST_F (EditorShortcutsTest, CtrlDigitsPlayBankSamplesAndAGateSampleStopsOnRelease)
{
    auto& p = *processor;
    const auto first = writeSample ("first");
    const auto second = writeSample ("second");
    p.deck.loadSample (0, first);
    p.deck.loadSample (1, second);
    p.deck.slotModes[0].store (1); // GATE
    p.deck.slotModes[1].store (1);

    EXPECT_TRUE (press ('1', ctrl));
    ASSERT_TRUE (waitForDeckLoads (p));
    EXPECT_EQ (p.deck.song.path.load(), first.getFullPathName());
    EXPECT_EQ (p.heldSampleSlot.load(), 0);
    EXPECT_TRUE (songSounds());
    releaseAnyKey();
    EXPECT_EQ (p.heldSampleSlot.load(), -1);
    EXPECT_FALSE (songSounds());

    // A release of a key whose sample is not the song leaves the song and
    // its hold alone: the hold still ends it when its own slot is released.
    p.triggerStandaloneSample (1, true);
    ASSERT_TRUE (waitForDeckLoads (p));
    p.deck.bankFiles[0][0] = juce::File(); // slot 0 now empty: its press does nothing
    EXPECT_TRUE (press ('1', ctrl));
    releaseAnyKey();
    EXPECT_EQ (p.heldSampleSlot.load(), 1);
    EXPECT_TRUE (songSounds());
    p.triggerStandaloneSample (1, false);
    EXPECT_FALSE (songSounds());
}
