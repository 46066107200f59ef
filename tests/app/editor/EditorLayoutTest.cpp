// Where the editor puts its children at the standalone and plug-in sizes, what
// its backdrop and look-and-feels paint, and how a click during MIDI learn
// picks a target.
#include "support/ComponentTesting.h"
#include "support/EditorFixture.h"

#include "control/MidiMapping.h"

namespace brimza::test
{
namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

using EditorLayout = EditorFixture;

void expectBounds (const std::vector<std::pair<const char*, std::pair<juce::Component*, Rect>>>& table)
{
    for (const auto& [name, entry] : table)
        EXPECT_EQ (entry.first->getBounds(), entry.second) << name;
}
// Every button of the window can be clicked: none lies on another.
void expectNoVisibleButtonCoversAnother (Editor& e)
{
    std::vector<juce::Button*> buttons;
    for (auto* child : e.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible()
                                                                  && ! button->getBounds().isEmpty())
            buttons.push_back (button);

    for (size_t i = 0; i < buttons.size(); ++i)
        for (size_t j = i + 1; j < buttons.size(); ++j)
            EXPECT_FALSE (buttons[i]->getBounds().intersects (buttons[j]->getBounds()))
                << buttons[i]->getName() << " \"" << buttons[i]->getButtonText() << "\" and \""
                << buttons[j]->getButtonText() << "\"";
}
} // namespace

TEST_F (EditorLayout, StandaloneAtFullSize)
{
    editor->setSize (1032, 820);
    auto& e = *editor;
    expectBounds ({
        { "turntable", { &e.vinylDisplay, { 20, 109, 293, 199 } } },
        { "status", { &e.statusDisplay, { 323, 109, 689, 69 } } },
        { "waveform", { &e.activityDisplay, { 323, 184, 689, 124 } } },
        { "deck panel", { &e.deckPanel, { 20, 314, 992, 127 } } },
        { "meter", { &e.meterDisplay, { 972, 447, 36, 353 } } },
        { "master label", { &e.masterLabel, { 926, 447, 40, 20 } } },
        { "master slider", { &e.masterSlider, { 926, 467, 40, 333 } } },
        { "next scene", { e.modePads[0].get(), { 819, 451, 98, 34 } } },
        { "stem mode", { e.modePads[3].get(), { 819, 491, 98, 28 } } },
        { "main hold", { e.modePads[1].get(), { 819, 525, 98, 34 } } },
        { "shift", { e.modePads[5].get(), { 819, 645, 98, 34 } } },
        { "roll mode", { &e.rollModeButton, { 819, 685, 98, 24 } } },
        { "clear loop", { &e.clearLoopButton, { 819, 775, 98, 21 } } },
        { "pad grid", { &e.padGrid, { 24, 449, 770, 349 } } },
        // The button rows around the middle (x0 = 516, first row at y 14).
        { "skin", { &e.skinButton, { 316, 14, 104, 24 } } },
        { "fx rack", { &e.fxRackButton, { 722, 14, 94, 24 } } },
        { "midi ready", { &e.midiStatusButton, { 245, 42, 190, 22 } } },
        { "midi load", { &e.midiLoadButton, { 723, 42, 88, 22 } } },
        // Their fixed places would lie on the centred rows: they end the rows.
        { "rack live", { &e.rackBypassButton, { 815, 42, 96, 22 } } },
        { "link", { &e.linkButton, { 915, 42, 88, 22 } } },
        { "new set", { &e.newSetButton, { 820, 14, 96, 24 } } },
        { "sketch mode", { &e.sketchModeButton, { 208, 14, 104, 24 } } }, // starts the first row
        { "rgb <", { &e.rgbPrevButton, { 0, 0, 0, 0 } } },
        { "rgb blue", { &e.rgbNextButton, { 0, 0, 0, 0 } } },
        { "settings", { &e.settingsButton, { 0, 14, 0, 0 } } },
        { "preset strip", { &e.fxPresetStrip, { 0, 0, 0, 0 } } },
    });
    // The grid lays its pads out again even when its bounds stayed the same.
    EXPECT_FALSE (e.padGrid.pads[0]->getBounds().isEmpty());
    expectNoVisibleButtonCoversAnother (e);
}

