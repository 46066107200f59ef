// The Sketch screen: construction, painting and layout.
#include "sketch/SketchModeView.h"
#include "app/processor/PluginProcessor.h"

namespace brimza
{
namespace
{
constexpr juce::uint32 textOff = 0xffe3f6ff;
constexpr juce::uint32 textOn = 0xffffffff;

void setFaces (juce::TextButton& button, juce::uint32 off, juce::uint32 on)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (textOff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
}

void setDefaultFaces (juce::TextButton& button) { setFaces (button, 0xff174d73, 0xff45708f); }

void setUpLabel (juce::Label& label, float height, juce::uint32 colour)
{
    label.setFont (juce::Font (height, juce::Font::bold));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
}
} // namespace

SketchModeView::SketchModeView (BrimzaPlugKORVANEAudioProcessor& owner)
    : processor (owner), engine (owner.sketchEngine), grid (owner.sketchEngine)
{
    grid.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&captionLook);
    setOpaque (true);

    titleLabel.setText ("BrimzaPlugKORVANE  /  SKETCH MODE", juce::dontSendNotification);
    setUpLabel (titleLabel, 21.0f, 0xffd8f4ff);
    addAndMakeVisible (titleLabel);

    for (auto* b : { &korvaneModeButton, &playButton, &stopButton, &recordButton, &loopButton, &clickButton,
                     &precountButton, &barsButton, &timingButton, &recordModeButton, &loadSourceButton,
                     &smartChopButton, &transientChopButton, &equalChopButton, &drumFolderButton, &drumPickButton,
                     &drumBackButton, &selectedPadButton, &clearClipButton, &duplicateButton, &arrangeButton,
                     &sendToCuesButton, &exportStemsButton })
    {
        setDefaultFaces (*b);
        addAndMakeVisible (*b);
    }
    styleButtons();
    korvaneModeButton.setVisible (false);
    wireActions();

    bpmSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    bpmSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 22);
    bpmSlider.setRange (40.0, 240.0, 0.1);
    bpmSlider.setValue (engine.bpm.load(), juce::dontSendNotification);
    addAndMakeVisible (bpmSlider);
    bpmLabel.setText ("BPM", juce::dontSendNotification);
    bpmLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffc868));
    bpmLabel.setJustificationType (juce::Justification::centred);
    // "BPM" fills its narrow box; the default border would cut it.
    bpmLabel.setBorderSize ({ 1, 1, 1, 1 });
    addAndMakeVisible (bpmLabel);

    setUpLabel (statusLabel, 13.0f, 0xff71f0b5);
    addAndMakeVisible (statusLabel);

    for (auto& b : bankButtons)
        addAndMakeVisible (b);
    for (size_t i = 0; i < padButtons.size(); ++i)
    {
        addAndMakeVisible (padButtons[i]);
        addAndMakeVisible (lockButtons[i]);
    }
    for (auto& b : clipButtons)
        addAndMakeVisible (b);
    addAndMakeVisible (grid);
    for (auto& b : barPageButtons)
        addAndMakeVisible (b);

    arrangementPanel.setOpaque (false);
    addChildComponent (arrangementPanel);
    arrangementLabel.setText ("CLIP CHAIN  /  COMPLETE CLIPS ONLY - NO DAW TIMELINE", juce::dontSendNotification);
    setUpLabel (arrangementLabel, 16.0f, 0xffd8f4ff);
    arrangementPanel.addAndMakeVisible (arrangementLabel);
    for (auto& slot : arrangementSlots)
        arrangementPanel.addAndMakeVisible (slot);
    for (auto* b : { &addClipButton, &removeLastButton, &backToSketchButton })
        arrangementPanel.addAndMakeVisible (*b);

    refresh();
    startTimer (50);
}

SketchModeView::~SketchModeView()
{
    stopTimer();
    setLookAndFeel (nullptr);
    drumFolderChooser.reset();
    sourceChooser.reset();
}

