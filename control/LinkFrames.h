#pragma once

#include <juce_core/juce_core.h>

namespace brimza::linkframes
{
// Every frame of the link: the magic number and the payload length, both
// 32-bit little-endian, then the payload.
constexpr juce::uint32 magic = 0x42504C4Bu; // "BPLK" read big-endian
constexpr int headerSize = 8;

// The longest payload accepted. Command and status lines are a few dozen
// bytes; anything near this size is a confused or hostile peer, and the
// reader must never let a peer choose how much memory it allocates.
constexpr juce::uint32 maxPayloadBytes = 64 * 1024;

// The payload of one packet: type + tab + text as UTF-8, no terminating zero.
juce::MemoryBlock makePacket (const juce::String& type, const juce::String& payload);

// The bytes of one frame carrying `payload`.
juce::MemoryBlock makeFrame (const juce::MemoryBlock& payload);

// Splits a received payload at every tab, keeping empty fields. Bytes that
// are not valid UTF-8 are read leniently (never a failure).
juce::StringArray splitPayload (const juce::MemoryBlock& payload);

// Rebuilds frames from a byte stream that arrives in arbitrary pieces. Memory
// is bounded by headerSize + maxPayloadBytes whatever the peer sends.
class Decoder
{
public:
    enum class Status
    {
        ok,              // fine so far (possibly inside a frame)
        badMagic,        // the stream does not start a frame: out of sync for good
        payloadTooLarge  // a header announced more than maxPayloadBytes
    };

    // Feeds bytes; complete payloads are passed to `onPayload` in order.
    // After an error the decoder stays in that state and ignores further
    // bytes: the stream cannot be trusted to be in step again.
    template <typename Fn>
    Status feed (const void* data, size_t size, Fn&& onPayload)
    {
        auto* bytes = static_cast<const juce::uint8*> (data);
        while (size > 0 && status == Status::ok)
        {
            const auto used = consume (bytes, size);
            bytes += used;
            size -= used;
            if (complete)
            {
                complete = false;
                onPayload (payload);
                payload.reset();
            }
        }
        return status;
    }

    Status getStatus() const noexcept { return status; }

    // True while part of a frame has been received but not the whole of it.
    bool isInsideFrame() const noexcept { return headerFill > 0 || expected > 0; }

private:
    size_t consume (const juce::uint8* bytes, size_t size);

    juce::uint8 header[headerSize] {};
    size_t headerFill = 0;
    size_t expected = 0;
    juce::MemoryBlock payload;
    bool complete = false;
    Status status = Status::ok;
};
} // namespace brimza::linkframes
