// The Sketch screen's controls acting on the engine: transport, options,
// banks, pads with live recording, locks, the pad menu, clips, bar pages and
// the arrangement.
#include "support/SketchFixture.h"
#include "support/SketchScreenFixture.h"
#include "support/ScreenMouse.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
struct SketchScreenActions : SketchScreenFixture
{
    SketchScreenActions()
    {
        engine.bpm = 120.0; // a sixteenth is 6000 samples at 48 kHz
    }

    // Arms recording with the pre-count over and the transport at `steps` sixteenths.
    void armAt (double steps)
    {
        engine.recordArmed = true;
        engine.precountRemaining = 0;
        engine.position = (juce::int64) (steps * 6000.0);
    }

    int bits (std::atomic<int>& mask) { return mask.exchange (0); }
};

// The window system must be ready before the first component is made, or
// the framework settles for no display at all.
struct EditorWindowsFirst
{
    const bool windowsReady = prepareEditorWindows();
};

struct SketchScreenOnScreen : EditorWindowsFirst, SketchScreenActions
{
};
} // namespace

TEST_F (SketchScreenActions, PlayStopAndRecordDriveTheTransport)
{
    click (view.playButton);
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.lastStep.load(), -1);
    EXPECT_EQ (view.playButton.getButtonText(), "PAUSE");

    // PLAY while playing stops and rewinds, like STOP.
    engine.position = 50000;
    engine.currentStep = 8;
    engine.stopAllRequest = false;
    click (view.playButton);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.currentStep.load(), -1);
    EXPECT_TRUE (engine.stopAllRequest.load());
    EXPECT_EQ (view.playButton.getButtonText(), "PLAY");

    // RECORD while stopped: PRECOUNT 2 at 120 BPM and 48 kHz counts 192000 samples in.
    click (view.precountButton);
    ASSERT_EQ (engine.precountBars.load(), 2);
    engine.position = 777;
    click (view.recordButton);
    EXPECT_TRUE (engine.recordArmed.load());
    EXPECT_TRUE (engine.playing.load());
    EXPECT_EQ (engine.precountRemaining.load(), 192000);
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (view.recordButton.getButtonText(), "REC ON");

    // Nothing is recorded during the pre-count.
    pressPad (0);
    EXPECT_FALSE (engine.clipHasSteps[0].load());

    // RECORD again disarms; the transport keeps running.
    click (view.recordButton);
    EXPECT_FALSE (engine.recordArmed.load());
    EXPECT_EQ (engine.precountRemaining.load(), 0);
    EXPECT_TRUE (engine.playing.load());

    // RECORD while playing arms without rewinding.
    engine.position = 12345;
    click (view.recordButton);
    EXPECT_EQ (engine.position.load(), 12345);

    engine.stopAllRequest = false;
    click (view.stopButton);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_FALSE (engine.recordArmed.load());
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_TRUE (engine.stopAllRequest.load());
}