void SketchModeView::styleButtons()
{
    const char* const bankNames[] = { "BANK A", "BANK B", "BANK C" };
    for (size_t b = 0; b < bankButtons.size(); ++b)
    {
        bankButtons[b].setButtonText (bankNames[b]);
        setDefaultFaces (bankButtons[b]);
    }
    for (size_t k = 0; k < barPageButtons.size(); ++k)
        barPageButtons[k].setButtonText ("BAR " + juce::String (k + 1));
    for (auto* b : { &addClipButton, &removeLastButton, &backToSketchButton })
        setDefaultFaces (*b);

    setFaces (playButton, 0xff164f36, 0xff44725e);
    setFaces (drumPickButton, 0xff164f36, 0xff44725e);
    setFaces (stopButton, 0xff6a2028, 0xff874c53);
    setFaces (recordButton, 0xff6a2028, 0xff874c53);
    setFaces (clickButton, 0xff694718, 0xff876b46);
    setFaces (precountButton, 0xff694718, 0xff876b46);
    setFaces (bankButtons[0], 0xff694718, 0xff876b46);
    setFaces (sendToCuesButton, 0xff5b2991, 0xff7b53a7);
    setFaces (exportStemsButton, 0xff164f76, 0xff447291);
    for (auto& b : padButtons)
        setFaces (b, 0xff172434, 0xff454f5c);
    for (auto& b : lockButtons)
        setFaces (b, 0xff3e3218, 0xff645b46);
    for (auto& b : clipButtons)
        setFaces (b, 0xff202938, 0xff4c535f);
    for (auto& b : barPageButtons)
        setFaces (b, 0xff202938, 0xff4c535f);
    for (auto& b : arrangementSlots)
        setFaces (b, 0xff202938, 0xff4c535f);
}

void SketchModeView::timerCallback() { refresh(); }

//==============================================================================
void SketchModeView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    juce::ColourGradient backdrop (juce::Colour (0xff20272d), 0.0f, 0.0f, juce::Colour (0xff070a0e), 0.0f, (float) h,
                                   false);
    backdrop.addColour (0.35, juce::Colour (0xff111820));
    g.setGradientFill (backdrop);
    g.fillAll();

    g.setColour (juce::Colour (0x61000000));
    for (int y = 4; y < h; y += 7)
        for (int x = 4 + y % 5; x < w; x += 11)
            g.fillRect (x, y, 1, 1);

    // The overview of the last loaded source, under the status line.
    const auto label = statusLabel.getBounds();
    const int lw = label.getWidth();
    if (lw <= 10)
        return;

    const int top = label.getBottom() + 3;
    const int e = juce::jmax ((label.getY() - 26) + juce::jmax (label.getHeight() + 52, 0) - top, 0);
    if (e <= 10)
        return;

    const juce::Rectangle<float> strip ((float) label.getX(), (float) top, (float) lw, (float) e);
    g.setColour (juce::Colour (0xff05090d));
    g.fillRoundedRectangle (strip, 6.0f);

    g.setColour (juce::Colour (0xff49f0a8));
    const int columns = juce::jmax (lw, 1);
    const float centre = (float) top + (float) e * 0.5f;
    for (int i = 0; i < columns; ++i)
    {
        const int index = juce::jmin (i * SketchModeEngine::overviewSize / columns, SketchModeEngine::overviewSize - 1);
        const float half = (float) e * engine.overview[(size_t) index].load() * 0.46f;
        if (centre - half < centre + half)
            g.fillRect (juce::Rectangle<float> ((float) (label.getX() + i), centre - half, 1.0f, 2.0f * half));
    }

    g.setColour (juce::Colour (0xff314459));
    g.drawRoundedRectangle (strip, 6.0f, 1.0f);
}

//==============================================================================
// A label's font at its own height, or smaller where its text would not
// fit the label's lines even squeezed.
void SketchModeView::fitLabelFont (juce::Label& label, float height)
{
    // Laid out as the label draws itself (the framework's fitted text).
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto text = label.getText();
    const auto shown = text.removeCharacters (" \t\r\n").length();
    auto font = label.getFont().withHeight (height);
    while (font.getHeight() > captionFloorHeight)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), label.getJustificationType(),
                              juce::jmax (1, (int) (area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale());
        int drawn = 0;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn += glyphs.getGlyph (i).isWhitespace() ? 0 : 1;
        if (drawn == shown && area.expanded (1.0f).contains (glyphs.getBoundingBox (0, -1, true)))
            break;
        font = font.withHeight (font.getHeight() - 1.0f);
    }
    if (label.getFont() != font)
        label.setFont (font);
}

