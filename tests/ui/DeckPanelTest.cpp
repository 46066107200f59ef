// The deck panel's construction, layout, controls and drawing.
#include "ui/DeckPanel.h"

#include "support/ChooserRecorder.h"
#include "support/ComponentTesting.h"
#include "support/DeckFixture.h"
#include "support/DeckPanelFixture.h"
#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

#include <vector>

namespace brimza::test
{
namespace
{
using PanelFixture = DeckPanelFixture;

std::vector<juce::Button*> allButtons (DeckPanel& p)
{
    std::vector<juce::Button*> buttons;
    for (auto* child : p.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            buttons.push_back (b);
    return buttons;
}

void press (juce::Button& b) { b.setState (juce::Button::buttonDown); }
void release (juce::Button& b) { b.setState (juce::Button::buttonNormal); }
} // namespace

TEST (DeckPanel, ConstructionBuildsStyledControlsWithEmptyHooks)
{
    PanelFixture f;
    auto& p = f.panel;

    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 66);
    EXPECT_FALSE (p.onSongLoaded || p.onStemSplit || p.getStemButtonText || p.canSplitStems || p.onStop || p.onDeckStart
                  || p.onSampleTrigger || p.isLearnPending || p.onLearnSampleTrigger || p.onLearnLoadTarget
                  || p.onEditDropTrim || p.onDropRecorded || p.onSaveSet || p.onLoadSet || p.getDefaultSetFile);

    EXPECT_EQ (allButtons (p).size(), 10u + 4u + 15u + 10u);
    for (auto* b : allButtons (p))
        EXPECT_FALSE (b->getWantsKeyboardFocus()) << b->getButtonText();

    struct Styled
    {
        juce::TextButton* button;
        juce::uint32 text;
    };
    const Styled styled[] {
        { &p.modeButton, 0xff54bcff },          { &p.loadSongButton, 0xff54bcff },      { &p.sampleTriggerButtons[4], 0xff54bcff },
        { &p.stemSplitButton, 0xffc68dff },     { &p.bankButton, 0xffc68dff },          { &p.stemButtons[2], 0xffc68dff },
        { &p.quantizeButton, 0xff6fe0ff },      { &p.dropLoadButtons[1], 0xff6fe0ff },  { &p.dropTrimButtons[0], 0xff6fe0ff },
        { &p.saveSetButton, 0xff63dfb1 },       { &p.playButton, 0xff63dfb1 },          { &p.loadSetButton, 0xffffc253 },
        { &p.stopButton, 0xffff6c7e },          { &p.dropRecordButtons[0], 0xffff6c7e }, { &p.dropClearButtons[1], 0xffff6c7e },
        { &p.advancedButton, 0xffb5c3d4 },      { &p.sampleModeButtons[0], 0xffb5c3d4 },
    };
    for (const auto& s : styled)
    {
        SCOPED_TRACE (s.button->getButtonText().toStdString());
        EXPECT_EQ (s.button->findColour (juce::TextButton::textColourOffId).getARGB(), s.text);
        EXPECT_EQ (s.button->findColour (juce::TextButton::buttonColourId).getARGB(), 0xff17212cu);
        EXPECT_EQ (&s.button->getLookAndFeel(), &p.buttonLookAndFeel);
    }

    // First captions; the setup row's four buttons start hidden.
    EXPECT_EQ (p.modeButton.getButtonText(), "MODE: INPUT");
    EXPECT_EQ (p.quantizeButton.getButtonText(), "QUANT 1 BAR");
    EXPECT_EQ (p.bankButton.getButtonText(), "TRIG BANK A");
    for (auto* hidden : { &p.modeButton, &p.quantizeButton, &p.saveSetButton, &p.loadSetButton })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getButtonText();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.stemButtons[(size_t) i].getButtonText(), DeckPanel::stemNames[(size_t) i]);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (p.sampleLcdButtons[(size_t) i].getButtonText(), "LOAD " + juce::String (i + 1));
        EXPECT_EQ (p.sampleTriggerButtons[(size_t) i].getButtonText(), "TRIGGER " + juce::String (i + 1));
    }
    EXPECT_EQ (p.dropTriggerButtons[1].getButtonText(), "DROP 2");
    EXPECT_EQ (p.dropLoadButtons[1].getTooltip(), "Import audio into Drop 2 and open the waveform trim editor.");
    EXPECT_EQ (p.advancedButton.getTooltip(), "Show setup controls without reducing the performance-pad area.");

    // The first refresh reads the deck: deck mode, "1/16", all ONE SHOT, stems hidden.
    p.timerCallback();
    EXPECT_EQ (p.modeButton.getButtonText(), "MODE: DECK");
    EXPECT_EQ (p.quantizeButton.getButtonText(), "QUANT 1/16");
    EXPECT_EQ (p.sampleModeButtons[3].getButtonText(), "ONE SHOT");
    for (auto& stem : p.stemButtons)
        EXPECT_FALSE (stem.isVisible());
}