TEST_F (SketchScreenActions, OptionButtonsCycleTheirValues)
{
    struct Case
    {
        juce::TextButton* button;
        std::atomic<int>* value;
        int start;
        std::vector<int> sequence;
    };
    const Case cases[] = {
        { &view.precountButton, &engine.precountBars, 1, { 2, 0, 1 } },
        { &view.barsButton, &engine.loopBars, 2, { 4, 8, 1, 2 } },
        { &view.barsButton, &engine.loopBars, 3, { 1 } },
        { &view.barsButton, &engine.loopBars, 0, { 1 } },
        { &view.timingButton, &engine.timing, 2, { 0, 1, 2 } },
        { &view.recordModeButton, &engine.recordMode, 0, { 1, 0 } },
        { &view.recordModeButton, &engine.recordMode, 5, { 0 } },
    };
    for (const auto& c : cases)
    {
        c.value->store (c.start);
        for (int expected : c.sequence)
        {
            click (*c.button);
            EXPECT_EQ (c.value->load(), expected) << c.button->getButtonText();
        }
    }

    // BARS sets the current clip's bars too.
    engine.currentClip = 5;
    engine.loopBars = 8;
    click (view.barsButton);
    EXPECT_EQ (engine.clipBars[5].load(), 1);
    EXPECT_EQ (view.barsButton.getButtonText(), "1 BARS");

    click (view.loopButton);
    EXPECT_FALSE (engine.loopEnabled.load());
    click (view.loopButton);
    EXPECT_TRUE (engine.loopEnabled.load());
    click (view.clickButton);
    EXPECT_TRUE (engine.clickEnabled.load());
    EXPECT_EQ (view.clickButton.getButtonText(), "CLICK ON");

    view.bpmSlider.setValue (133.3, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (engine.bpm.load(), 133.3);
}

TEST_F (SketchScreenActions, BankButtonsMoveTheSelectedSource)
{
    struct Case
    {
        int bank, sourceBefore, sourceAfter;
    };
    const Case cases[] = { { 2, 1, 4 }, { 1, 4, 0 }, { 2, 6, 6 }, { 1, 3, 3 }, { 0, 7, 7 }, { 0, 2, 2 } };
    for (const auto& c : cases)
    {
        engine.selectedSource = c.sourceBefore;
        click (view.bankButtons[(size_t) c.bank]);
        EXPECT_EQ (engine.activeBank.load(), c.bank);
        EXPECT_EQ (engine.selectedSource.load(), c.sourceAfter) << c.bank << " " << c.sourceBefore;
        EXPECT_EQ (face (view.bankButtons[(size_t) c.bank]), 0xff5b2991u);
    }
}

TEST_F (SketchScreenOnScreen, TheMouseOverThePadsPlaysOnlyWhatIsClicked)
{
    if (! windowsReady)
        GTEST_SKIP() << "no X display and no Xvfb to start one";
    ScreenMouse mouse (view);
    ASSERT_TRUE (mouse.isReady());

    // A GATE pad held from MIDI or a key is not cut by the pointer passing
    // over it, nor is any other pad touched.
    engine.pressedPads.store (0);
    engine.releasedPads.store (0);
    for (auto& pad : view.padButtons)
        mouse.sweep (pad, { -4.0f, -4.0f }, { (float) pad.getWidth() + 4.0f, (float) pad.getHeight() + 4.0f });
    EXPECT_EQ (bits (engine.pressedPads), 0);
    EXPECT_EQ (bits (engine.releasedPads), 0);

    // A quick click, released before the pressed look could be painted, is
    // one press and one release.
    auto& pad = view.padButtons[6];
    mouse.press (pad);
    EXPECT_EQ (bits (engine.pressedPads), 1 << 6);
    mouse.release();
    EXPECT_EQ (bits (engine.releasedPads), 1 << 6);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250); // any flash of the button would end here
    mouse.sweep (pad, { 2.0f, 2.0f }, { -30.0f, -30.0f });
    EXPECT_EQ (bits (engine.pressedPads), 0);
    EXPECT_EQ (bits (engine.releasedPads), 0);
}