void SketchModeView::resized()
{
    const int W = getWidth(), H = getHeight();
    const int aw = juce::jmax (W - 20, 0), ah = juce::jmax (H - 20, 0);

    korvaneModeButton.setBounds (0, 0, 0, 0);

    // Top row; its rightmost 152 px stay free for the editor's mode button.
    const int t = juce::jmin (ah, 46);
    const int usable = juce::jmax (aw - 152, 0);
    // The tempo keeps a slider beside its value box; the nine buttons share
    // what is left, in two rows of five and four when one row would make
    // them too narrow for their captions, and the title gives way last.
    constexpr int tempoWidth = 28 + 140, leastSlot = 48, leastTwoRowSlot = 50;
    int d = juce::jmin (usable, W >= 1180 ? 340 : 215);
    int r = usable - d;
    int slot = r < 544 ? 54 : juce::jlimit (1, 72, (r - 58) / 9);
    bool twoRows = false;
    if (r - 9 * slot - 28 < 104)
    {
        slot = (r - tempoWidth) / 9;
        if (slot < leastSlot)
        {
            twoRows = true;
            d = juce::jlimit (0, d, usable - tempoWidth - 5 * leastTwoRowSlot);
            r = usable - d;
            slot = juce::jlimit (1, 72, (r - tempoWidth) / 5);
        }
    }
    titleLabel.setBounds (10, 10, d, t);
    fitLabelFont (titleLabel, 21.0f);

    juce::Rectangle<int> top (10 + d, 10, r, t);
    const std::array<juce::TextButton*, 9> transport { &playButton, &stopButton, &recordButton, &loopButton, &clickButton,
                                                       &precountButton, &barsButton, &timingButton, &recordModeButton };
    if (twoRows)
    {
        auto buttons = top.removeFromLeft (5 * slot);
        auto upper = buttons.removeFromTop (t / 2), lower = buttons;
        for (size_t i = 0; i < transport.size(); ++i)
            transport[i]->setBounds ((i < 5 ? upper : lower).removeFromLeft (slot).reduced (2, 1));
    }
    else
    {
        for (auto* b : transport)
            b->setBounds (top.removeFromLeft (slot).reduced (2, 6));
    }
    bpmLabel.setBounds (top.removeFromLeft (28));
    bpmSlider.setBounds (top);

    // Source row, bank row and the overview strip.
    const int g = juce::jmin (ah - t, 5);
    const int h2 = ah - t - g;
    const int y2 = 10 + t + g;
    const int sourceRowHeight = juce::jmin (h2, 34);
    juce::Rectangle<int> sourceRow (10, y2, aw, sourceRowHeight);
    loadSourceButton.setBounds (sourceRow.removeFromLeft (110).reduced (2));
    for (auto* b : { &smartChopButton, &transientChopButton, &equalChopButton })
        b->setBounds (sourceRow.removeFromLeft (90).reduced (2));
    drumFolderButton.setBounds (sourceRow.removeFromRight (112).reduced (2));
    drumBackButton.setBounds (sourceRow.removeFromRight (66).reduced (2));
    drumPickButton.setBounds (sourceRow.removeFromRight (92).reduced (2));

    const int b3 = juce::jmin (h2, 122);
    juce::Rectangle<int> bankRow (10, y2 + sourceRowHeight, aw, juce::jmin (b3 - sourceRowHeight, 28));
    for (auto& b : bankButtons)
        b.setBounds (bankRow.removeFromLeft (72).reduced (2));
    statusLabel.setBounds (bankRow.reduced (6, 0));

    // Main area and the bottom block of clip actions and clips.
    const int gm = juce::jmin (h2 - b3, 6);
    const int hm = h2 - b3 - gm;
    const int ym = y2 + b3 + gm;
    const int bottomHeight = juce::jmin (hm, 72);
    const int hmain = hm - bottomHeight;

    juce::Rectangle<int> bottom (10, ym + hmain, aw, bottomHeight);
    auto actionRow = bottom.removeFromTop (juce::jmin (hm, 28));
    for (auto [button, width] : { std::pair { &clearClipButton, 92 }, { &duplicateButton, 92 }, { &arrangeButton, 82 },
                                  { &sendToCuesButton, 130 }, { &exportStemsButton, 118 } })
        button->setBounds (actionRow.removeFromRight (width).reduced (2));
    const int clipWidth = juce::jmax (aw / 8, 1);
    for (auto& b : clipButtons)
        b.setBounds (bottom.removeFromLeft (clipWidth).reduced (2));
    // The window's resize corner (18 px) lies over the screen's bottom-right
    // corner: the last clip ends beside it.
    auto& lastClip = clipButtons.back();
    if (lastClip.getBottom() > H - 18 && lastClip.getRight() > W - 18)
        lastClip.setBounds (lastClip.getBounds().withRight (juce::jmax (lastClip.getX(), W - 18)));

    // Left column: pads with their locks over the selected-pad button.
    const int q = juce::jmin (aw, juce::jmax (310, (int) (aw * 0.46)));
    juce::Rectangle<int> left (10, ym, q, hmain);
    selectedPadButton.setBounds (left.removeFromBottom (juce::jmin (hmain, 30)).reduced (2));
    const int hp = left.getHeight();
    const int cp = q / 4;
    const int rp = hp < 8 ? 1 : hp / 4;
    const int u = juce::jmax (cp - 6, 0);
    const int v = hp >= 28 ? rp - 6 : 0;
    const int lockWidth = juce::jmin (u, 48), lockHeight = juce::jmin (v, 20);
    for (int i = 0; i < SketchModeEngine::numPads; ++i)
    {
        const int x = left.getX() + (i % 4) * cp + 3;
        const int y = left.getY() + (i / 4) * rp + 3;
        lockButtons[(size_t) i].setBounds (x + u - lockWidth, y, lockWidth, lockHeight);
        padButtons[(size_t) i].setBounds (x, y + lockHeight, u, v - lockHeight);
    }

    // Right column: bar pages over the step grid.
    const int gap = juce::jmin (aw - q, 8);
    juce::Rectangle<int> right (10 + q + gap, ym, juce::jmax (aw - q - gap, 0), hmain);
    auto pageRow = right.removeFromTop (juce::jmin (hmain, 28));
    for (auto& b : barPageButtons)
        b.setBounds (pageRow.removeFromLeft (62).reduced (2));
    grid.setBounds (right);

    arrangementPanel.setBounds (10, 10, aw, ah);
    if (arrangementPanel.isVisible())
        layOutArrangement();
}