TEST (DeckPanel, LayoutOfTheFourRows)
{
    PanelFixture f;
    auto& p = f.panel;
    using R = juce::Rectangle<int>;

    struct Placed
    {
        juce::Component* component;
        R bounds;
    };
    const auto check = [] (std::initializer_list<Placed> placed) {
        for (const auto& c : placed)
            EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName() << " "
                                                           << dynamic_cast<juce::Button*> (c.component)->getButtonText();
    };

    check ({
        { &p.loadSongButton, R (7, 7, 88, 27) },        { &p.stemSplitButton, R (99, 7, 88, 27) },
        { &p.playButton, R (191, 7, 56, 27) },          { &p.stopButton, R (251, 7, 52, 27) },
        { &p.bankButton, R (307, 7, 90, 27) },
        // 583 px shared by the drop groups: 289, gap 4, 290; TRIM is wide
        // enough for its IN and OUT points on two lines.
        { &p.dropLoadButtons[0], R (402, 7, 40, 27) },   { &p.dropRecordButtons[0], R (442, 7, 40, 27) },
        { &p.dropClearButtons[0], R (482, 7, 28, 27) },  { &p.dropTrimButtons[0], R (510, 7, 64, 27) },
        { &p.dropTriggerButtons[0], R (574, 7, 117, 27) }, { &p.dropLoadButtons[1], R (695, 7, 40, 27) },
        { &p.dropRecordButtons[1], R (735, 7, 40, 27) }, { &p.dropTriggerButtons[1], R (867, 7, 118, 27) },
        { &p.advancedButton, R (893, 38, 92, 24) },      { &p.stemButtons[0], R() },
        { &p.sampleLcdButtons[0], R (7, 66, 192, 28) },  { &p.sampleLcdButtons[3], R (595, 66, 192, 28) },
        { &p.sampleLcdButtons[4], R (791, 66, 194, 28) }, // the last LCD takes the rest
        { &p.sampleModeButtons[0], R (7, 97, 73, 23) },  { &p.sampleTriggerButtons[0], R (80, 97, 119, 23) },
        { &p.sampleModeButtons[4], R (791, 97, 74, 23) }, { &p.sampleTriggerButtons[4], R (865, 97, 120, 23) },
    });

    // The setup row with four stems: stems from the right at 74 px, the
    // setup buttons from the left.
    f.deck.stemCount.store (4);
    f.openSetupRow();
    EXPECT_EQ (p.advancedButton.getButtonText(), "CLOSE ADV");
    check ({
        { &p.stemButtons[3], R (815, 38, 74, 24) }, { &p.stemButtons[2], R (738, 38, 74, 24) },
        { &p.stemButtons[1], R (661, 38, 74, 24) }, { &p.stemButtons[0], R (584, 38, 74, 24) },
        { &p.modeButton, R (7, 38, 92, 24) },       { &p.quantizeButton, R (103, 38, 94, 24) },
        { &p.saveSetButton, R (201, 38, 76, 24) },  { &p.loadSetButton, R (281, 38, 76, 24) },
    });
    for (auto* b : { &p.modeButton, &p.quantizeButton, &p.saveSetButton, &p.loadSetButton, &p.stemButtons[0] })
        EXPECT_TRUE (b->isVisible()) << b->getButtonText();

    // Closing hides the row and keeps the old bounds of its buttons.
    click (p.advancedButton);
    EXPECT_EQ (p.advancedButton.getButtonText(), "ADVANCED");
    EXPECT_FALSE (p.modeButton.isVisible());
    EXPECT_FALSE (p.stemButtons[0].isVisible());
    EXPECT_EQ (p.modeButton.getBounds(), R (7, 38, 92, 24));
    EXPECT_EQ (p.stemButtons[0].getBounds(), R());
}