TEST_F (EditorLayout, StandaloneHeightsChangeMarginsAndCompactness)
{
    auto& e = *editor;
    // 820 and taller use a margin of 20, 819 and shorter 12.
    e.setSize (1032, 819);
    EXPECT_EQ (e.vinylDisplay.getX(), 12);
    e.setSize (1032, 900);
    // t = 0: the full top strip puts the first button row at y 38.
    EXPECT_EQ (e.skinButton.getY(), 38);
    EXPECT_EQ (e.vinylDisplay.getBounds(), Rect (20, 116, 317, 225));
    e.setSize (1032, 1000);
    EXPECT_EQ (e.vinylDisplay.getBounds(), Rect (20, 116, 317, 225));

    // 640 and lower are fully compact: narrower mode column, smaller gaps.
    e.setSize (1032, 640);
    const auto column = e.modePads[0]->getBounds();
    EXPECT_EQ (column.getWidth(), 94);
    EXPECT_EQ (e.modePads[3]->getY(), column.getBottom() + 4);
    // The deck panel keeps the 110 px its rows need to show their captions.
    EXPECT_EQ (e.deckPanel.getHeight(), 110);
}

TEST_F (EditorLayout, ATooShortWindowShrinksTheLastModeColumnItemsToNothing)
{
    editor->setSize (1032, 500);
    auto& e = *editor;
    const int columnBottom = e.padGrid.getBottom() + 2; // the rest of the area ends 2 px below the grid
    for (juce::Component* item : { (juce::Component*) e.modePads[5].get(), (juce::Component*) &e.rollModeButton,
                                   (juce::Component*) &e.loopBarsButton, (juce::Component*) &e.clearLoopButton })
    {
        EXPECT_GE (item->getHeight(), 0);
        EXPECT_LE (item->getBottom(), columnBottom);
    }
    EXPECT_EQ (e.clearLoopButton.getHeight(), 0);
}

TEST (EditorLayoutOutsideTheStandaloneApplication, FixedSizesAndNoDeck)
{
    folders::performanceDataDirectory().deleteRecursively();
    DialogRecorder dialogs;
    auto processor = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor->createEditor()));
    editor->setSize (980, 680);
    auto& e = *editor;
    expectBounds ({
        { "turntable", { &e.vinylDisplay, { 0, 0, 0, 0 } } },
        { "status", { &e.statusDisplay, { 20, 98, 940, 62 } } },
        { "waveform", { &e.activityDisplay, { 20, 166, 940, 122 } } },
        { "meter", { &e.meterDisplay, { 920, 294, 36, 366 } } },
        { "master slider", { &e.masterSlider, { 850, 314, 64, 346 } } },
        { "pad grid", { &e.padGrid, { 24, 296, 664, 362 } } },
        { "skin", { &e.skinButton, { 290, 28, 104, 24 } } },
    });
    // The mode column is a little short: its items give up height evenly,
    // so CLEAR LOOP keeps enough for its caption instead of 15 px.
    EXPECT_GE (e.clearLoopButton.getHeight(), 20);
    EXPECT_LE (e.clearLoopButton.getBottom(), e.padGrid.getBottom() + 2);
    expectNoVisibleButtonCoversAnother (e);
}

TEST_F (EditorLayout, SketchModeGivesTheScreenTheWholeWindow)
{
    processor->appMode.store (1);
    editor->refreshModeSurface();
    editor->setSize (1032, 820);
    EXPECT_EQ (editor->sketchView.getBounds(), Rect (0, 0, 1032, 820));
    EXPECT_EQ (editor->sketchModeButton.getBounds(), Rect (878, 14, 138, 30));
    EXPECT_TRUE (editor->sketchModeButton.isVisible());
    // Over the screen's top-right corner, which its own controls leave free.
    for (auto* child : editor->sketchView.getChildren())
        if (child->isVisible())
            EXPECT_FALSE (child->getBounds().intersects (editor->sketchModeButton.getBounds()))
                << child->getName() << " " << child->getBounds().toString();
}