void SketchModeView::layOutArrangement()
{
    const int z = juce::jmax (arrangementPanel.getWidth() - 24, 0);
    const int a = juce::jmax (arrangementPanel.getHeight() - 24, 0);
    juce::Rectangle<int> inner (12, 12, z, a);

    auto header = inner.removeFromTop (juce::jmin (a, 38));
    backToSketchButton.setBounds (header.removeFromRight (juce::jmin (z, 130)).reduced (2));
    arrangementLabel.setBounds (12, header.getHeight() - 26, juce::jmax (z - 140, 0), 38);

    auto footer = inner.removeFromBottom (juce::jmin (inner.getHeight(), 44));
    addClipButton.setBounds (footer.removeFromLeft (juce::jmin (z, 170)).reduced (3));
    removeLastButton.setBounds (footer.removeFromLeft (juce::jlimit (0, 130, z - 170)).reduced (3));

    const int columnPitch = z / 4, rowPitch = inner.getHeight() / 4;
    for (int k = 0; k < (int) arrangementSlots.size(); ++k)
        arrangementSlots[(size_t) k].setBounds (juce::Rectangle<int> (inner.getX() + (k % 4) * columnPitch,
                                                                      inner.getY() + (k / 4) * rowPitch, columnPitch,
                                                                      rowPitch)
                                                    .reduced (5));
}
} // namespace brimza
