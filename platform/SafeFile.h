#pragma once

#include <juce_core/juce_core.h>

namespace brimza::files
{
// Writes text whole into a temporary file beside `target` and, only when that
// write succeeded, moves it over the target. Line ends become "\r\n"; no byte
// order mark, unless the text itself begins with U+FEFF (then one goes in
// front, so that a reader that drops a mark keeps that character). The parent folder is created when missing. Returns false (and
// leaves any previous file untouched) on any failure, with a line on stderr
// naming the file.
bool replaceWithText (const juce::File& target, const juce::String& text);

// The same for binary content.
bool replaceWithData (const juce::File& target, const void* data, size_t numBytes);

// Copies `source` to `target` the same way: `target` appears only whole.
bool copyWhole (const juce::File& source, const juce::File& target);

// The temporary file a write to `target` goes through: hidden, beside the
// target, named after it (".Kick.wav.partial-1a2b3c4d"), so that one left by
// an interrupted save can be told from the user's own files.
juce::File temporaryFileFor (const juce::File& target);

// Deletes the temporary files that interrupted saves left directly in
// `folder`; returns how many were deleted. Message thread, not while a save
// into that folder is running.
int removeInterruptedSaves (const juce::File& folder);

// A global file that exists but cannot be parsed must never be overwritten by
// a later save of an empty map: move it aside under a name that says so
// ("<name>.unreadable-<timestamp><ext>"), report it on stderr and return the
// new location (or a non-existent file when even the move failed).
juce::File setAsideUnreadable (const juce::File& file, const juce::String& reason);
} // namespace brimza::files
