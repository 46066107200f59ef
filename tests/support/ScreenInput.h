#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza::test
{
// Input made through the X server itself, as a user's mouse and keyboard make
// it, for windows shown on the test's display (see prepareEditorWindows).

// Runs xdotool on the test's display, bounded to ten seconds; false when it
// fails or is missing.
bool xdotool (const juce::StringArray& arguments);

// The same, returning what it printed (empty when it failed).
juce::String xdotoolOutput (const juce::StringArray& arguments);

// Moves the pointer to the middle of `component` on the screen and clicks the
// left button there.
bool clickOnScreen (juce::Component& component);

// Gives `window`'s top-level window the keyboard focus and types `keys`
// (xdotool's notation, "Escape", "Return", "ctrl+m") into it.
bool typeInto (juce::Component& window, const juce::String& keys);

// Asks `window`'s top-level window to close, as a window manager's close
// button does (WM_DELETE_WINDOW).
bool closeLikeWindowManager (juce::Component& window);

// The framework's message box on the desktop whose title is `title`; null
// when none is showing.
juce::AlertWindow* findAlertWindow (const juce::String& title);

// The framework's own file chooser window on the desktop whose title is
// `title`; null when none is showing.
juce::FileChooserDialogBox* findFileChooserWindow (const juce::String& title);

// The first component of type T inside `parent` (searched recursively).
template <typename T>
T* findChildOfType (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* inner = findChildOfType<T> (*child))
            return inner;
    }
    return nullptr;
}

// The button inside `parent` (searched recursively) whose caption is `caption`.
juce::Button* findButtonByCaption (juce::Component& parent, const juce::String& caption);

// The item of an open pop-up menu whose text is `text` (its accessible
// title); null when no open menu shows it.
juce::Component* findMenuItem (const juce::String& text);

// The captions of every button inside `parent`, in child order.
juce::StringArray buttonCaptions (juce::Component& parent);
} // namespace brimza::test
