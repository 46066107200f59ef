// Where the children of both surfaces go, and how a click during MIDI learn
// picks the control's target.
#include "app/PluginEditor.h"

#include "control/MidiMapping.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
// The figures the Korvane surface is laid out with. A standalone surface
// shrinks with the window's height; otherwise sizes are fixed.
struct SurfaceFigures
{
    int margin, topStrip, buttonRowY;
    int upperRow;          // turntable, status and waveform row (standalone)
    float turntableFraction;
    int statusHeight, waveformHeight, deckHeight;
    int masterWidth, modeWidth, modeInset, modeGap;
};

SurfaceFigures figuresFor (int height, bool standalone)
{
    if (! standalone)
        return { 20, 78, 28, 0, 0.0f, 62, 122, 0, 112, 142, 10, 8 };

    // 0 at 900 px and taller, 1 at 640 px and lower.
    const float t = juce::jlimit (0.0f, 1.0f, (900.0f - (float) height) / 260.0f);
    const bool compact = t > 0.6f;
    SurfaceFigures f {};
    f.margin = height < 820 ? 12 : 20;
    f.topStrip = juce::roundToInt (96.0f - 24.0f * t);
    f.buttonRowY = f.topStrip > 89 ? 38 : 14;
    f.upperRow = juce::roundToInt (225.0f - 83.0f * t);
    f.turntableFraction = 0.32f - 0.08f * t;
    f.statusHeight = juce::roundToInt (76.0f - 24.0f * t);
    f.waveformHeight = 0; // the rest of the upper row
    f.deckHeight = juce::roundToInt (144.0f - 56.0f * t);
    f.masterWidth = 88;
    f.modeWidth = compact ? 104 : 112;
    f.modeInset = compact ? 5 : 7;
    f.modeGap = compact ? 4 : 6;
    return f;
}
} // namespace

void Editor::resized()
{
    if (audioProcessor.appMode.load() == 1)
        layoutSketchMode();
    else
        layoutKorvaneSurface();
}

void Editor::layoutSketchMode()
{
    sketchView.setBounds (getLocalBounds());
    sketchModeButton.setBounds (getWidth() - 154, 14, 138, 30);
    sketchModeButton.toFront (false);
}

