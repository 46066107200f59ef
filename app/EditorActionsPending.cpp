// Placeholder bodies of the editor's handlers and of the skin overlay that are
// still being written: keyboard shortcuts, the skin overlay and its buttons,
// the button and hook actions, MIDI learn controls and map files, the
// settings menu and global keys, and the pad and mode-pad callbacks.
//
// Each body does the least that keeps the surface usable (a pad reaches
// triggerPad, a cue triggerDeckCue, a sample triggerStandaloneSample) or
// nothing at all. This file goes away as the real handlers arrive.
#include "app/PluginEditor.h"

#include "platform/DataFolders.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

//==============================================================================
// Keyboard shortcuts.

bool Editor::keyPressed (const juce::KeyPress&) { return false; }
bool Editor::keyStateChanged (bool) { return false; }
bool Editor::keyPressed (const juce::KeyPress& key, juce::Component*) { return keyPressed (key); }
bool Editor::keyStateChanged (bool isKeyDown, juce::Component*) { return keyStateChanged (isKeyDown); }

void Editor::attachShortcutListener (juce::Component& component)
{
    component.addKeyListener (this);
    for (auto* child : component.getChildren())
        attachShortcutListener (*child);
}

void Editor::releaseShortcutState() {}
void Editor::cycleFxScene (int) {}

//==============================================================================
// Skin.

void Editor::chooseSkin() {}

juce::File Editor::getSkinFolder() const { return brimza::folders::korvaneLibraryDirectory().getChildFile ("Skins"); }

void Editor::setSkinWrapEnabled (bool enabled)
{
    skinOverlay.skinShown = enabled;
    skinToggleButton.setButtonText (enabled ? "SKIN ON" : "SKIN OFF");
    placeSkinOverlay();
}

FaceplateSkinOverlay::FaceplateSkinOverlay (juce::Component& ownerComponent) : owner (&ownerComponent)
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
}

FaceplateSkinOverlay::~FaceplateSkinOverlay() = default;

void FaceplateSkinOverlay::paint (juce::Graphics&) {}

void FaceplateSkinOverlay::collectMask (juce::Component&, juce::Array<juce::Rectangle<int>>&,
                                        juce::Array<juce::Rectangle<int>>&) const
{
}

void FaceplateSkinOverlay::addArea (juce::Array<juce::Rectangle<int>>&, juce::Rectangle<int>, int) const {}

bool FaceplateSkinOverlay::loadSkin (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;
    auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        return false;
    skinImage = image;
    repaint();
    return true;
}

void FaceplateSkinOverlay::protectComponent (juce::Component& component)
{
    for (auto& existing : protectedComponents)
        if (existing.getComponent() == &component)
            return;
    protectedComponents.add (&component);
}

//==============================================================================
// Settings, global keys, readability and skin buttons.

void Editor::settingsClicked() {}
void Editor::hotkeysClicked() {}
void Editor::maxReadClicked() {}
void Editor::skinClicked() {}
void Editor::skinToggleClicked() {}
void Editor::globalHotkey (wchar_t, bool, juce::ModifierKeys) {}