//==============================================================================
TEST_F (EditorLayout, PaintsTheHardwareBackdropLogoAndScrews)
{
    editor->setSize (1032, 820);
    // The editor's own painting, without its children on top.
    const auto paintOnly = [this] {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    };
    const auto image = paintOnly();

    // Gradient from grey at the top left to near black at the bottom right
    // (points on scan lines that are not painted over).
    EXPECT_LE (colourDistance (pixel (image, 300, 1), juce::Colour (0xff16191b)), 3);
    EXPECT_LE (colourDistance (pixel (image, 1000, 760), juce::Colour (0xff040506)), 4);

    // A screw: dark core inside a lighter ring.
    EXPECT_LE (colourDistance (pixel (image, 1002, 793), juce::Colour (0xff0a0c0e)), 4);
    EXPECT_GT (pixel (image, 1002 + 7, 790).getBrightness(), pixel (image, 1002, 793).getBrightness() + 0.1f);

    // The logo is drawn in its own rectangle (20, 8, 180, 90) and nowhere else.
    const auto logo = editor->logoImage;
    editor->logoImage = juce::Image();
    const auto bare = paintOnly();
    editor->logoImage = logo;
    int differing = 0;
    for (int y = 8; y < 98; y += 3)
        for (int x = 20; x < 200; x += 3)
            if (colourDistance (image.getPixelAt (x, y), bare.getPixelAt (x, y)) > 8)
                ++differing;
    EXPECT_GT (differing, 50);
    for (int x = 0; x < 1032; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 100), bare.getPixelAt (x, 100)) << x;
}

TEST_F (EditorLayout, FaderDrawsItsLevelInTheAccentColourInBothOrientations)
{
    juce::Slider slider;
    slider.setLookAndFeel (&editor->mixerFaderLookAndFeel);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);

    slider.setSize (60, 300);
    auto image = render (slider);
    // Below the thumb, the core of the level in the middle of the track.
    EXPECT_LE (colourDistance (pixel (image, 30, 250), juce::Colour (0xff21a9ff)), 12);
    // Above the thumb the track is dark.
    EXPECT_GT (colourDistance (pixel (image, 30, 40), juce::Colour (0xff21a9ff)), 60);

    // Horizontal: the level runs from the left end along the middle.
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setSize (300, 60);
    image = render (slider);
    EXPECT_LE (colourDistance (pixel (image, 40, 30), juce::Colour (0xff21a9ff)), 12);
    EXPECT_GT (colourDistance (pixel (image, 260, 30), juce::Colour (0xff21a9ff)), 60);

    // A vertical slider wider than tall is drawn the horizontal way too: a
    // track across the middle, nothing above or below it.
    slider.setSliderStyle (juce::Slider::LinearVertical);
    image = render (slider);
    EXPECT_GT (pixel (image, 200, 30).getAlpha(), 150);
    EXPECT_EQ (pixel (image, 200, 50).getAlpha(), 0);
    slider.setLookAndFeel (nullptr);
}