TEST (DeckPanel, SmallPanelsNeverGetNegativeSizes)
{
    PanelFixture f;
    f.deck.stemCount.store (4);
    f.openSetupRow();

    struct Size
    {
        int w, h;
    };
    for (const auto s : { Size { 0, 0 }, Size { 10, 300 }, Size { 13, 40 }, Size { 14, 14 }, Size { 120, 30 }, Size { 400, 20 } })
    {
        f.panel.setBounds (0, 0, s.w, s.h);
        for (auto* child : f.panel.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << s.w << "x" << s.h;
            EXPECT_GE (child->getHeight(), 0) << s.w << "x" << s.h;
            if (s.w < 14)
                EXPECT_EQ (child->getWidth(), 0) << s.w << "x" << s.h;
        }
        EXPECT_TRUE (render (f.panel).isValid());
    }
}

TEST (DeckPanel, SetupControlsStepTheDeck)
{
    PanelFixture f;
    auto& p = f.panel;
    auto& d = f.deck;
    f.openSetupRow();

    // Each click of the button moves the deck value on and the caption follows.
    struct Step
    {
        const char* what;
        juce::TextButton* button;
        std::function<void()> before;
        std::function<int()> value;
        int expected;
        juce::String caption;
    };
    const Step steps[] {
        { "MODE from deck", &p.modeButton, [&] { d.inputMode = 0; }, [&] { return d.inputMode.load(); }, 1, "MODE: INPUT" },
        { "MODE from input", &p.modeButton, [&] { d.inputMode = 1; }, [&] { return d.inputMode.load(); }, 0, "MODE: DECK" },
        { "QUANT 1/8", &p.quantizeButton, [&] { d.quantizeIndex = 2; }, [&] { return d.quantizeIndex.load(); }, 3, "QUANT 1/8" },
        { "QUANT to 1 BAR", &p.quantizeButton, [&] { d.quantizeIndex = 7; }, [&] { return d.quantizeIndex.load(); }, 8,
          "QUANT 1 BAR" },
        { "QUANT wraps", &p.quantizeButton, [&] { d.quantizeIndex = 8; }, [&] { return d.quantizeIndex.load(); }, 0, "QUANT OFF" },
        { "TRIG BANK B", &p.bankButton, [&] { d.setSampleBank (0); }, [&] { return d.activeBank.load(); }, 1, "TRIG BANK B" },
        { "TRIG BANK wraps", &p.bankButton, [&] { d.setSampleBank (3); }, [&] { return d.activeBank.load(); }, 0, "TRIG BANK A" },
    };
    for (const auto& s : steps)
    {
        s.before();
        click (*s.button);
        EXPECT_EQ (s.value(), s.expected) << s.what;
        EXPECT_EQ (s.button->getButtonText(), s.caption) << s.what << ": refreshed at once";
    }
}

TEST (DeckPanel, SampleModeCyclesAndIsKeptForTheActiveBank)
{
    PanelFixture f;
    auto& d = f.deck;
    d.setSampleBank (2);

    const int expected[] { 1, 2, 0, 1 };
    const char* captions[] { "GATE", "TOGGLE", "ONE SHOT", "GATE" };
    for (int n = 0; n < 4; ++n)
    {
        click (f.panel.sampleModeButtons[3]);
        EXPECT_EQ (d.slotModes[3].load(), expected[n]);
        EXPECT_EQ (d.bankModes[2][3].load(), expected[n]) << "the active slot modes stay the active bank's";
        f.panel.timerCallback();
        EXPECT_EQ (f.panel.sampleModeButtons[3].getButtonText(), captions[n]);
    }
    EXPECT_EQ (d.slotModes[2].load(), 0);
    EXPECT_EQ (d.bankModes[0][3].load(), 0) << "other banks keep their modes";

    // Switching banks and back brings the same modes.
    click (f.panel.bankButton);
    EXPECT_EQ (d.slotModes[3].load(), 0);
    d.setSampleBank (2);
    EXPECT_EQ (d.slotModes[3].load(), 1);
}

