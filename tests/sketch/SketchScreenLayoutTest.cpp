// The Sketch screen's construction, layout and painting.
#include "support/SketchFixture.h"
#include "support/SketchScreenFixture.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
struct SketchScreenLayout : SketchScreenFixture
{
};

using R = juce::Rectangle<int>;
} // namespace

TEST_F (SketchScreenLayout, TheWorkedScreenPlacesEveryControl)
{
    ASSERT_EQ (view.getBounds(), R (0, 0, 1032, 820));

    const std::pair<juce::Component*, R> expected[] = {
        { &view.titleLabel, { 10, 10, 215, 46 } },
        // The tempo slider keeps room beside its 64 px value box; the nine
        // transport buttons share the rest.
        { &view.playButton, { 227, 16, 49, 34 } },
        { &view.stopButton, { 280, 16, 49, 34 } },
        { &view.recordModeButton, { 651, 16, 49, 34 } },
        { &view.bpmLabel, { 702, 10, 28, 46 } },
        { &view.bpmSlider, { 730, 10, 140, 46 } },
        { &view.loadSourceButton, { 12, 63, 106, 30 } },
        { &view.smartChopButton, { 122, 63, 86, 30 } },
        { &view.transientChopButton, { 212, 63, 86, 30 } },
        { &view.equalChopButton, { 302, 63, 86, 30 } },
        { &view.drumPickButton, { 754, 63, 88, 30 } },
        { &view.drumBackButton, { 846, 63, 62, 30 } },
        { &view.drumFolderButton, { 912, 63, 108, 30 } },
        { &view.bankButtons[0], { 12, 97, 68, 24 } },
        { &view.bankButtons[2], { 156, 97, 68, 24 } },
        { &view.statusLabel, { 232, 95, 784, 28 } },
        { &view.padButtons[0], { 13, 212, 110, 103 } },
        { &view.lockButtons[0], { 75, 192, 48, 20 } },
        { &view.padButtons[5], { 129, 341, 110, 103 } },
        { &view.lockButtons[15], { 423, 579, 48, 20 } },
        { &view.selectedPadButton, { 12, 710, 461, 26 } },
        { &view.barPageButtons[0], { 485, 191, 58, 24 } },
        { &view.barPageButtons[3], { 671, 191, 58, 24 } },
        { &view.grid, { 483, 217, 539, 521 } },
        { &view.exportStemsButton, { 510, 740, 114, 24 } },
        { &view.sendToCuesButton, { 628, 740, 126, 24 } },
        { &view.arrangeButton, { 758, 740, 78, 24 } },
        { &view.duplicateButton, { 840, 740, 88, 24 } },
        { &view.clearClipButton, { 932, 740, 88, 24 } },
        { &view.clipButtons[0], { 12, 768, 122, 40 } },
        // The last clip ends beside the window's resize corner.
        { &view.clipButtons[7], { 894, 768, 120, 40 } },
        { &view.korvaneModeButton, { 0, 0, 0, 0 } },
        { &view.arrangementPanel, { 10, 10, 1012, 800 } },
    };
    for (const auto& [component, bounds] : expected)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();

    // The overlay's children are placed only once it is shown.
    EXPECT_EQ (view.backToSketchButton.getBounds(), R());
    view.showArrangement (true);
    const std::pair<juce::Component*, R> overlay[] = {
        { &view.backToSketchButton, { 872, 14, 126, 34 } },
        { &view.arrangementLabel, { 12, 12, 848, 38 } },
        { &view.addClipButton, { 15, 747, 164, 38 } },
        { &view.removeLastButton, { 185, 747, 124, 38 } },
        { &view.arrangementSlots[0], { 17, 55, 237, 163 } },
        { &view.arrangementSlots[7], { 758, 228, 237, 163 } },
        { &view.arrangementSlots[13], { 264, 574, 237, 163 } },
    };
    for (const auto& [component, bounds] : overlay)
        EXPECT_EQ (component->getBounds(), bounds) << component->getBounds().toString();

    // Hidden again, a resize leaves the children where they were.
    view.showArrangement (false);
    view.setSize (1400, 900);
    EXPECT_EQ (view.backToSketchButton.getBounds(), R (872, 14, 126, 34));
}