TEST_F (EditorLayout, HardwareButtonsRingInTheirTextColourAndSinkWhenPressed)
{
    juce::TextButton button ("TEST");
    button.setLookAndFeel (&editor->hardwareButtonLookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff111b26));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
    button.setSize (100, 30);

    juce::Image up (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (up);
        editor->hardwareButtonLookAndFeel.drawButtonBackground (g, button, juce::Colour (0xff111b26), false, false);
    }
    // The ring along the face's left edge is red.
    int reddest = 0;
    for (int x = 0; x < 4; ++x)
        reddest = std::max (reddest, (int) up.getPixelAt (x, 15).getRed() - (int) up.getPixelAt (x, 15).getGreen());
    EXPECT_GT (reddest, 60);

    juce::Image down (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (down);
        editor->hardwareButtonLookAndFeel.drawButtonBackground (g, button, juce::Colour (0xff111b26), false, true);
    }
    // Pressed, the face moves down by 1.8 px: where the dark recess began,
    // the lighter top of the face now shows.
    EXPECT_GT (down.getPixelAt (50, 5).getBrightness(), up.getPixelAt (50, 5).getBrightness() + 0.05f);
    button.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (EditorLayout, ClicksDuringMidiLearnPickTargetsOrReportNotMappable)
{
    editor->setSize (1032, 820);
    auto& e = *editor;
    struct Case
    {
        const char* name;
        juce::Component* clicked;
        int target; // -1: not mappable; -2: left alone
    };
    const Case cases[] = {
        { "skin", &e.skinButton, midi::uiSkinChoose },
        { "skin off", &e.skinToggleButton, midi::uiSkinToggle },
        { "hotkeys", &e.hotkeysButton, midi::uiHotkeys },
        { "max read", &e.maxReadButton, midi::uiReadability },
        { "next scene", e.modePads[0].get(), midi::sceneNext },
        { "main hold", e.modePads[1].get(), midi::mainHold },
        { "cue bank", e.modePads[2].get(), midi::cueBankToggle },
        { "record", e.modePads[4].get(), midi::recordToggle },
        { "shift", e.modePads[5].get(), midi::shift },
        { "roll size", &e.rollSizeButton, midi::rollSize },
        { "loop bars", &e.loopBarsButton, midi::loopSize },
        { "clear loop", &e.clearLoopButton, midi::loopClear },
        { "stem mode", e.modePads[3].get(), -1 },
        { "roll mode", &e.rollModeButton, -1 },
        { "fx rack", &e.fxRackButton, -1 },
        { "link", &e.linkButton, -1 },
        { "new set", &e.newSetButton, -1 },
        { "status display", &e.statusDisplay, -1 },
        { "background", &e, -1 },
        { "pad of the grid", e.padGrid.pads[6].get(), -2 },
        { "master slider", &e.masterSlider, -2 },
        { "deck panel button", &e.deckPanel.playButton, -2 },
        { "midi learn", &e.midiLearnButton, -2 },
        { "midi ready", &e.midiStatusButton, -2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->learnMode.store (true);
        processor->learnAwaitingTarget.store (true);
        processor->learnNotMappable.store (false);
        processor->learnTarget.store (-1);

        e.mouseDown (mouseAt (*c.clicked, 2.0f, 2.0f));

        if (c.target >= 0)
        {
            EXPECT_EQ (processor->learnTarget.load(), c.target);
            EXPECT_FALSE (processor->learnNotMappable.load());
        }
        else if (c.target == -1)
        {
            EXPECT_EQ (processor->learnTarget.load(), -1);
            EXPECT_TRUE (processor->learnNotMappable.load());
            EXPECT_TRUE (processor->learnAwaitingTarget.load());
            EXPECT_EQ (processor->getMidiLearnStatus(), "NOT MAPPABLE");
        }
        else
        {
            EXPECT_EQ (processor->learnTarget.load(), -1);
            EXPECT_FALSE (processor->learnNotMappable.load());
            EXPECT_TRUE (processor->learnAwaitingTarget.load());
        }
    }

    // Outside MIDI learn a click changes nothing.
    processor->learnMode.store (false);
    processor->learnAwaitingTarget.store (false);
    e.mouseDown (mouseAt (e.skinButton, 2.0f, 2.0f));
    EXPECT_EQ (processor->learnTarget.load(), -1);
    EXPECT_FALSE (processor->learnNotMappable.load());
}
} // namespace brimza::test

namespace brimza::test
{
// tests/app/app_audio_test.sh switches the running application's deck to the live
// input by clicking ADVANCED and then MODE at these editor positions; the
// window there is 931 x 740 (the size rule on a 1280 x 800 screen).
TEST_F (EditorLayout, TheAudioTestsClicksHitTheDeckPanelsModeControls)
{
    editor->setSize (931, 740);
    auto& panel = editor->deckPanel;
    const auto hit = [this] (juce::Button& button, juce::Point<int> editorPosition) {
        return button.isShowing() || button.isVisible()
                   ? editor->getLocalArea (&button, button.getLocalBounds()).contains (editorPosition)
                   : false;
    };

    ASSERT_TRUE (hit (panel.advancedButton, { 866, 323 }));
    panel.advancedButton.onClick();
    ASSERT_TRUE (hit (panel.modeButton, { 65, 323 }));

    processor->deck.inputMode.store (0);
    panel.modeButton.onClick();
    EXPECT_EQ (processor->deck.inputMode.load(), 1);
}
} // namespace brimza::test