TEST (DeckPanel, StemButtonsMuteOrSoloLoadedStems)
{
    PanelFixture f;
    auto& d = f.deck;
    f.openSetupRow();

    struct Case
    {
        int stems, stem;
        bool shift, muted, soloed;
        juce::String caption;
    };
    const Case cases[] {
        { 4, 0, false, true, false, "VOCALS MUTE" }, { 4, 1, true, false, true, "DRUMS SOLO" },
        { 2, 2, false, false, false, "BASS" },       { 2, 3, true, false, false, "OTHER" },
    };
    for (const auto& c : cases)
    {
        d.stemCount.store (c.stems);
        for (int j = 0; j < 4; ++j)
        {
            d.stemMuted[(size_t) j] = false;
            d.stemSolo[(size_t) j] = false;
        }
        f.panel.timerCallback();
        // Stems that are not loaded are hidden; their click may still be on
        // its way when the stems go, so it is made directly.
        const auto held = juce::ModifierKeys::currentModifiers;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (c.shift ? juce::ModifierKeys::shiftModifier : 0);
        f.panel.stemButtons[(size_t) c.stem].onClick();
        juce::ModifierKeys::currentModifiers = held;
        EXPECT_EQ (d.stemMuted[(size_t) c.stem].load(), c.muted) << c.caption;
        EXPECT_EQ (d.stemSolo[(size_t) c.stem].load(), c.soloed) << c.caption;
        EXPECT_EQ (f.panel.stemButtons[(size_t) c.stem].getButtonText(), c.caption);
    }

    // Colours by state; a solo outranks a mute.
    d.stemCount.store (4);
    d.stemMuted[0] = true;
    d.stemSolo[0] = true;
    d.stemMuted[1] = true;
    f.panel.timerCallback();
    const auto colours = [&] (int j) {
        auto& b = f.panel.stemButtons[(size_t) j];
        return std::pair (b.findColour (juce::TextButton::buttonColourId).getARGB(),
                          b.findColour (juce::TextButton::textColourOffId).getARGB());
    };
    EXPECT_EQ (f.panel.stemButtons[0].getButtonText(), "VOCALS SOLO");
    EXPECT_EQ (colours (0), std::pair (0xff7a5412u, 0xffffd46au));
    EXPECT_EQ (colours (1), std::pair (0xff271a31u, 0xff8b7899u));
    EXPECT_EQ (colours (2), std::pair (0xff452461u, 0xffe7baffu));
}

TEST (DeckPanel, StemsArrivingWhileTheSetupRowIsOpenAreShownInPlace)
{
    PanelFixture f;
    f.openSetupRow();
    EXPECT_FALSE (f.panel.stemButtons[3].isVisible());

    f.deck.stemCount.store (4);
    f.panel.timerCallback();
    EXPECT_TRUE (f.panel.stemButtons[3].isVisible());
    EXPECT_EQ (f.panel.stemButtons[3].getBounds(), juce::Rectangle<int> (815, 38, 74, 24));
}

