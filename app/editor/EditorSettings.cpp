// The SETTINGS menu, the global keys switch and their key callback, and the
// MAX READ readability switch.
#include "app/editor/PluginEditor.h"

#include "ui/AsyncDialogs.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
// The skin overlay's five readability levels, in its declaration order.
struct Readability
{
    float imageOpacity, shadeLevel, lightLevel, scanlineLevel, glowLevel;
};

constexpr Readability maxReadabilityLevels { 0.80f, 0.30f, 0.18f, 0.01f, 0.68f };
constexpr Readability normalReadabilityLevels { 0.85f, 0.10f, 0.09f, 0.022f, 0.42f };
} // namespace

//==============================================================================
// A compact route to seven buttons: each item clicks its button, whose own
// handler then runs as for a mouse click.
void Editor::settingsClicked()
{
    juce::PopupMenu menu;
    menu.addItem (1, "NEW SET");
    menu.addItem (2, "FX RACK");
    menu.addItem (3, audioProcessor.fxRack.rackBypassed.load() ? "ENABLE FX RACK" : "BYPASS FX RACK");
    menu.addSeparator();
    menu.addItem (4, "LOAD SKIN");
    menu.addItem (5, skinOverlay.skinShown ? "SKIN OFF" : "SKIN ON");
    menu.addItem (6, maxReadability ? "MAX READABILITY OFF" : "MAX READABILITY ON");
    menu.addItem (7, "BRIMZA LINK");

    brimza::dialogs::showMenu (menu, &settingsButton, [safeThis = juce::Component::SafePointer<Editor> (this)] (int result) {
        if (safeThis == nullptr)
            return;
        juce::Button* const targets[] = { &safeThis->newSetButton,  &safeThis->fxRackButton,
                                          &safeThis->rackBypassButton, &safeThis->skinButton,
                                          &safeThis->skinToggleButton, &safeThis->maxReadButton,
                                          &safeThis->linkButton };
        if (result >= 1 && result <= (int) std::size (targets))
            targets[result - 1]->triggerClick();
    });
}

// Without a monitor, or when the system refuses one, global keys stay off.
void Editor::hotkeysClicked()
{
    globalKeysEnabled = hotkeyMonitor != nullptr && hotkeyMonitor->setEnabled (! globalKeysEnabled);
    hotkeysButton.setButtonText (globalKeysEnabled ? "GLOBAL KEYS ON" : "GLOBAL KEYS OFF");
}

void Editor::maxReadClicked()
{
    maxReadability = ! maxReadability;
    const auto& levels = maxReadability ? maxReadabilityLevels : normalReadabilityLevels;
    skinOverlay.imageOpacity = levels.imageOpacity;
    skinOverlay.shadeLevel = levels.shadeLevel;
    skinOverlay.lightLevel = levels.lightLevel;
    skinOverlay.scanlineLevel = levels.scanlineLevel;
    skinOverlay.glowLevel = levels.glowLevel;
    skinOverlay.repaint();
    maxReadButton.setButtonText (maxReadability ? "MAX READ ON" : "MAX READ");
}

//==============================================================================
// Keys typed while another application has the focus: only Ctrl chords, fed
// into the keyboard shortcuts. A key-up releases every held shortcut.
void Editor::globalHotkey (wchar_t key, bool isDown, juce::ModifierKeys modifiers)
{
    if (! globalKeysEnabled || ! modifiers.isCtrlDown())
        return;

    const auto k = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key);
    if (isDown)
    {
        keyPressed (juce::KeyPress ((int) k, modifiers, (juce::juce_wchar) key));
        return;
    }

    // A GATE sample stops only when it is still the one playing as the song.
    if (k >= '1' && k <= '5' && ! modifiers.isAltDown())
        audioProcessor.triggerStandaloneSample ((int) (k - '1'), false);
    else if (k == 'z')
        audioProcessor.triggerPad (12, false, 1.0f, 0);

    releaseShortcutState();
}