TEST_F (SketchScreenActions, PadButtonsPressReleaseSelectAndRecord)
{
    auto* sample = constantSample (engine, 0.5f, 4800);
    engine.pads[3].sample = sample;

    // A press selects the pad (and in BANK A a source pad's sample), its
    // release reaches the engine as a release; hovering afterwards is neither.
    auto& pad = view.padButtons[3];
    pad.setState (juce::Button::buttonDown);
    EXPECT_EQ (bits (engine.pressedPads), 1 << 3);
    EXPECT_EQ (view.selectedPad, 3);
    EXPECT_EQ (engine.selectedSource.load(), 3);
    {
        const juce::ScopedLock sl (engine.lock);
        EXPECT_EQ (engine.source, sample);
    }
    pad.setState (juce::Button::buttonOver);
    EXPECT_EQ (bits (engine.releasedPads), 1 << 3);
    pad.setState (juce::Button::buttonNormal);
    EXPECT_EQ (bits (engine.releasedPads), 0);
    EXPECT_EQ (bits (engine.pressedPads), 0);

    // A drum pad is selected but leaves the source alone.
    pressPad (12);
    EXPECT_EQ (view.selectedPad, 12);
    EXPECT_EQ (engine.selectedSource.load(), 3);
    EXPECT_EQ (view.selectedPadButton.getButtonText(), "PAD 13: CHOP / CHOKE  - CLICK TO EDIT");

    // Recorded hits: the pressed source pad becomes the hit's source in BANK A.
    struct Case
    {
        int bank, pad, timing;
        double steps;
        bool drumLane;
        int step, source, chopFlag;
    };
    const Case cases[] = {
        { 0, 2, 0, 3.4, false, 3, 2, 0 }, { 0, 2, 1, 3.4, false, 3, 2, 0 }, { 0, 2, 2, 3.4, false, 3, 2, 0 },
        { 0, 5, 0, 3.6, false, 3, 5, 0 }, { 0, 5, 1, 3.6, false, 4, 5, 0 }, { 0, 5, 2, 3.6, false, 4, 5, 0 },
        { 0, 9, 2, 10.0, true, 10, 0, 0 }, { 1, 9, 2, 10.0, false, 10, 1, 1 },
        { 0, 1, 0, 300.0, false, 12, 1, 0 }, // past the two-bar clip: wrapped as the clock plays it
    };
    for (const auto& c : cases)
    {
        engine.clearClip (0);
        engine.activeBank = c.bank;
        engine.selectedSource = 1;
        engine.timing = c.timing;
        armAt (c.steps);
        pressPad (c.pad);
        const auto row = (size_t) c.pad, step = (size_t) c.step;
        EXPECT_TRUE (engine.clipHasSteps[0].load());
        EXPECT_EQ ((c.drumLane ? engine.drumPattern : engine.pattern)[0][row][step].load(), 1)
            << c.pad << " at " << c.steps << " timing " << c.timing;
        if (! c.drumLane)
        {
            EXPECT_EQ (engine.sources[0][row][step].load(), c.source);
            EXPECT_EQ (engine.chopFlags[0][row][step].load(), c.chopFlag);
        }
    }

    // Not armed: nothing recorded.
    engine.clearClip (0);
    engine.recordArmed = false;
    pressPad (4);
    EXPECT_FALSE (engine.clipHasSteps[0].load());
}

TEST_F (SketchScreenActions, LockButtonsToggleTheDrumPadsLock)
{
    click (view.lockButtons[10]);
    EXPECT_TRUE (engine.pads[10].locked.load());
    EXPECT_EQ (view.lockButtons[10].getButtonText(), "LOCKED");
    click (view.lockButtons[10]);
    EXPECT_FALSE (engine.pads[10].locked.load());
}

