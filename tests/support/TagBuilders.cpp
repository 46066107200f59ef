#include "support/TagBuilders.h"

namespace brimza::test
{
namespace
{
void appendSynchsafe (juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeByte ((char) ((value >> 21) & 0x7f));
    out.writeByte ((char) ((value >> 14) & 0x7f));
    out.writeByte ((char) ((value >> 7) & 0x7f));
    out.writeByte ((char) (value & 0x7f));
}

void appendUtf16 (juce::MemoryOutputStream& out, const juce::String& text, bool bigEndian)
{
    const auto utf16 = text.toUTF16();
    for (auto* unit = reinterpret_cast<const juce::uint16*> (utf16.getAddress()); *unit != 0; ++unit)
    {
        if (bigEndian)
            out.writeShortBigEndian ((short) *unit);
        else
            out.writeShort ((short) *unit);
    }
}
} // namespace

juce::MemoryBlock id3Tag (int majorVersion, const std::vector<Id3Frame>& frames, int padding)
{
    juce::MemoryOutputStream body;
    for (const auto& frame : frames)
    {
        body.write (frame.id.toRawUTF8(), (size_t) frame.id.length());
        const auto size = (juce::uint32) frame.payload.getSize();
        if (majorVersion == 2)
        {
            body.writeByte ((char) ((size >> 16) & 0xff));
            body.writeByte ((char) ((size >> 8) & 0xff));
            body.writeByte ((char) (size & 0xff));
        }
        else
        {
            if (majorVersion >= 4)
                appendSynchsafe (body, size);
            else
                body.writeIntBigEndian ((int) size);
            body.writeShort (0); // flags
        }
        body.write (frame.payload.getData(), frame.payload.getSize());
    }
    for (int i = 0; i < padding; ++i)
        body.writeByte (0);

    juce::MemoryOutputStream tag;
    tag.write ("ID3", 3);
    tag.writeByte ((char) majorVersion);
    tag.writeByte (0); // revision
    tag.writeByte (0); // flags
    appendSynchsafe (tag, (juce::uint32) body.getDataSize());
    tag.write (body.getData(), body.getDataSize());
    return tag.getMemoryBlock();
}

juce::MemoryBlock id3Text (int encoding, const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) encoding);
    switch (encoding)
    {
        case 0:
            for (auto c : text)
                out.writeByte ((char) (juce::uint8) c);
            break;
        case 1:
            out.writeByte ((char) 0xff);
            out.writeByte ((char) 0xfe);
            appendUtf16 (out, text, false);
            break;
        case 2:
            appendUtf16 (out, text, true);
            break;
        default:
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            break;
    }
    return out.getMemoryBlock();
}

bool writeWithPrefix (const juce::File& target, const juce::MemoryBlock& prefix, const juce::File& source)
{
    juce::MemoryBlock content;
    if (source != juce::File() && ! source.loadFileAsData (content))
        return false;
    juce::MemoryBlock whole (prefix);
    whole.append (content.getData(), content.getSize());
    return target.replaceWithData (whole.getData(), whole.getSize());
}
} // namespace brimza::test