void Editor::layoutKorvaneSurface()
{
    const int W = getWidth(), H = getHeight();
    const auto f = figuresFor (H, isStandalone);
    const int m = f.margin;

    juce::Rectangle<int> area (m, m, juce::jmax (0, W - 2 * m), juce::jmax (0, H - 2 * m));
    area.removeFromTop (f.topStrip);

    // The two button rows sit at fixed places around the middle.
    const int x0 = W / 2, y1 = f.buttonRowY;
    skinButton.setBounds (x0 - 200, y1, 104, 24);
    skinToggleButton.setBounds (x0 - 90, y1, 80, 24);
    hotkeysButton.setBounds (x0 - 4, y1, 94, 24);
    maxReadButton.setBounds (x0 + 96, y1, 104, 24);
    fxRackButton.setBounds (x0 + 206, y1, 94, 24);
    const int y2 = y1 + 28;
    midiStatusButton.setBounds (x0 - 271, y2, 190, 22);
    midiLearnButton.setBounds (x0 - 77, y2, 92, 22);
    midiResetButton.setBounds (x0 + 19, y2, 92, 22);
    midiSaveButton.setBounds (x0 + 115, y2, 88, 22);
    midiLoadButton.setBounds (x0 + 207, y2, 88, 22);
    newSetButton.setBounds (W - 320, 18, 96, 26);
    // At the start of the first row: the right end of the rows is taken by
    // NEW SET, RACK LIVE and the link button at the usual window sizes.
    sketchModeButton.setBounds (skinButton.getX() - 108, y1, 104, 24);
    rackBypassButton.setBounds (W - 320, y2, 96, 22);
    linkButton.setBounds (W - 216, y2, 88, 22);

    // At the usual window widths those fixed places fall on the centred rows
    // and the buttons there would cover them: such a button moves to the end
    // of its row instead, so every control stays reachable.
    const auto keepClear = [] (juce::Component& button, juce::Component& rowEnd, int rowY, int rowHeight,
                               std::initializer_list<const juce::Component*> row)
    {
        for (const auto* other : row)
            if (other->getBounds().intersects (button.getBounds()))
            {
                button.setBounds (rowEnd.getRight() + 4, rowY, button.getWidth(), rowHeight);
                return;
            }
    };
    keepClear (newSetButton, fxRackButton, y1, 24,
               { &skinButton, &skinToggleButton, &hotkeysButton, &maxReadButton, &fxRackButton, &midiStatusButton,
                 &midiLearnButton, &midiResetButton, &midiSaveButton, &midiLoadButton });
    keepClear (rackBypassButton, midiLoadButton, y2, 22,
               { &midiStatusButton, &midiLearnButton, &midiResetButton, &midiSaveButton, &midiLoadButton, &newSetButton });
    keepClear (linkButton, rackBypassButton, y2, 22,
               { &midiStatusButton, &midiLearnButton, &midiResetButton, &midiSaveButton, &midiLoadButton, &rackBypassButton,
                 &newSetButton });
    rgbPrevButton.setBounds (0, 0, 0, 0);
    rgbNextButton.setBounds (0, 0, 0, 0);
    settingsButton.setBounds (0, y1, 0, 0);

    if (isStandalone)
    {
        auto upper = area.removeFromTop (f.upperRow);
        const int turntableWidth = juce::jmin (
            upper.getWidth(),
            juce::jmax (upper.getHeight(), juce::roundToInt (f.turntableFraction * (float) area.getWidth())));
        vinylDisplay.setBounds (upper.removeFromLeft (turntableWidth));
        upper.removeFromLeft (10);
        statusDisplay.setBounds (upper.removeFromTop (f.statusHeight));
        upper.removeFromTop (6);
        activityDisplay.setBounds (upper);

        area.removeFromTop (6);
        deckPanel.setBounds (area.removeFromTop (f.deckHeight));
        area.removeFromTop (6);
    }
    else
    {
        vinylDisplay.setBounds (0, 0, 0, 0);
        statusDisplay.setBounds (area.removeFromTop (f.statusHeight));
        area.removeFromTop (6);
        activityDisplay.setBounds (area.removeFromTop (f.waveformHeight));
        area.removeFromTop (6);
    }

    // Master column: meter on the right, label and fader beside it.
    const int masterWidth = f.masterWidth;
    auto master = area.removeFromRight (masterWidth);
    const int meterWidth = juce::jmin (masterWidth, 44);
    const auto meter = master.withTrimmedLeft (master.getWidth() - meterWidth);
    meterDisplay.setBounds (meter.getX() + 4, meter.getY(), juce::jmax (0, meter.getWidth() - 8), meter.getHeight());
    juce::Rectangle<int> fader (master.getX() + 2, master.getY(), juce::jmax (0, masterWidth - meterWidth - 4),
                                master.getHeight());
    masterLabel.setBounds (fader.removeFromTop (juce::jmin (fader.getHeight(), 20)));
    masterSlider.setBounds (fader);
    if (masterSlider.getSliderStyle() != juce::Slider::LinearVertical)
        masterSlider.setSliderStyle (juce::Slider::LinearVertical);
    if (masterSlider.getTextBoxPosition() != juce::Slider::TextBoxBelow || masterSlider.isTextBoxEditable() == false
        || masterSlider.getTextBoxWidth() != 58 || masterSlider.getTextBoxHeight() != 20)
        masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 58, 20);

    // Mode column: six pads then four buttons, shrinking to nothing at the
    // bottom when the window is too short.
    const auto column = area.removeFromRight (f.modeWidth);
    const int itemX = column.getX() + f.modeInset;
    const int itemWidth = juce::jmax (0, column.getWidth() - 2 * f.modeInset);
    const int budget = juce::jmax (0, area.getHeight() - 8);
    const int stemHeight = area.getHeight() - 8 < 336 ? 28 : juce::jmin (budget / 12, 42);
    const int buttonHeight = area.getHeight() - 8 < 432 ? 24 : juce::jmin (budget / 18, 32);
    const int padHeight = juce::jmax (34, (budget - 10 * f.modeGap - (stemHeight + 4 * buttonHeight)) / 5);

    struct Item
    {
        juce::Component* component;
        int height;
    };
    const std::array<Item, 10> items { { { modePads[0].get(), padHeight },
                                         { modePads[3].get(), stemHeight },
                                         { modePads[1].get(), padHeight },
                                         { modePads[2].get(), padHeight },
                                         { modePads[4].get(), padHeight },
                                         { modePads[5].get(), padHeight },
                                         { &rollModeButton, buttonHeight },
                                         { &rollSizeButton, buttonHeight },
                                         { &loopBarsButton, buttonHeight },
                                         { &clearLoopButton, buttonHeight } } };
    int y = area.getY() + 4, remaining = budget;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const int h = juce::jmin (remaining, items[i].height);
        if (items[i].component != nullptr)
            items[i].component->setBounds (itemX, y, itemWidth, h);
        y += h;
        remaining -= h;
        if (i + 1 < items.size())
        {
            const int gap = juce::jmin (remaining, f.modeGap);
            y += gap;
            remaining -= gap;
        }
    }
    fxPresetStrip.setBounds (0, 0, 0, 0);

    const int gridWidth = area.getWidth();
    padGrid.setBounds (area.getX() + 4, area.getY() + 2, juce::jmax (0, gridWidth - juce::jmin (gridWidth, 14) - 8),
                       juce::jmax (0, area.getHeight() - 4));
    padGrid.resized();

    placeSkinOverlay();
}