TEST_F (SketchScreenActions, TheSelectedPadButtonChopsASourcePadOrOpensThePadMenu)
{
    // A loaded source pad in BANK A: SMART 16 and its chop bank, no menu.
    engine.loadSourceIntoPad (1, writeFloatWav ("sketch-screen", "chop-me.wav", constantAudio (0.4f, 48000)));
    view.selectedPad = 1;
    click (view.selectedPadButton);
    EXPECT_TRUE (dialogs.menus.empty());
    EXPECT_EQ (engine.activeBank.load(), 1);
    EXPECT_NE (engine.slices[1][0].load(), nullptr);

    // An empty source pad opens the menu instead.
    engine.activeBank = 0;
    view.selectedPad = 6;
    click (view.selectedPadButton);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    EXPECT_EQ (dialogs.menus.back().anchor, &view.selectedPadButton);
    dialogs.choose (0);

    // A drum pad with a drum: the menu shows its state.
    giveDrum (engine, 11, 0.3f, 4800, SketchModeEngine::roleOpenHat);
    engine.pads[11].playback = SketchModeEngine::playGate;
    engine.pads[11].locked = true;
    engine.currentDrumFiles[11] = juce::File ("/tmp/hat.wav");
    view.selectedPad = 11;
    click (view.selectedPadButton);
    ASSERT_EQ (dialogs.menus.size(), 1u);
    const auto entries = entriesOf (dialogs.menus.back().menu);
    ASSERT_EQ (entries.size(), 11u);
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "PAD 12");
    const std::tuple<size_t, int, const char*, bool, bool> items[] = {
        { 1, 1, "LAYER: CHOP", true, false },  { 2, 2, "LAYER: DRUM", true, true },   { 3, 3, "LAYER: BOTH", true, false },
        { 5, 4, "PLAY: TRIGGER", true, false }, { 6, 5, "PLAY: GATE", true, true },   { 7, 6, "PLAY: CHOKE", true, false },
        { 9, 7, "CLEAR CHOP", false, false },  { 10, 8, "CLEAR DRUM", true, false },
    };
    for (auto [index, id, text, enabled, ticked] : items)
    {
        EXPECT_EQ (entries[index].id, id);
        EXPECT_EQ (entries[index].text, text);
        EXPECT_EQ (entries[index].enabled, enabled) << text;
        EXPECT_EQ (entries[index].ticked, ticked) << text;
    }
    EXPECT_TRUE (entries[4].separator);
    EXPECT_TRUE (entries[8].separator);

    // The bank is read when the menu closes. LAYER: BOTH in BANK B changes nothing.
    engine.activeBank = 1;
    dialogs.choose (3);
    EXPECT_EQ (engine.pads[11].layer.load(), SketchModeEngine::layerDrum);

    struct Result
    {
        int bank, item;
        std::function<bool()> applied;
    };
    const Result results[] = {
        { 0, 3, [&] { return engine.pads[11].layer.load() == SketchModeEngine::layerBoth; } },
        { 1, 4, [&] { return engine.pads[11].playback.load() == SketchModeEngine::playTrigger; } },
        { 0, 6, [&] { return engine.pads[11].playback.load() == SketchModeEngine::playChoke; } },
        { 1, 8, [&] { return engine.pads[11].drum.load() != nullptr; } }, // CLEAR DRUM only in BANK A
        { 0, 8, [&] {
              return engine.pads[11].drum.load() == nullptr && ! engine.pads[11].locked.load()
                     && engine.pads[11].layer.load() == SketchModeEngine::layerDrum
                     && engine.currentDrumFiles[11] == juce::File();
          } },
    };
    for (const auto& r : results)
    {
        engine.activeBank = 0;
        click (view.selectedPadButton);
        engine.activeBank = r.bank;
        dialogs.choose (r.item);
        EXPECT_TRUE (r.applied()) << r.bank << " " << r.item;
    }

    // CLEAR CHOP: the selected source's slice in a chop bank, the pad's sample in BANK A.
    engine.activeBank = 1;
    engine.selectedSource = 1;
    view.selectedPad = 4;
    click (view.selectedPadButton);
    dialogs.choose (7);
    EXPECT_EQ (engine.slices[1][4].load(), nullptr);
    EXPECT_NE (engine.slices[1][5].load(), nullptr);
    engine.activeBank = 0;
    engine.pads[9].sample = constantSample (engine, 0.1f, 100);
    view.selectedPad = 9;
    click (view.selectedPadButton);
    dialogs.choose (7);
    EXPECT_EQ (engine.pads[9].sample.load(), nullptr);
}

TEST_F (SketchScreenActions, APadMenuAnsweredAfterTheScreenIsGoneDoesNothing)
{
    auto screen = std::make_unique<SketchModeView> (*processor);
    screen->selectedPad = 12;
    screen->selectedPadClicked();
    ASSERT_EQ (dialogs.menus.size(), 1u);
    screen.reset();
    dialogs.choose (3);
    EXPECT_EQ (engine.pads[12].layer.load(), SketchModeEngine::layerChop);
}

