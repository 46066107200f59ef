// The deck panel's construction, layout and control actions. The refresh is
// in DeckPanelRefresh.cpp, the drops in DeckPanelDrops.cpp, the choosers in
// DeckPanelChoosers.cpp, the drawing in DeckPanelPainting.cpp.
#include "ui/DeckPanel.h"

#include "ui/DeckReadouts.h"

namespace brimza
{
namespace
{
constexpr juce::uint32 buttonFace = 0xff17212c;

// Text (and rim) colours of the button groups.
constexpr juce::uint32 blueText = 0xff54bcff;
constexpr juce::uint32 violetText = 0xffc68dff;
constexpr juce::uint32 cyanText = 0xff6fe0ff;
constexpr juce::uint32 greenText = 0xff63dfb1;
constexpr juce::uint32 amberText = 0xffffc253;
constexpr juce::uint32 redText = 0xffff6c7e;
constexpr juce::uint32 greyText = 0xffb5c3d4;
constexpr juce::uint32 idleDropText = 0xff65717d;

// Widths taken from a row never go below zero, whatever the panel's size.
juce::Rectangle<int> takeLeft (juce::Rectangle<int>& row, int width) { return row.removeFromLeft (std::max (width, 0)); }
juce::Rectangle<int> takeRight (juce::Rectangle<int>& row, int width) { return row.removeFromRight (std::max (width, 0)); }
} // namespace

DeckPanel::DeckPanel (StandaloneDeck& d) : deck (d)
{
    buildControls();
    startTimer (refreshIntervalMs);
}

DeckPanel::~DeckPanel()
{
    stopTimer();
    chooser.close();
}

void DeckPanel::styleButton (juce::Button& button, juce::uint32 textColour)
{
    button.setWantsKeyboardFocus (false); // the editor's key shortcuts keep working
    button.setLookAndFeel (&buttonLookAndFeel);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (buttonFace));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
}

void DeckPanel::buildControls()
{
    const std::pair<juce::TextButton*, juce::uint32> singles[] {
        { &modeButton, blueText },     { &loadSongButton, blueText }, { &stemSplitButton, violetText },
        { &bankButton, violetText },   { &quantizeButton, cyanText }, { &saveSetButton, greenText },
        { &loadSetButton, amberText }, { &playButton, greenText },    { &stopButton, redText },
        { &advancedButton, greyText },
    };
    for (auto& [button, colour] : singles)
        styleButton (*button, colour);
    for (auto& [button, colour] : singles)
        addAndMakeVisible (*button);

    for (int i = 0; i < StandaloneDeck::numStems; ++i)
    {
        auto& b = stemButtons[(size_t) i];
        styleButton (b, violetText);
        b.setButtonText (stemNames[(size_t) i]);
        b.setTooltip ("Stem control: click = mute/unmute; SHIFT + click = solo/unsolo.");
        b.onClick = [this, i] { stemClicked (i); };
        addAndMakeVisible (b);
    }

    for (auto* b : { &modeButton, &quantizeButton, &saveSetButton, &loadSetButton })
        b->setVisible (false);
    advancedButton.setTooltip ("Show setup controls without reducing the performance-pad area.");
    advancedButton.onClick = [this] { toggleAdvanced(); };

    for (int d = 0; d < StandaloneDeck::numTags; ++d)
    {
        const auto n = juce::String (d + 1);
        auto& load = dropLoadButtons[(size_t) d];
        auto& record = dropRecordButtons[(size_t) d];
        auto& clear = dropClearButtons[(size_t) d];
        auto& trim = dropTrimButtons[(size_t) d];
        auto& drop = dropTriggerButtons[(size_t) d];

        styleButton (load, cyanText);
        styleButton (record, redText);
        styleButton (clear, redText);
        styleButton (trim, cyanText);
        styleButton (drop, idleDropText); // recoloured by every refresh

        load.setButtonText ("LOAD");
        record.setButtonText ("REC 6S");
        clear.setButtonText ("C");
        trim.setButtonText ("TRIM");
        drop.setButtonText ("DROP " + n);

        load.setTooltip ("Import audio into Drop " + n + " and open the waveform trim editor.");
        drop.setTooltip ("Trigger the loaded Drop. Playback is limited to 15 seconds.");
        record.setTooltip ("Record up to 6 seconds into this Drop slot.");
        clear.setTooltip ("Stop this Drop, then clear its loaded audio when it is idle.");
        trim.setTooltip ("Edit precise Drop IN and OUT markers in the waveform window.");

        load.onClick = [this, d] { chooseTag (d); };
        drop.onClick = [this, d] { triggerDrop (d); };
        record.onClick = [this, d] { recordDrop (d); };
        clear.onClick = [this, d] { clearDrop (d); };
        trim.onClick = [this, d] { editDropTrim (d); };

        for (auto* b : { &load, &record, &clear, &trim, &drop })
        {
            b->setEnabled (true);
            addAndMakeVisible (*b);
        }
    }

    modeButton.onClick = [this] { toggleInputMode(); };
    stemSplitButton.setTooltip ("Separate the loaded song locally into Vocals, Drums, Bass, and Other.");
    stemSplitButton.onClick = [this] {
        if (onStemSplit)
            onStemSplit();
    };
    loadSongButton.onClick = [this] { loadSongClicked(); };
    bankButton.onClick = [this] { stepBank(); };
    quantizeButton.onClick = [this] { stepQuantize(); };
    saveSetButton.onClick = [this] { choosePerformanceSet (true); };
    loadSetButton.onClick = [this] { choosePerformanceSet (false); };
    playButton.onClick = [this] { playClicked(); };
    stopButton.onClick = [this] { stopClicked(); };

    for (int i = 0; i < StandaloneDeck::numSampleSlots; ++i)
    {
        const auto n = juce::String (i + 1);
        auto& lcd = sampleLcdButtons[(size_t) i];
        auto& mode = sampleModeButtons[(size_t) i];
        auto& trigger = sampleTriggerButtons[(size_t) i];

        lcd.setWantsKeyboardFocus (false);
        styleButton (mode, greyText);
        styleButton (trigger, blueText);
        lcd.setButtonText ("LOAD " + n);
        trigger.setButtonText ("TRIGGER " + n);

        lcd.onClick = [this, i] { lcdClicked (i); };
        mode.onClick = [this, i] { stepSampleMode (i); };
        // Press and release both matter, so the state change is watched, not the click.
        trigger.onStateChange = [this, i] { triggerStateChanged (i); };

        addAndMakeVisible (lcd);
        addAndMakeVisible (mode);
        addAndMakeVisible (trigger);
    }
}

