#pragma once

#include <juce_core/juce_core.h>

namespace brimza::paths
{
// The file an absolute path read from a saved file names, or an empty file
// when the text is empty, relative, or not well-formed UTF-8. The framework's
// path clean-up never finishes on some malformed text (an invalid byte before
// "//"), so such a path is refused before a juce::File is made from it.
juce::File fileFromStoredPath (const juce::String& path);

// True for an existing regular file: not a folder, device, pipe or socket.
// Reading one of the others may never end (/dev/zero) or block (a FIFO).
bool isRegularFile (const juce::File& file);
} // namespace brimza::paths
