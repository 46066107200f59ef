#include "support/LinkTestClient.h"

namespace brimza::test
{
bool LinkTestClient::connect (int port)
{
    return socket.connect ("127.0.0.1", port, 2000);
}

bool LinkTestClient::sendRaw (const void* data, size_t size)
{
    return socket.write (data, (int) size) == (int) size;
}

bool LinkTestClient::sendPayload (const juce::String& text)
{
    const auto frame = linkframes::makeFrame ({ text.toRawUTF8(), text.getNumBytesAsUTF8() });
    return sendRaw (frame.getData(), frame.getSize());
}

bool LinkTestClient::sendCommand (const juce::StringArray& fields)
{
    return sendPayload ("CMD\t" + fields.joinIntoString ("\t"));
}

std::unique_ptr<juce::String> LinkTestClient::readPayload (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (received.empty())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return nullptr;
        if (socket.waitUntilReady (true, 20) != 1)
            continue;
        char buffer[2048];
        const auto n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            return nullptr;
        decoder.feed (buffer, (size_t) n, [this] (const juce::MemoryBlock& payload) {
            received.push_back (juce::String::fromUTF8 (static_cast<const char*> (payload.getData()), (int) payload.getSize()));
        });
    }
    auto first = std::make_unique<juce::String> (received.front());
    received.erase (received.begin());
    return first;
}

bool LinkTestClient::waitUntilClosedByPeer (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() <= deadline)
    {
        const auto ready = socket.waitUntilReady (true, 20);
        if (ready < 0)
            return true;
        if (ready == 0)
            continue;
        char buffer[2048];
        if (socket.read (buffer, (int) sizeof (buffer), false) <= 0)
            return true; // end of stream; anything else the host sent is skipped
    }
    return false;
}

juce::MemoryBlock frameHeader (juce::uint32 magic, juce::uint32 length)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    return out.getMemoryBlock();
}
} // namespace brimza::test
