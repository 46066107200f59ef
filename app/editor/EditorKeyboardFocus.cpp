// The editor keeps the keyboard: the shortcuts reach it only while it (or a
// child) has the keyboard focus. A focus request made once at construction
// is not enough: under a window manager the window is mapped and activated
// after that request has run, and activating it focuses the window itself,
// which would leave every shortcut dead until the first click.
#include "app/editor/PluginEditor.h"

#include "platform/KeyRepeat.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
// How long after the window opens (or a dialog closes) the editor keeps
// asking for the keyboard: 2 s of 50 ms ticks.
constexpr int claimTicks = 40;
} // namespace

void Editor::keepKeyboardFocus()
{
    auto* peer = getPeer();
    const bool showing = peer != nullptr && isShowing();
    if (! showing)
    {
        wasShowing = false;
        return;
    }
    if (! std::exchange (wasShowing, true))
        focusClaimTicks = claimTicks;

    brimza::platform::makeHeldKeysContinuous();

    const bool blocked = isCurrentlyBlockedByAnotherModalComponent();
    if (std::exchange (wasBlockedByDialog, blocked) && ! blocked)
        focusClaimTicks = claimTicks;
    if (blocked)
        return;

    if (hasKeyboardFocus (true))
    {
        focusClaimTicks = 0;
        return;
    }

    // Focus in another window of ours (the FX rack, a plug-in editor) stays
    // there; so does the keyboard of another application, except while our
    // window has just opened.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && ! focused->isParentOf (this))
        return;
    const bool claiming = focusClaimTicks > 0;
    if (claiming)
        --focusClaimTicks;
    if (! claiming && ! peer->isFocused())
        return;

    grabKeyboardFocus();
}