TEST (DeckPanel, MidiLearnTakesLoadAndTriggerPresses)
{
    PanelFixture f;
    ChooserRecorder choosers;
    auto& p = f.panel;

    std::vector<juce::String> calls;
    bool learning = true;
    p.isLearnPending = [&] { return learning; };
    p.onLearnLoadTarget = [&] (int slot) { calls.push_back ("load " + juce::String (slot)); };
    p.onLearnSampleTrigger = [&] (int slot) { calls.push_back ("learn " + juce::String (slot)); };
    p.onSampleTrigger = [&] (int slot, bool down) { calls.push_back ("trigger " + juce::String (slot) + (down ? " down" : " up")); };
    p.onDeckStart = [&] { calls.push_back ("start"); };

    click (p.loadSongButton);
    click (p.sampleLcdButtons[3]);
    press (p.sampleTriggerButtons[1]);
    learning = false; // the learn is done before the button is let go
    release (p.sampleTriggerButtons[1]);
    EXPECT_EQ (calls, (std::vector<juce::String> { "load -1", "load 3", "learn 1" }));
    EXPECT_TRUE (choosers.opened.empty()) << "learning opens no chooser";

    // Without learn the same controls open choosers and reach the trigger hook.
    calls.clear();
    click (p.loadSongButton);
    click (p.sampleLcdButtons[3]);
    EXPECT_EQ (choosers.opened.size(), 2u);
    press (p.sampleTriggerButtons[1]);
    p.sampleTriggerButtons[1].setState (juce::Button::buttonOver); // let go over the button
    p.sampleTriggerButtons[1].setState (juce::Button::buttonNormal); // and move away: no second release
    EXPECT_EQ (calls, (std::vector<juce::String> { "start", "trigger 1 down", "trigger 1 up" }));
}

TEST (DeckPanel, TriggersGateSamplesThemselvesWithoutAnOwner)
{
    PanelFixture f;
    auto& d = f.deck;
    for (int slot = 0; slot < 2; ++slot)
        d.loadSample (slot, DeckRenderFixture::constantFile ("sample" + juce::String (slot), 0.25f, 2.0));
    TransportPump pump (d);

    int starts = 0;
    f.panel.onDeckStart = [&] { ++starts; };
    auto& one = d.samples[0].transport;
    auto& two = d.samples[1].transport;
    auto& trigger1 = f.panel.sampleTriggerButtons[0];
    auto& trigger2 = f.panel.sampleTriggerButtons[1];

    // ONE SHOT: plays on, whatever the release.
    press (trigger1);
    release (trigger1);
    EXPECT_TRUE (one.isPlaying());

    // GATE on slot 2: its press stops and rewinds slot 1; its release stops it.
    d.slotModes[1] = 1;
    ASSERT_TRUE (waitUntil ([&] { return one.getCurrentPosition() > 0.05; }));
    press (trigger2);
    EXPECT_FALSE (one.isPlaying());
    EXPECT_EQ (one.getNextReadPosition(), 0);
    EXPECT_TRUE (two.isPlaying());
    release (trigger2);
    EXPECT_FALSE (two.isPlaying());
    EXPECT_EQ (two.getNextReadPosition(), 0);

    // TOGGLE: a press starts, the next press stops and rewinds.
    d.slotModes[1] = 2;
    press (trigger2);
    release (trigger2);
    EXPECT_TRUE (two.isPlaying());
    press (trigger2);
    release (trigger2);
    EXPECT_FALSE (two.isPlaying());
    EXPECT_EQ (two.getNextReadPosition(), 0);
    EXPECT_EQ (starts, 4);

    // An empty slot does nothing but announce the start.
    press (f.panel.sampleTriggerButtons[4]);
    release (f.panel.sampleTriggerButtons[4]);
    EXPECT_FALSE (d.samples[4].transport.isPlaying());
}

TEST (DeckPanel, PlayAndStop)
{
    PanelFixture f;
    auto& d = f.deck;
    f.loadSong (DeckRenderFixture::constantFile ("song", 0.1f, 4.0));
    TransportPump pump (d);

    std::vector<bool> playingAtStart;
    f.panel.onDeckStart = [&] { playingAtStart.push_back (d.song.transport.isPlaying()); };

    click (f.panel.playButton);
    EXPECT_TRUE (d.song.transport.isPlaying());
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.playButton.getButtonText(), "PAUSE");
    click (f.panel.playButton); // pausing announces nothing
    EXPECT_FALSE (d.song.transport.isPlaying());
    EXPECT_EQ (playingAtStart, std::vector<bool> { false }) << "announced before the deck starts";

    click (f.panel.playButton);
    int stops = 0;
    f.panel.onStop = [&] { ++stops; };
    click (f.panel.stopButton);
    EXPECT_EQ (stops, 1);
    EXPECT_TRUE (d.song.transport.isPlaying()) << "the owner stops the deck";

    f.panel.onStop = nullptr;
    click (f.panel.stopButton);
    EXPECT_FALSE (d.song.transport.isPlaying());
    EXPECT_EQ (d.getPosition(), 0.0);
    f.panel.timerCallback();
    EXPECT_EQ (f.panel.playButton.getButtonText(), "PLAY");
}