//==============================================================================
void Editor::mouseDown (const juce::MouseEvent& e)
{
    if (! audioProcessor.learnMode.load())
        return;

    auto* clicked = e.originalComponent;
    const auto within = [clicked] (const juce::Component* c) {
        return c != nullptr && clicked != nullptr && (clicked == c || c->isParentOf (clicked));
    };

    namespace midi = brimza::midi;
    const std::array<std::pair<const juce::Component*, midi::Target>, 9> inside { {
        { &skinButton, midi::uiSkinChoose },
        { &skinToggleButton, midi::uiSkinToggle },
        { &hotkeysButton, midi::uiHotkeys },
        { &maxReadButton, midi::uiReadability },
        { modePads[0].get(), midi::sceneNext },
        { modePads[1].get(), midi::mainHold },
        { modePads[2].get(), midi::cueBankToggle },
        { modePads[4].get(), midi::recordToggle },
        { modePads[5].get(), midi::shift },
    } };
    for (const auto& [component, target] : inside)
        if (within (component))
        {
            audioProcessor.selectMappingTarget (target);
            return;
        }

    const std::array<std::pair<const juce::Component*, midi::Target>, 3> exact { {
        { &rollSizeButton, midi::rollSize },
        { &loopBarsButton, midi::loopSize },
        { &clearLoopButton, midi::loopClear },
    } };
    for (const auto& [component, target] : exact)
        if (clicked == component)
        {
            audioProcessor.selectMappingTarget (target);
            return;
        }

    // These handle learn themselves.
    for (const juce::Component* own : { (const juce::Component*) &midiStatusButton, (const juce::Component*) &midiLearnButton,
                                        (const juce::Component*) &midiResetButton, (const juce::Component*) &midiSaveButton,
                                        (const juce::Component*) &midiLoadButton, (const juce::Component*) &rgbPrevButton,
                                        (const juce::Component*) &rgbNextButton })
        if (clicked == own)
            return;
    for (const juce::Component* own : { (const juce::Component*) &padGrid, (const juce::Component*) &masterSlider,
                                        (const juce::Component*) &deckPanel })
        if (within (own))
            return;

    audioProcessor.learnTarget.store (-1);
    audioProcessor.learnAwaitingTarget.store (true);
    audioProcessor.learnNotMappable.store (true);
}
