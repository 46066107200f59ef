#pragma once

#include "control/LinkFrames.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace brimza::test
{
// A controller of the test's own: a plain TCP socket speaking the link's
// frame format (or any bytes the test wants to send).
class LinkTestClient
{
public:
    bool connect (int port);

    bool sendRaw (const void* data, size_t size);
    bool sendPayload (const juce::String& text);
    bool sendCommand (const juce::StringArray& fields); // "CMD" + fields, tab-joined

    // The next payload the host sent, or nothing within the timeout.
    std::unique_ptr<juce::String> readPayload (int timeoutMs = 10000);

    // True once the host has closed the connection (within the timeout).
    bool waitUntilClosedByPeer (int timeoutMs = 10000);

    void close() { socket.close(); }

private:
    juce::StreamingSocket socket;
    linkframes::Decoder decoder;
    std::vector<juce::String> received;
};

// Raw bytes of a frame header with any magic and length.
juce::MemoryBlock frameHeader (juce::uint32 magic, juce::uint32 length);
} // namespace brimza::test
