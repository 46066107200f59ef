// Where the children of both surfaces go, and how a click during MIDI learn
// picks the control's target.
#include "app/editor/PluginEditor.h"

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

constexpr int minimumDeckHeight = 110;

SurfaceFigures figuresFor (int height, bool standalone)
{
    if (! standalone)
    {
        // Fixed sizes down to 680 px; a shorter window (the plug-in editor
        // allows 540) gives the waveform less height and the mode column
        // smaller gaps, so the mode column keeps room for its captions.
        SurfaceFigures f { 20, 78, 28, 0, 0.0f, 62, 122, 0, 112, 142, 10, 8 };
        const float s = juce::jlimit (0.0f, 1.0f, (680.0f - (float) height) / 140.0f);
        f.waveformHeight = juce::roundToInt (122.0f - 62.0f * s);
        if (s > 0.5f)
            f.modeGap = 4;
        return f;
    }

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
    // The deck panel's four rows need about 110 px to show their captions;
    // half of what it takes beyond its own figure comes from the upper row,
    // half from the pads below.
    const int deckShortfall = juce::jmax (0, minimumDeckHeight - f.deckHeight);
    f.deckHeight += deckShortfall;
    f.upperRow -= deckShortfall / 2;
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

// The two rows of text buttons: their fixed places around the middle where
// those fit, the Sketch button before the first; NEW SET, RACK LIVE and the
// link button end their rows where their own places would cover another
// button; and a row that would leave the window or lie on the logo moves,
// then narrows its buttons evenly.
void Editor::layoutButtonRows (int y1, int margin)
{
    const int W = getWidth(), x0 = W / 2, y2 = y1 + 28;
    struct Place
    {
        juce::Component* button;
        juce::Rectangle<int> bounds;
    };
    std::vector<Place> row1 { { &skinButton, { x0 - 200, y1, 104, 24 } },
                              { &skinToggleButton, { x0 - 90, y1, 80, 24 } },
                              { &hotkeysButton, { x0 - 4, y1, 94, 24 } },
                              { &maxReadButton, { x0 + 96, y1, 104, 24 } },
                              { &fxRackButton, { x0 + 206, y1, 94, 24 } } };
    std::vector<Place> row2 { { &midiStatusButton, { x0 - 271, y2, 190, 22 } },
                              { &midiLearnButton, { x0 - 77, y2, 92, 22 } },
                              { &midiResetButton, { x0 + 19, y2, 92, 22 } },
                              { &midiSaveButton, { x0 + 115, y2, 88, 22 } },
                              { &midiLoadButton, { x0 + 207, y2, 88, 22 } } };

    // A button of the right-hand group takes its own place when that covers
    // nothing placed so far, else the end of its row.
    const auto append = [] (std::vector<Place>& row, std::vector<Place>& other, juce::Component& button,
                            juce::Rectangle<int> own, int rowY, int rowHeight) {
        bool clear = true;
        for (const auto* placed : { &row, &other })
            for (const auto& p : *placed)
                clear = clear && ! p.bounds.intersects (own);
        row.push_back ({ &button, clear ? own : juce::Rectangle<int> (row.back().bounds.getRight() + 4, rowY, own.getWidth(), rowHeight) });
    };
    // The Sketch button, while shown, starts the first row: the right end of
    // the rows is already taken by NEW SET, RACK LIVE and the link button.
    if (sketchModeButton.isVisible())
        row1.insert (row1.begin(), { &sketchModeButton, { x0 - 308, y1, 104, 24 } });
    else
        sketchModeButton.setBounds (W - 216, 18, 104, 26);
    append (row1, row2, newSetButton, { W - 320, 18, 96, 26 }, y1, 24);
    append (row2, row1, rackBypassButton, { W - 320, y2, 96, 22 }, y2, 22);
    append (row2, row1, linkButton, { W - 216, y2, 88, 22 }, y2, 22);

    // Right of the logo (20, 8, 2L, L) and inside the margin.
    const int left = 20 + 2 * (isStandalone ? 90 : 70) + 4, right = W - margin;
    for (auto* row : { &row1, &row2 })
    {
        auto& places = *row;
        const int start = places.front().bounds.getX();
        const int end = std::max_element (places.begin(), places.end(), [] (const Place& a, const Place& b) {
                            return a.bounds.getRight() < b.bounds.getRight();
                        })->bounds.getRight();
        if (end > right && start > left)
            for (auto& p : places)
                p.bounds.translate (-juce::jmin (end - right, start - left), 0);
        else if (start < left && end < right)
            for (auto& p : places)
                p.bounds.translate (juce::jmin (left - start, right - end), 0);
        const bool outside = places.front().bounds.getX() < left || places.back().bounds.getRight() > right;
        const int span = places.back().bounds.getRight() - places.front().bounds.getX();
        if (outside && span > 0)
        {
            // Narrower buttons, packed from the left with 4 px between them.
            const int gaps = 4 * ((int) places.size() - 1);
            int total = 0;
            for (const auto& p : places)
                total += p.bounds.getWidth();
            const float scale = (float) juce::jmax (0, right - left - gaps) / (float) juce::jmax (total, 1);
            int x = left;
            for (auto& p : places)
            {
                const int width = juce::roundToInt ((float) p.bounds.getWidth() * scale);
                p.bounds = { x, p.bounds.getY(), width, p.bounds.getHeight() };
                x += width + 4;
            }
        }
        for (const auto& p : places)
            p.button->setBounds (p.bounds);
    }
}

void Editor::layoutKorvaneSurface()
{
    const int W = getWidth(), H = getHeight();
    const auto f = figuresFor (H, isStandalone);
    const int m = f.margin;

    juce::Rectangle<int> area (m, m, juce::jmax (0, W - 2 * m), juce::jmax (0, H - 2 * m));
    area.removeFromTop (f.topStrip);

    layoutButtonRows (f.buttonRowY, m);
    footerTop = f.buttonRowY + 50;

    rgbPrevButton.setBounds (0, 0, 0, 0);
    rgbNextButton.setBounds (0, 0, 0, 0);
    settingsButton.setBounds (0, f.buttonRowY, 0, 0);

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
    // With the narrow margin the window's resize corner would lie on the
    // meter's foot: the meter ends above it.
    if (resizableCorner != nullptr)
    {
        const juce::Rectangle<int> corner (W - 18, H - 18, 18, 18); // where the framework puts it
        if (meterDisplay.getBounds().intersects (corner))
            meterDisplay.setBounds (meterDisplay.getBounds().withBottom (juce::jmax (meterDisplay.getY(), corner.getY())));
    }
    juce::Rectangle<int> fader (master.getX() + 2, master.getY(), juce::jmax (0, masterWidth - meterWidth - 4),
                                master.getHeight());
    masterLabel.setBounds (fader.removeFromTop (juce::jmin (fader.getHeight(), 20)));
    masterSlider.setBounds (fader);
    if (masterSlider.getSliderStyle() != juce::Slider::LinearVertical)
        masterSlider.setSliderStyle (juce::Slider::LinearVertical);
    // The level box is 58 wide where the column has room, else as wide as
    // the fader, so that its value is never cut.
    const int boxWidth = juce::jmin (58, fader.getWidth());
    if (masterSlider.getTextBoxPosition() != juce::Slider::TextBoxBelow || masterSlider.isTextBoxEditable() == false
        || masterSlider.getTextBoxWidth() != boxWidth || masterSlider.getTextBoxHeight() != 20)
        masterSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxWidth, 20);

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
        int minimum; // still shows its caption
    };
    std::array<Item, 10> items { { { modePads[0].get(), padHeight, 24 },
                                   { modePads[3].get(), stemHeight, 28 },
                                   { modePads[1].get(), padHeight, 24 },
                                   { modePads[2].get(), padHeight, 24 },
                                   { modePads[4].get(), padHeight, 28 },
                                   { modePads[5].get(), padHeight, 24 },
                                   { &rollModeButton, buttonHeight, 20 },
                                   { &rollSizeButton, buttonHeight, 20 },
                                   { &loopBarsButton, buttonHeight, 20 },
                                   { &clearLoopButton, buttonHeight, 20 } } };

    // A column so short that the last items would be cut below the least
    // height that shows their captions shrinks every item toward that least
    // height instead, in proportion; only then do the last ones lose what
    // still does not fit.
    {
        int wanted = 9 * f.modeGap, least = 9 * f.modeGap;
        for (const auto& item : items)
        {
            wanted += item.height;
            least += juce::jmin (item.height, item.minimum);
        }
        const int cut = wanted - budget;
        const bool lastCutTooShort = cut > 0 && items.back().height - cut < items.back().minimum;
        if (lastCutTooShort && wanted > least)
        {
            const float keep = juce::jlimit (0.0f, 1.0f, (float) (budget - least) / (float) (wanted - least));
            for (auto& item : items)
            {
                const int floor = juce::jmin (item.height, item.minimum);
                item.height = floor + (int) ((float) (item.height - floor) * keep);
            }
        }
    }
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
