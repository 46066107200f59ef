#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brimza::dialogs
{
// A save the user asked for under `named` that writes to `target` instead
// (another extension put in its place): when `target` is another file that
// already exists, asks first whether to replace it, and calls `save` only
// when the user agrees. Otherwise calls `save` at once: a file the user named
// himself is the file chooser's to warn about. `title` heads the question;
// `owner` (may be null) is the component it is attached to.
void saveReplacingOnlyWhenAgreed (const juce::File& named, const juce::File& target, const juce::String& title,
                                  juce::Component* owner, std::function<void()> save);
} // namespace brimza::dialogs
