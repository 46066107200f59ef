// The Sketch screen's refresh: captions, state colours and visibility follow
// the engine, also through the screen's own 50 ms timer.
#include "support/SketchFixture.h"
#include "support/SketchScreenFixture.h"
#include "support/TestEnvironment.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
struct SketchScreenRefresh : SketchScreenFixture
{
};
} // namespace

TEST_F (SketchScreenRefresh, TheFirstRefreshShowsTheEnginesDefaults)
{
    EXPECT_EQ (view.statusLabel.getText(), "BANK A  /  SOURCE 1  /  DROP OR LOAD SOURCE AUDIO  /  DRUM INDEX 0");
    const std::pair<juce::Button*, const char*> captions[] = {
        { &view.playButton, "PLAY" },          { &view.recordButton, "RECORD" },
        { &view.loopButton, "LOOP ON" },       { &view.clickButton, "CLICK OFF" },
        { &view.precountButton, "PRECOUNT 1" }, { &view.barsButton, "2 BARS" },
        { &view.timingButton, "TIMING TIGHT" }, { &view.recordModeButton, "OVERDUB" },
        { &view.loadSourceButton, "LOAD PAD 1" }, { &view.selectedPadButton, "PAD 01: OPEN CHOP MODE / SMART 16" },
        { &view.padButtons[0], "01  EMPTY\nSOURCE / EDIT" }, { &view.padButtons[8], "09  KICK\nDRUM TRACK" },
        { &view.padButtons[10], "11  CLOSED HAT\nDRUM TRACK" }, { &view.padButtons[15], "16  TOM\nDRUM TRACK" },
        { &view.lockButtons[8], "LOCK" },      { &view.clipButtons[0], "1 CLIP 1\n2 BAR  EMPTY" },
    };
    for (auto [button, text] : captions)
        EXPECT_EQ (button->getButtonText(), text);

    for (int p = 0; p < 16; ++p)
        EXPECT_EQ (view.lockButtons[(size_t) p].isVisible(), p >= 8) << p;
    EXPECT_EQ (face (view.padButtons[0]), 0xff174d73u); // selected
    EXPECT_EQ (face (view.padButtons[1]), 0xff172434u);
    EXPECT_EQ (face (view.bankButtons[0]), 0xff5b2991u);
    EXPECT_EQ (face (view.bankButtons[1]), 0xff174d73u);
    EXPECT_EQ (face (view.clipButtons[0]), 0xff5b2991u);
    EXPECT_EQ (face (view.clipButtons[1]), 0xff202938u);
    EXPECT_EQ (face (view.barPageButtons[0]), 0xff5b2991u);
    EXPECT_EQ (face (view.lockButtons[8]), 0xff252c34u);
}

TEST_F (SketchScreenRefresh, TransportAndOptionCaptionsFollowTheEngine)
{
    struct Case
    {
        std::function<void (SketchModeEngine&)> set;
        juce::Button* button;
        const char* caption;
    };
    const Case cases[] = {
        { [] (auto& e) { e.playing = true; }, &view.playButton, "PAUSE" },
        { [] (auto& e) { e.recordArmed = true; }, &view.recordButton, "REC ON" },
        { [] (auto& e) { e.loopEnabled = false; }, &view.loopButton, "LOOP OFF" },
        { [] (auto& e) { e.clickEnabled = true; }, &view.clickButton, "CLICK ON" },
        { [] (auto& e) { e.precountBars = 0; }, &view.precountButton, "PRECOUNT OFF" },
        { [] (auto& e) { e.precountBars = 2; }, &view.precountButton, "PRECOUNT 2" },
        { [] (auto& e) { e.loopBars = 8; }, &view.barsButton, "8 BARS" },
        { [] (auto& e) { e.timing = 0; }, &view.timingButton, "TIMING OFF" },
        { [] (auto& e) { e.timing = 1; }, &view.timingButton, "TIMING LOOSE" },
        { [] (auto& e) { e.recordMode = 1; }, &view.recordModeButton, "REPLACE" },
        { [] (auto& e) { e.recordMode = 7; }, &view.recordModeButton, "REPLACE" },
        { [] (auto& e) { e.activeBank = 2; }, &view.loadSourceButton, "LOAD IN BANK A" },
    };
    for (const auto& c : cases)
    {
        c.set (engine);
        view.refresh();
        EXPECT_EQ (c.button->getButtonText(), c.caption);
    }

    // The slider follows without calling its own handler (which would write the tempo back).
    engine.bpm = 133.3;
    bool handlerRan = false;
    view.bpmSlider.onValueChange = [&] { handlerRan = true; };
    view.refresh();
    EXPECT_DOUBLE_EQ (view.bpmSlider.getValue(), 133.3);
    EXPECT_FALSE (handlerRan);
}

