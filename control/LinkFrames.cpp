#include "control/LinkFrames.h"
#include "platform/Utf8Text.h"

#include <cstring>

namespace brimza::linkframes
{
juce::MemoryBlock makePacket (const juce::String& type, const juce::String& payload)
{
    const auto text = type + "\t" + payload;
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::MemoryBlock makeFrame (const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out (headerSize + payload.getSize());
    out.writeInt ((int) magic);                    // little-endian
    out.writeInt ((int) (juce::uint32) payload.getSize());
    out.write (payload.getData(), payload.getSize());
    return out.getMemoryBlock();
}

juce::StringArray splitPayload (const juce::MemoryBlock& payload)
{
    const auto text = text::fromUtf8 (payload.getData(), payload.getSize());
    juce::StringArray fields;
    int start = 0;
    for (;;)
    {
        const auto tab = text.indexOfChar (start, '\t');
        if (tab < 0)
        {
            fields.add (text.substring (start));
            return fields;
        }
        fields.add (text.substring (start, tab));
        start = tab + 1;
    }
}

size_t Decoder::consume (const juce::uint8* bytes, size_t size)
{
    if (expected == 0)
    {
        const auto take = juce::jmin (size, (size_t) headerSize - headerFill);
        std::memcpy (header + headerFill, bytes, take);
        headerFill += take;
        if (headerFill < (size_t) headerSize)
            return take;

        headerFill = 0;
        if (juce::ByteOrder::littleEndianInt (header) != magic)
        {
            status = Status::badMagic;
            return take;
        }
        const auto length = juce::ByteOrder::littleEndianInt (header + 4);
        if (length > maxPayloadBytes)
        {
            status = Status::payloadTooLarge;
            return take;
        }
        if (length == 0)
        {
            complete = true; // an empty payload: an empty line
            return take;
        }
        expected = length;
        return take;
    }

    const auto take = juce::jmin (size, expected - payload.getSize());
    payload.append (bytes, take);
    if (payload.getSize() == expected)
    {
        expected = 0;
        complete = true;
    }
    return take;
}
} // namespace brimza::linkframes
