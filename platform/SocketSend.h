#pragma once

#include <juce_core/juce_core.h>

namespace brimza::platform
{
// Sends bytes on a connected socket without ever raising SIGPIPE (a peer
// that went away must not end the process) and without blocking: returns the
// number of bytes taken by the system (possibly fewer than asked, 0 when its
// buffer is full) or -1 when the connection is broken.
int sendWithoutBlocking (juce::StreamingSocket& socket, const void* data, int numBytes);
} // namespace brimza::platform