//==============================================================================
void DeckPanel::resized()
{
    auto area = juce::Rectangle<int> (7, 7, std::max (getWidth() - 14, 0), std::max (getHeight() - 14, 0));
    const int W = area.getWidth();

    // A panel too short for its rows at their heights shrinks the upper
    // three in proportion, so the triggers in the last row keep the least
    // height that shows their captions.
    int row1 = 27, row2 = 24, row3 = 28;
    constexpr int leastTriggerHeight = 20, gaps = 4 + 4 + 3;
    const int room = area.getHeight() - gaps - leastTriggerHeight;
    if (room < row1 + row2 + row3)
    {
        const float scale = (float) std::max (room, 0) / (float) (row1 + row2 + row3);
        row1 = (int) ((float) row1 * scale);
        row2 = (int) ((float) row2 * scale);
        row3 = (int) ((float) row3 * scale);
    }

    // Row 1: song transport, bank and the two drop groups.
    auto row = area.removeFromTop (row1);
    // The transport takes its 395 px or, on a narrow panel, 41 % of the
    // row, so the drop groups keep room for their captions.
    const float narrow = std::min (1.0f, 0.41f * (float) W / 395.0f);
    const auto transport = [narrow] (int width) { return (int) ((float) width * narrow); };
    loadSongButton.setBounds (takeLeft (row, transport (88)));
    takeLeft (row, 4);
    stemSplitButton.setBounds (takeLeft (row, transport (88)));
    takeLeft (row, 4);
    playButton.setBounds (takeLeft (row, transport (56)));
    takeLeft (row, 4);
    stopButton.setBounds (takeLeft (row, transport (52)));
    takeLeft (row, 4);
    bankButton.setBounds (takeLeft (row, transport (90)));
    takeLeft (row, 5);

    const int shared = row.getWidth();
    std::array<juce::Rectangle<int>, StandaloneDeck::numTags> groups;
    groups[0] = takeLeft (row, std::min (shared, std::max ((shared - 5) / 2, 45)));
    takeLeft (row, 4);
    groups[1] = row;

    for (size_t d = 0; d < groups.size(); ++d)
    {
        auto group = groups[d];
        // REC 6S (STOP while recording) and the trim with its IN and OUT
        // points get at least what their captions need; DROP keeps the rest.
        // A narrow group gives LOAD and "C" a little less.
        const bool compact = group.getWidth() < 240;
        dropLoadButtons[d].setBounds (takeLeft (group, compact ? 36 : 40));
        const int r = group.getWidth();
        dropRecordButtons[d].setBounds (takeLeft (group, std::min (r, std::max (juce::roundToInt ((float) r * 0.16f), 40))));
        dropClearButtons[d].setBounds (takeLeft (group, compact ? 24 : 28));
        const int rest = group.getWidth();
        dropTrimButtons[d].setBounds (takeLeft (group, juce::jlimit (42, std::max (42, rest - 44), 64)));
        dropTriggerButtons[d].setBounds (group);
    }

    // Row 2: ADVANCED and, while open, the setup row.
    area.removeFromTop (4);
    layOutSetupRow (area.removeFromTop (row2));

    // Row 3: the five sample LCDs.
    area.removeFromTop (4);
    row = area.removeFromTop (row3);
    const int column = std::max ((W - 16) / 5, 0);
    for (int i = 0; i < StandaloneDeck::numSampleSlots; ++i)
    {
        if (i == StandaloneDeck::numSampleSlots - 1)
        {
            sampleLcdButtons[(size_t) i].setBounds (row);
            break;
        }
        sampleLcdButtons[(size_t) i].setBounds (takeLeft (row, column));
        takeLeft (row, 4);
    }

    // Row 4: under each LCD its mode button and its trigger.
    area.removeFromTop (3);
    for (int i = 0; i < StandaloneDeck::numSampleSlots; ++i)
    {
        const auto lcd = sampleLcdButtons[(size_t) i].getBounds();
        auto cell = juce::Rectangle<int> (lcd.getX(), area.getY(), lcd.getWidth(), area.getHeight());
        const int w = cell.getWidth();
        sampleModeButtons[(size_t) i].setBounds (takeLeft (cell, std::min (w, juce::roundToInt ((float) w * 0.38f))));
        sampleTriggerButtons[(size_t) i].setBounds (cell);
    }
}