TEST_F (SketchScreenActions, ClipButtonsSelectClearAndDuplicate)
{
    engine.clipBars[3] = 4;
    engine.position = 9999;
    engine.lastStep = 5;
    click (view.clipButtons[3]);
    EXPECT_EQ (engine.currentClip.load(), 3);
    EXPECT_EQ (engine.loopBars.load(), 4);
    EXPECT_EQ (engine.position.load(), 0);
    EXPECT_EQ (engine.lastStep.load(), -1);
    EXPECT_EQ (face (view.clipButtons[3]), 0xff5b2991u);

    engine.pattern[3][2][40] = 1;
    engine.clipHasSteps[3] = true;
    click (view.clearClipButton);
    EXPECT_EQ (engine.pattern[3][2][40].load(), 0);
    EXPECT_EQ (engine.clipBars[3].load(), 2);
    EXPECT_FALSE (engine.clipHasSteps[3].load());

    // DUPLICATE on clip 8 overwrites clip 1 and makes it current.
    engine.pattern[7][1][100] = 1;
    engine.drumPattern[7][9][3] = 1;
    engine.sources[7][1][100] = 6;
    engine.chopFlags[7][1][100] = 1;
    engine.clipBars[7] = 8;
    engine.clipHasSteps[7] = true;
    engine.pattern[0][0][0] = 1; // overwritten
    click (view.clipButtons[7]);
    click (view.duplicateButton);
    EXPECT_EQ (engine.currentClip.load(), 0);
    EXPECT_EQ (engine.loopBars.load(), 8);
    EXPECT_EQ (engine.pattern[0][1][100].load(), 1);
    EXPECT_EQ (engine.drumPattern[0][9][3].load(), 1);
    EXPECT_EQ (engine.sources[0][1][100].load(), 6);
    EXPECT_EQ (engine.chopFlags[0][1][100].load(), 1);
    EXPECT_EQ (engine.pattern[0][0][0].load(), 0);
    EXPECT_EQ (engine.clipBars[0].load(), 8);
    EXPECT_TRUE (engine.clipHasSteps[0].load());
    EXPECT_EQ (engine.getClipSnapshot (0).name, "CLIP 8 COPY");
    EXPECT_EQ (view.clipButtons[0].getButtonText(), "1 CLIP 8 COPY\n8 BAR  READY");

    click (view.duplicateButton);
    EXPECT_EQ (engine.currentClip.load(), 1);
    EXPECT_EQ (engine.getClipSnapshot (1).name, "CLIP 8 COPY COPY");
}

TEST_F (SketchScreenActions, BarPagesAndTheArrangementOverlay)
{
    engine.loopBars = 4;
    view.refresh(); // shows BAR 3
    click (view.barPageButtons[2]);
    EXPECT_EQ (view.grid.page, 2);
    EXPECT_EQ (face (view.barPageButtons[2]), 0xff5b2991u);

    click (view.arrangeButton);
    EXPECT_TRUE (view.arrangementPanel.isVisible());
    EXPECT_EQ (view.getIndexOfChildComponent (&view.arrangementPanel), view.getNumChildComponents() - 1);
    EXPECT_EQ (view.backToSketchButton.getBounds(), juce::Rectangle<int> (872, 14, 126, 34));

    engine.currentClip = 2;
    click (view.addClipButton);
    engine.currentClip = 5;
    click (view.addClipButton);
    EXPECT_EQ (engine.arrangementCount.load(), 2);
    EXPECT_EQ (engine.arrangement[0].load(), 2);
    EXPECT_EQ (engine.arrangement[1].load(), 5);
    EXPECT_TRUE (view.arrangementSlots[1].isVisible());
    EXPECT_EQ (view.arrangementSlots[1].getButtonText(), "2  CLIP 6\nCLIP 6  /  2 BAR");

    click (view.removeLastButton);
    EXPECT_EQ (engine.arrangementCount.load(), 1);
    EXPECT_EQ (engine.arrangement[1].load(), -1);
    click (view.removeLastButton);
    click (view.removeLastButton); // empty: nothing happens
    EXPECT_EQ (engine.arrangementCount.load(), 0);
    EXPECT_EQ (engine.arrangement[0].load(), -1);

    // A full arrangement refuses silently.
    for (int i = 0; i < 65; ++i)
        click (view.addClipButton);
    EXPECT_EQ (engine.arrangementCount.load(), 64);

    click (view.backToSketchButton);
    EXPECT_FALSE (view.arrangementPanel.isVisible());
}