//==============================================================================
TEST (DeckPanel, InformationLine)
{
    PanelFixture f;
    EXPECT_EQ (f.panel.informationText(), "NO SONG LOADED   0.0 / 0.0 SEC   120.0 BPM");

    f.loadSong (DeckRenderFixture::constantFile ("Night Drive", 0.1f, 30.0));
    f.deck.song.bpm.store (128.46);
    f.deck.song.transport.setPosition (12.26);
    EXPECT_EQ (f.panel.informationText(), "Night Drive   12.3 / 30.0 SEC   128.5 BPM");
}

TEST (DeckPanel, SlabIsDrawnWithItsRimAndBody)
{
    PanelFixture f;
    juce::Image image (juce::Image::ARGB, 992, 127, true);
    {
        juce::Graphics g (image);
        f.panel.paint (g);
    }
    const auto rim = pixel (image, 496, 0);
    EXPECT_GT (rim.getBlue(), rim.getRed() + 40) << "blue rim";
    EXPECT_LE (colourDistance (pixel (image, 496, 120), juce::Colour (0xff080d13)), 6) << "dark foot of the body";
    EXPECT_LE (colourDistance (pixel (image, 30, 25), juce::Colour (0xff17212c)), 6) << "body at a fifth of the height";

    // Scan lines every third row brighten the body a little.
    const auto onLine = pixel (image, 496, 99), offLine = pixel (image, 496, 98);
    EXPECT_GT (onLine.getBrightness(), offLine.getBrightness());

    // The whole panel with its children paints at every size.
    EXPECT_TRUE (render (f.panel).isValid());
}

TEST (DeckPanel, LcdButtonsPaintTheirOwnGreenFace)
{
    DeckPanel::TriggerLcdButton lcd;
    lcd.setButtonText ("KICK 01");
    lcd.setBounds (0, 0, 120, 28);
    const auto plain = render (lcd);
    const auto face = pixel (plain, 20, 8);
    EXPECT_GT (face.getGreen(), face.getRed());
    EXPECT_GT (face.getGreen(), face.getBlue());

    lcd.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    lcd.setColour (juce::TextButton::textColourOffId, juce::Colours::blue);
    const auto coloured = render (lcd);
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (plain.getPixelAt (x, y), coloured.getPixelAt (x, y)) << x << "," << y;

    lcd.setState (juce::Button::buttonDown);
    EXPECT_NE (pixel (render (lcd), 20, 3), pixel (plain, 20, 3)) << "the pressed face is lighter at the top";
}

TEST (DeckPanel, HardwareButtonSinksWhenPressedAndKeepsItsShadow)
{
    DeckPanel::HardwareButtonLookAndFeel look;
    juce::TextButton button;
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    button.setBounds (0, 0, 100, 30);

    // Drawn into a larger image, so that the shadow below the button shows.
    const auto draw = [&] (bool down) {
        juce::Image image (juce::Image::ARGB, 110, 40, true);
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, juce::Colour (0xff17212c), false, down);
        return image;
    };
    const auto redness = [] (juce::Colour c) { return (int) c.getRed() - (int) c.getGreen(); };
    const auto up = draw (false), down = draw (true);

    EXPECT_GT (redness (pixel (up, 50, 1)), 60) << "rim at the top";
    EXPECT_LT (redness (pixel (down, 50, 1)), 30) << "the rim has moved down";
    EXPECT_GT (redness (pixel (down, 50, 3)), 60);
    EXPECT_EQ (pixel (up, 50, 32), pixel (down, 50, 32)) << "the shadow stays put";
    EXPECT_EQ (pixel (up, 50, 32).getAlpha(), 0xe6);

    // Too small for a face: the shadow still shows.
    button.setBounds (0, 0, 2, 2);
    juce::Image small (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (small);
        look.drawButtonBackground (g, button, juce::Colour (0xff17212c), true, false);
    }
    EXPECT_EQ (pixel (small, 1, 4).getAlpha(), 0xe6);
}
} // namespace brimza::test