void DeckPanel::layOutSetupRow (juce::Rectangle<int> row)
{
    advancedButton.setBounds (takeRight (row, 92));
    takeRight (row, 4);

    if (advancedOpen && deck.stemCount.load() == StandaloneDeck::numStems)
    {
        const int unit = std::max ((row.getWidth() / 2 - 9) / 4, 48);
        for (int j = StandaloneDeck::numStems - 1; j >= 0; --j)
        {
            if (j < StandaloneDeck::numStems - 1)
                takeRight (row, 3);
            stemButtons[(size_t) j].setBounds (takeRight (row, std::min (unit, 74)));
        }
        takeRight (row, 5);
    }
    else
    {
        for (auto& b : stemButtons)
            b.setBounds ({});
    }

    if (advancedOpen)
    {
        modeButton.setBounds (takeLeft (row, 92));
        takeLeft (row, 4);
        quantizeButton.setBounds (takeLeft (row, 94));
        takeLeft (row, 4);
        saveSetButton.setBounds (takeLeft (row, 76));
        takeLeft (row, 4);
        loadSetButton.setBounds (takeLeft (row, 76));
    }
}

//==============================================================================
bool DeckPanel::learnPending() const { return isLearnPending && isLearnPending(); }

void DeckPanel::toggleInputMode()
{
    deck.inputMode.store (deck.inputMode.load() == 0 ? 1 : 0);
    timerCallback();
}

void DeckPanel::loadSongClicked()
{
    if (learnPending())
    {
        if (onLearnLoadTarget)
            onLearnLoadTarget (-1);
        return;
    }
    chooseSong();
}

void DeckPanel::stepBank()
{
    deck.setSampleBank ((deck.activeBank.load() + 1) % StandaloneDeck::numBanks);
    timerCallback();
}

void DeckPanel::stepQuantize()
{
    deck.quantizeIndex.store ((deck.quantizeIndex.load() + 1) % StandaloneDeck::numQuantizeSettings);
    timerCallback();
}

void DeckPanel::playClicked()
{
    // The deck has no brake rest of its own (the brake is an effect after
    // it), so the song starts exactly when its transport is not running.
    if (! songAudiblyPlaying (deck) && onDeckStart)
        onDeckStart();
    deck.togglePlay();
}