TEST_F (SketchScreenLayout, NarrowAndLowScreensFollowTheSlotRules)
{
    struct Case
    {
        int w, h;
        juce::Component* component;
        R bounds;
    };
    const Case cases[] = {
        // The title widens at 1180.
        { 1179, 820, &view.titleLabel, { 10, 10, 215, 46 } },
        { 1180, 820, &view.titleLabel, { 10, 10, 340, 46 } },
        // Too narrow for one row of usable buttons beside the tempo: two
        // rows of five and four, and the slider keeps its room.
        { 800, 820, &view.titleLabel, { 10, 10, 210, 46 } },
        { 800, 820, &view.playButton, { 222, 11, 46, 21 } },
        { 800, 820, &view.precountButton, { 222, 34, 46, 21 } },
        { 800, 820, &view.timingButton, { 322, 34, 46, 21 } },
        { 800, 820, &view.recordModeButton, { 372, 34, 46, 21 } },
        { 800, 820, &view.bpmSlider, { 498, 10, 140, 46 } },
        // The clip row divides W - 20 by eight; the remainder stays empty.
        { 1037, 820, &view.clipButtons[7], { 901, 768, 118, 40 } },
        // A main area under 8 px high: row pitch 1, no height.
        { 1032, 200, &view.padButtons[15], { 361, 195, 110, 0 } },
        { 1032, 200, &view.lockButtons[15], { 423, 195, 48, 0 } },
        // Nothing left at all.
        { 0, 0, &view.statusLabel, { 16, 10, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        view.setSize (c.w, c.h);
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.w << " x " << c.h << ": " << c.component->getBounds().toString();
    }
}

TEST_F (SketchScreenLayout, ConstructionGivesCaptionsColoursAndChildOrder)
{
    EXPECT_TRUE (view.isOpaque());
    EXPECT_EQ (view.titleLabel.getText(), "BrimzaPlugKORVANE  /  SKETCH MODE");
    EXPECT_FALSE (view.korvaneModeButton.isVisible());
    EXPECT_FALSE (view.arrangementPanel.isVisible());
    EXPECT_TRUE (view.addClipButton.isVisible());
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.grid.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (view.grid.page, 0);

    EXPECT_DOUBLE_EQ (view.bpmSlider.getMinimum(), 40.0);
    EXPECT_DOUBLE_EQ (view.bpmSlider.getMaximum(), 240.0);
    EXPECT_DOUBLE_EQ (view.bpmSlider.getInterval(), 0.1);
    EXPECT_DOUBLE_EQ (view.bpmSlider.getValue(), 96.0);
    EXPECT_EQ (view.bpmSlider.getTextBoxWidth(), 64);

    const std::pair<juce::TextButton*, juce::uint32> faces[] = {
        { &view.loopButton, 0xff174d73 },       { &view.playButton, 0xff164f36 },
        { &view.drumPickButton, 0xff164f36 },   { &view.stopButton, 0xff6a2028 },
        { &view.recordButton, 0xff6a2028 },     { &view.clickButton, 0xff694718 },
        { &view.sendToCuesButton, 0xff5b2991 }, { &view.exportStemsButton, 0xff164f76 },
        { &view.addClipButton, 0xff174d73 },    { &view.arrangementSlots[0], 0xff202938 },
    };
    for (auto [button, colour] : faces)
    {
        EXPECT_EQ (face (*button), colour) << button->getButtonText();
        EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId).getARGB(), 0xffe3f6ffu);
    }
    EXPECT_EQ (view.recordButton.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff874c53u);

    // Later children lie above earlier ones: the pads over the labels, the
    // overlay over everything.
    const auto index = [this] (juce::Component& c) { return view.getIndexOfChildComponent (&c); };
    EXPECT_EQ (index (view.titleLabel), 0);
    EXPECT_EQ (index (view.korvaneModeButton), 1);
    EXPECT_LT (index (view.exportStemsButton), index (view.bpmSlider));
    EXPECT_EQ (index (view.lockButtons[0]), index (view.padButtons[0]) + 1);
    EXPECT_LT (index (view.clipButtons[7]), index (view.grid));
    EXPECT_EQ (index (view.arrangementPanel), view.getNumChildComponents() - 1);
}

TEST_F (SketchScreenLayout, PaintingDrawsTheBackdropAndTheSourceOverview)
{
    const juce::Rectangle<int> strip (232, 126, 784, 23); // under the status line
    auto image = render (view);
    EXPECT_LE (colourDistance (pixel (image, 0, 0), juce::Colour (0xff20272d)), 2);
    EXPECT_LE (colourDistance (pixel (image, 0, 819), juce::Colour (0xff070a0e)), 2);
    // Texture dots darken single pixels on every seventh row.
    EXPECT_LT (pixel (image, 4 + 4 % 5, 4).getBrightness(), pixel (image, 5 + 4 % 5, 4).getBrightness());
    // An empty overview leaves the strip dark.
    EXPECT_EQ (pixel (image, 400, strip.getCentreY()), juce::Colour (0xff05090d));

    // A half-scale source fills 0.46 of the strip's height on each side of
    // its middle: rows 132..142.
    engine.loadSourceIntoPad (0, writeFloatWav ("sketch-screen", "half.wav", constantAudio (0.5f, 48000)));
    image = render (view);
    EXPECT_EQ (pixel (image, 400, strip.getCentreY()), juce::Colour (0xff49f0a8));
    EXPECT_EQ (pixel (image, 400, 141), juce::Colour (0xff49f0a8));
    EXPECT_EQ (pixel (image, 400, 129), juce::Colour (0xff05090d));
    EXPECT_EQ (pixel (image, 400, 145), juce::Colour (0xff05090d));
}