TEST_F (SketchScreenRefresh, PadsShowNamesRolesLocksAndTheSelection)
{
    // A name longer than 15 characters is cut by characters, not bytes.
    const auto longName = juce::String (juce::CharPointer_UTF8 ("\xc3\x89T\xc3\x89 breakbeat loop take two"));
    engine.loadSourceIntoPad (2, writeFloatWav ("sketch-screen", longName + ".wav", constantAudio (0.2f, 4800)));
    giveDrum (engine, 10, 0.3f, 4800, SketchModeEngine::roleKick); // pad 11 stays CLOSED HAT on screen
    engine.pads[9].locked = true;
    engine.soundingPads = 1 << 4;
    view.selectedPad = 12;
    engine.drumCount = 7;
    view.refresh();

    EXPECT_EQ (view.padButtons[2].getButtonText(), juce::String (juce::CharPointer_UTF8 ("03  \xc3\x89T\xc3\x89 BREAKBEAT L\nSOURCE / EDIT")));
    EXPECT_EQ (view.padButtons[10].getButtonText(), "11  CLOSED HAT\nDRUM TRACK");
    EXPECT_EQ (view.statusLabel.getText(), "BANK A  /  SOURCE 3  /  " + longName + "  /  DRUM INDEX 7");
    EXPECT_EQ (view.lockButtons[9].getButtonText(), "LOCKED");
    EXPECT_EQ (face (view.lockButtons[9]), 0xff694718u);
    EXPECT_EQ (face (view.padButtons[4]), 0xff146044u); // sounding
    EXPECT_EQ (face (view.padButtons[12]), 0xff174d73u); // selected
    EXPECT_EQ (face (view.padButtons[0]), 0xff172434u);
    EXPECT_EQ (view.selectedPadButton.getButtonText(), "PAD 13: CHOP / CHOKE  - CLICK TO EDIT");
    engine.pads[12].layer = SketchModeEngine::layerBoth;
    engine.pads[12].playback = SketchModeEngine::playGate;
    view.refresh();
    EXPECT_EQ (view.selectedPadButton.getButtonText(), "PAD 13: BOTH / GATE  - CLICK TO EDIT");

    // A chop bank: slice names, no locks, the LOAD SOURCE caption changes.
    engine.chopSource (SketchModeEngine::chopEqual);
    view.refresh();
    EXPECT_EQ (engine.activeBank.load(), 1);
    EXPECT_EQ (view.padButtons[10].getButtonText(), juce::String (juce::CharPointer_UTF8 ("11  CHOP 11 \xc3\x89T\xc3\x89 BRE\nCHOP / SAMPLE TRACK")));
    for (auto& lock : view.lockButtons)
        EXPECT_FALSE (lock.isVisible());
    EXPECT_EQ (view.loadSourceButton.getButtonText(), "LOAD IN BANK A");
    EXPECT_EQ (view.statusLabel.getText().substring (0, 21), "BANK B  /  SOURCE 3  ");

    // A deleted source file only changes the status line.
    engine.activeBank = 0;
    juce::File (engine.pads[2].sample.load()->path).deleteFile();
    view.refresh();
    EXPECT_TRUE (view.statusLabel.getText().contains ("DROP OR LOAD SOURCE AUDIO"));
}

TEST_F (SketchScreenRefresh, ClipsPagesAndArrangementSlotsFollowTheEngine)
{
    struct Case
    {
        int loopBars;
        int visiblePages;
    };
    for (auto c : { Case { 1, 1 }, Case { 2, 2 }, Case { 4, 4 }, Case { 8, 4 } })
    {
        engine.loopBars = c.loopBars;
        view.refresh();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (view.barPageButtons[(size_t) k].isVisible(), k < c.visiblePages) << c.loopBars << " " << k;
    }
    view.grid.page = 2;
    view.refresh();
    EXPECT_EQ (face (view.barPageButtons[2]), 0xff5b2991u);
    EXPECT_EQ (face (view.barPageButtons[0]), 0xff202938u);

    engine.currentClip = 3;
    engine.clipBars[3] = 4;
    engine.clipHasSteps[3] = true;
    {
        const juce::ScopedLock sl (engine.lock);
        engine.clipNames[3] = "VERSE";
    }
    engine.arrangement[0] = 3;
    engine.arrangement[1] = 0;
    engine.arrangementCount = 2;
    view.refresh();
    EXPECT_EQ (view.clipButtons[3].getButtonText(), "4 VERSE\n4 BAR  READY");
    EXPECT_EQ (face (view.clipButtons[3]), 0xff5b2991u);
    EXPECT_EQ (face (view.clipButtons[0]), 0xff202938u);
    EXPECT_EQ (view.arrangementSlots[0].getButtonText(), "1  CLIP 4\nVERSE  /  4 BAR");
    EXPECT_EQ (view.arrangementSlots[1].getButtonText(), "2  CLIP 1\nCLIP 1  /  2 BAR");
    EXPECT_TRUE (view.arrangementSlots[1].isVisible());
    EXPECT_FALSE (view.arrangementSlots[2].isVisible());

    // An empty arrangement hides every slot; hidden slots keep their captions.
    engine.arrangementCount = 0;
    view.refresh();
    for (auto& slot : view.arrangementSlots)
        EXPECT_FALSE (slot.isVisible());
    EXPECT_EQ (view.arrangementSlots[0].getButtonText(), "1  CLIP 4\nVERSE  /  4 BAR");
}

TEST_F (SketchScreenRefresh, TheTimerRefreshesEveryFiftyMilliseconds)
{
    engine.playing = true;
    engine.activeBank = 2;
    engine.selectedSource = 5;
    ASSERT_EQ (view.playButton.getButtonText(), "PLAY");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return view.playButton.getButtonText() == "PAUSE"; }, 20000));
    EXPECT_TRUE (view.statusLabel.getText().startsWith ("BANK C  /  SOURCE 6  /  "));
    EXPECT_EQ (view.getTimerInterval(), 50);
}
