// A small, defensive reader of ID3v2 tags: every offset is checked against
// the bytes actually read, so a truncated or garbage tag yields nothing.
#include "platform/Id3Tag.h"
#include "platform/Utf8Text.h"

namespace brimza::id3
{
namespace
{
constexpr juce::int64 minimumTagSize = 11;
constexpr juce::int64 maximumTagSize = 16 * 1024 * 1024;

juce::uint32 synchsafe (const std::uint8_t* p)
{
    return ((juce::uint32) (p[0] & 0x7f) << 21) | ((juce::uint32) (p[1] & 0x7f) << 14)
           | ((juce::uint32) (p[2] & 0x7f) << 7) | (juce::uint32) (p[3] & 0x7f);
}

juce::uint32 bigEndian32 (const std::uint8_t* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

juce::String decodeUtf16 (const std::uint8_t* data, size_t size, bool bigEndian)
{
    juce::Array<juce::juce_wchar> chars;
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        auto unit = bigEndian ? (juce::uint32) ((data[i] << 8) | data[i + 1])
                              : (juce::uint32) ((data[i + 1] << 8) | data[i]);
        if (unit == 0)
            break;

        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < size)
        {
            auto low = bigEndian ? (juce::uint32) ((data[i + 2] << 8) | data[i + 3])
                                 : (juce::uint32) ((data[i + 3] << 8) | data[i + 2]);
            if (low >= 0xdc00 && low < 0xe000)
            {
                chars.add ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00)));
                i += 2;
                continue;
            }
        }

        // Unpaired surrogates become the replacement character.
        chars.add (unit >= 0xd800 && unit < 0xe000 ? (juce::juce_wchar) 0xfffd : (juce::juce_wchar) unit);
    }

    chars.add (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (chars.getRawDataPointer())));
}
} // namespace

juce::int64 tagLengthFromHeader (const std::uint8_t* header, size_t available)
{
    if (available < 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return 0;

    const auto size = (juce::int64) synchsafe (header + 6);
    const bool hasFooter = (header[5] & 0x10) != 0 && header[3] >= 4;
    return 10 + size + (hasFooter ? 10 : 0);
}

bool readTag (juce::InputStream& in, Tag& tag)
{
    std::uint8_t header[10] {};
    if (in.read (header, 10) != 10)
        return false;

    if (header[0] != 'I' || header[1] != 'D' || header[2] != '3')
        return false;

    const auto size = (juce::int64) synchsafe (header + 6);
    if (size < minimumTagSize || size > maximumTagSize)
        return false;

    juce::MemoryBlock body ((size_t) size);
    if (in.read (body.getData(), (int) size) != (int) size)
        return false;

    tag.majorVersion = header[3];
    tag.body = std::move (body);
    return true;
}

bool readTag (const juce::File& file, Tag& tag)
{
    if (file.getSize() < 20)
        return false;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    return readTag (in, tag);
}

void forEachFrame (const Tag& tag, const std::function<bool (const Frame&)>& visit)
{
    const auto* body = static_cast<const std::uint8_t*> (tag.body.getData());
    const auto size = (juce::int64) tag.body.getSize();
    const bool shortFrames = tag.majorVersion < 3;
    const juce::int64 headerSize = shortFrames ? 6 : 10;
    const int idLength = shortFrames ? 3 : 4;

    juce::int64 pos = 0;
    while (pos + headerSize < size)
    {
        const auto* h = body + pos;
        if (h[0] == 0)
            return; // padding

        juce::int64 frameSize = 0;
        if (shortFrames)
            frameSize = ((juce::int64) h[3] << 16) | ((juce::int64) h[4] << 8) | (juce::int64) h[5];
        else if (tag.majorVersion >= 4)
            frameSize = (juce::int64) synchsafe (h + 4);
        else
            frameSize = (juce::int64) (juce::int32) bigEndian32 (h + 4);

        if (frameSize <= 0)
            return;

        const auto dataStart = pos + headerSize;
        if (frameSize > size - dataStart)
            return; // runs past the tag

        Frame frame;
        frame.id = text::fromUtf8 (h, (size_t) idLength);
        frame.data = body + dataStart;
        frame.size = (size_t) frameSize;
        if (! visit (frame))
            return;

        pos = dataStart + frameSize;
    }
}

size_t terminatedLength (int encoding, const std::uint8_t* data, size_t size)
{
    if (encoding == 1 || encoding == 2)
    {
        for (size_t i = 0; i + 1 < size; i += 2)
            if (data[i] == 0 && data[i + 1] == 0)
                return i + 2;
        return size + 1;
    }

    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0)
            return i + 1;
    return size + 1;
}

juce::String decodeText (int encoding, const std::uint8_t* data, size_t size)
{
    switch (encoding)
    {
        case 0:
        {
            size_t n = 0;
            while (n < size && data[n] != 0)
                ++n;
            juce::String result;
            for (size_t i = 0; i < n; ++i)
                result += (juce::juce_wchar) data[i]; // ISO-8859-1 maps directly onto the first 256 code points
            return result;
        }
        case 1:
            if (size >= 2 && data[0] == 0xfe && data[1] == 0xff)
                return decodeUtf16 (data + 2, size - 2, true);
            if (size >= 2 && data[0] == 0xff && data[1] == 0xfe)
                return decodeUtf16 (data + 2, size - 2, false);
            return decodeUtf16 (data, size, false);
        case 2:
            return decodeUtf16 (data, size, true);
        case 3:
        {
            return text::fromUtf8 (data, size);
        }
        default:
            return {};
    }
}

juce::String decodeTextFrame (const Frame& frame)
{
    if (frame.size < 2)
        return {};
    return decodeText (frame.data[0], frame.data + 1, frame.size - 1);
}

bool findPictureFrame (const Tag& tag, juce::MemoryBlock& pictureBytes)
{
    bool found = false;
    forEachFrame (tag, [&] (const Frame& frame) {
        if (frame.id != "APIC")
            return true;

        // Only the first picture frame is tried.
        const auto* d = frame.data;
        const size_t length = frame.size;
        if (length < 9)
            return false;

        const int encoding = d[0];
        size_t pos = 1;
        pos += terminatedLength (0, d + pos, length - pos); // MIME type, always Latin-1
        pos += 1;                                            // picture type
        if (pos >= length)
            return false;

        pos += terminatedLength (encoding, d + pos, length - pos); // description
        if (pos >= length)
            return false;

        pictureBytes.replaceAll (d + pos, length - pos);
        found = true;
        return false;
    });
    return found;
}

juce::String findTextFrame (const Tag& tag, const juce::String& id)
{
    juce::String text;
    forEachFrame (tag, [&] (const Frame& frame) {
        if (frame.id != id)
            return true;
        text = decodeTextFrame (frame);
        return false;
    });
    return text;
}
} // namespace brimza::id3
