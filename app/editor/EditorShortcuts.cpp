// The computer keyboard as an instrument: custom pad keys, the space bar for
// the deck or the Sketch transport, the arrows for the master level and the
// Ctrl chords for samples, trigger modes, scenes, cues and the lower pads.
//
// Each shortcut fires once per physical press: its held flag swallows the
// platform's auto-repeat until the next key release, which ends every held
// shortcut at once.
#include "app/editor/PluginEditor.h"

#include "platform/KeyState.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
// While one of these is physically down, every key press counts as it: a
// chord keeps working when the platform reports the last key typed instead.
constexpr const char* chordKeys = "123456789qwerasdfzxcvbn";

int effectiveKey (const juce::KeyPress& key)
{
    for (auto* c = chordKeys; *c != 0; ++c)
        if (brimza::platform::isKeyCurrentlyDown (*c))
            return *c;
    return (int) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
}

// Ctrl + letter plays the lower twelve pads: 'q' is pad 4 ... 'v' is pad 15.
int lowerPadForKey (int key)
{
    static constexpr std::array<char, 12> keys { 'q', 'w', 'e', 'r', 'a', 's', 'd', 'f', 'z', 'x', 'c', 'v' };
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return 4 + (int) i;
    return -1;
}

// Sets `held` and reports whether it was clear, i.e. whether this press fires.
bool firstPress (bool& held) { return ! std::exchange (held, true); }
} // namespace

//==============================================================================
bool Editor::keyPressed (const juce::KeyPress& key)
{
    auto& p = audioProcessor;
    const bool sketchMode = p.appMode.load() == 1;
    const auto modifiers = key.getModifiers();
    if (! sketchMode)
        p.engine.shiftHeld.store (modifiers.isShiftDown());

    const int k = effectiveKey (key);

    // Key-map learn: the key goes to the pad picked before and leaves any
    // other pad that had it.
    if (p.keyLearnArmed.exchange (false))
    {
        const int slot = p.keyLearnPad.exchange (-1);
        if (slot >= 0 && slot < (int) p.keyboardPads.size())
        {
            for (auto& padKey : p.keyboardPads)
                if (padKey.load() == k)
                    padKey.store (0);
            p.keyboardPads[(size_t) slot].store (k);
            return true;
        }
    }

    // 0 marks a pad without a key; a press without a key code matches none.
    for (int pad = 0; k != 0 && pad < (int) p.keyboardPads.size(); ++pad)
        if (p.keyboardPads[(size_t) pad].load() == k)
        {
            if (firstPress (padKeyHeld[(size_t) pad]))
                p.triggerPad (pad, true, 1.0f, 0);
            return true;
        }

    if (key.getKeyCode() == ' ')
    {
        if (spaceHeld)
            return true;
        if (sketchMode)
        {
            spaceHeld = true;
            p.sketchEngine.togglePlay(); // the Sketch screen's timer shows it
        }
        else if (isStandalone && p.deck.song.readerSource != nullptr)
        {
            spaceHeld = true;
            // Playback started from the keyboard forgets what was recorded.
            if (! p.deck.song.transport.isPlaying())
                p.engine.recorderReset.store (true);
            p.deck.togglePlay();
        }
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        const double step = key.getKeyCode() == juce::KeyPress::upKey ? 1.0 : -1.0;
        masterSlider.setValue (juce::jlimit (-60.0, 0.0, masterSlider.getValue() + step), juce::sendNotificationSync);
        return true;
    }

    if (! modifiers.isCtrlDown())
        return false;

    if (k >= '1' && k <= '5')
    {
        const auto slot = (size_t) (k - '1');
        if (modifiers.isAltDown())
        {
            // ONE SHOT -> GATE -> TOGGLE -> ONE SHOT, in the live table and
            // in the active bank's copy.
            if (firstPress (digitChordHeld[slot]))
            {
                auto& deck = p.deck;
                const int next = (deck.slotModes[slot].load() + 1) % 3;
                deck.slotModes[slot].store (next);
                const int bank = juce::jlimit (0, brimza::StandaloneDeck::numBanks - 1, deck.activeBank.load());
                deck.bankModes[(size_t) bank][slot].store (next);
            }
        }
        else if (firstPress (sampleKeyHeld[slot]))
        {
            p.triggerStandaloneSample ((int) slot, true);
        }
        return true;
    }

    if (k == '6' || k == '7')
        return firstPress (digitChordHeld[(size_t) (k == '6' ? 5 : 6)]);

    if (k == '8' || k == '9')
    {
        if (firstPress (sceneKeyHeld[(size_t) (k - '8')]))
            cycleFxScene (k == '8' ? -1 : 1);
        return true;
    }

    // Ctrl+M switches between the two modes, as SKETCH MODE and the Sketch
    // screen's KORVANE MODE do; a held key switches once.
    if (k == 'm')
    {
        if (firstPress (modeKeyHeld))
            toggleSketchMode();
        return true;
    }

    if (k == 'b' || k == 'n')
    {
        if (firstPress (cueKeyHeld[k == 'b' ? 0u : 1u]))
            p.triggerDeckCue (k == 'b' ? 3 : 4);
        return true;
    }

    if (const int pad = lowerPadForKey (k); pad >= 0)
    {
        if (firstPress (padKeyHeld[(size_t) pad]))
            p.triggerPad (pad, true, 1.0f, 0);
        return true;
    }

    return false;
}

bool Editor::keyStateChanged (bool isKeyDown)
{
    const bool shift = juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
    audioProcessor.engine.shiftHeld.store (shift);
    if (! isKeyDown)
        releaseShortcutState();
    return shift;
}

bool Editor::keyPressed (const juce::KeyPress& key, juce::Component*) { return keyPressed (key); }
bool Editor::keyStateChanged (bool isKeyDown, juce::Component*) { return keyStateChanged (isKeyDown); }

void Editor::attachShortcutListener (juce::Component& component)
{
    component.addKeyListener (this);
    for (auto* child : component.getChildren())
        attachShortcutListener (*child);
}

void Editor::releaseShortcutState()
{
    for (int pad = 0; pad < (int) padKeyHeld.size(); ++pad)
        if (std::exchange (padKeyHeld[(size_t) pad], false))
            audioProcessor.triggerPad (pad, false, 1.0f, 0);

    // A GATE sample stops only when it is still the one playing as the song.
    for (int slot = 0; slot < (int) sampleKeyHeld.size(); ++slot)
        if (std::exchange (sampleKeyHeld[(size_t) slot], false))
            audioProcessor.triggerStandaloneSample (slot, false);

    spaceHeld = false;
    modeKeyHeld = false;
    digitChordHeld.fill (false);
    sceneKeyHeld.fill (false);
    cueKeyHeld.fill (false);
}

void Editor::cycleFxScene (int delta)
{
    audioProcessor.performanceState.stepScene (delta);
    padGrid.refreshLabels();
    fxPresetStrip.refresh();
}