void DeckPanel::stopClicked()
{
    if (onStop)
        onStop();
    else
        deck.stop();
}

void DeckPanel::toggleAdvanced()
{
    advancedOpen = ! advancedOpen;
    advancedButton.setButtonText (advancedOpen ? "CLOSE ADV" : "ADVANCED");
    for (auto* b : { &modeButton, &quantizeButton, &saveSetButton, &loadSetButton })
        b->setVisible (advancedOpen);
    const bool stemsShown = advancedOpen && deck.stemCount.load() == StandaloneDeck::numStems;
    for (auto& b : stemButtons)
        b.setVisible (stemsShown);
    resized();
}

void DeckPanel::stemClicked (int stem)
{
    if (stem >= 0 && stem < deck.stemCount.load() && stem < StandaloneDeck::numStems)
    {
        auto& flag = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown() ? deck.stemSolo[(size_t) stem]
                                                                                     : deck.stemMuted[(size_t) stem];
        flag.store (! flag.load());
    }
    timerCallback();
}

void DeckPanel::lcdClicked (int slot)
{
    if (learnPending())
    {
        if (onLearnLoadTarget)
            onLearnLoadTarget (slot);
        return;
    }
    chooseSample (slot);
}

void DeckPanel::stepSampleMode (int slot)
{
    if (slot < 0 || slot >= StandaloneDeck::numSampleSlots)
        return;

    // The active slot modes are always the active bank's: both change together.
    const int mode = (juce::jlimit (0, 2, deck.slotModes[(size_t) slot].load()) + 1) % 3;
    deck.slotModes[(size_t) slot].store (mode);
    const auto bank = (size_t) juce::jlimit (0, StandaloneDeck::numBanks - 1, deck.activeBank.load());
    deck.bankModes[bank][(size_t) slot].store (mode);
}

void DeckPanel::triggerStateChanged (int slot)
{
    auto& button = sampleTriggerButtons[(size_t) slot];
    const bool down = button.getState() == juce::Button::buttonDown;

    // Hovering changes the state too; only presses and releases count, or a
    // pointer passing over a trigger would release a slot held from MIDI.
    if (down == triggerHeld[(size_t) slot])
        return;
    triggerHeld[(size_t) slot] = down;

    if (down && learnPending())
    {
        triggerPressTaken[(size_t) slot] = true;
        if (onLearnSampleTrigger)
            onLearnSampleTrigger (slot);
        return;
    }

    if (down)
    {
        if (onDeckStart)
            onDeckStart();
    }
    else if (triggerPressTaken[(size_t) slot])
    {
        triggerPressTaken[(size_t) slot] = false;
        return;
    }

    if (onSampleTrigger)
    {
        onSampleTrigger (slot, down);
        return;
    }
    gateSampleLocally (slot, down);
}

void DeckPanel::gateSampleLocally (int slot, bool down)
{
    if (slot < 0 || slot >= StandaloneDeck::numSampleSlots)
        return;
    auto& player = deck.samples[(size_t) slot];
    if (player.readerSource == nullptr)
        return;

    auto& transport = player.transport;
    if (down)
    {
        for (auto& other : deck.samples)
        {
            if (&other == &player)
                continue;
            if (other.transport.isPlaying())
                other.transport.stop();
            other.transport.setPosition (0.0);
        }
    }

    switch (deck.slotModes[(size_t) slot].load())
    {
        case 1: // GATE
            if (down)
            {
                transport.setPosition (0.0);
                transport.start();
            }
            else
            {
                if (transport.isPlaying())
                    transport.stop();
                transport.setPosition (0.0);
            }
            break;

        case 2: // TOGGLE
            if (! down)
                break;
            if (transport.isPlaying())
            {
                transport.stop();
                transport.setPosition (0.0);
            }
            else
            {
                transport.setPosition (0.0);
                transport.start();
            }
            break;

        default: // ONE SHOT
            if (down)
            {
                transport.setPosition (0.0);
                transport.start();
            }
            break;
    }
}

//==============================================================================
juce::String DeckPanel::playerName (const StandaloneDeck::Player& player) const
{
    const juce::ScopedLock sl (deck.lock);
    return player.name;
}

juce::File DeckPanel::playerFile (const StandaloneDeck::Player& player) const
{
    juce::String path;
    {
        const juce::ScopedLock sl (deck.lock);
        path = player.path.load();
    }
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace brimza
