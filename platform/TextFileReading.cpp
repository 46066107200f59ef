#include "platform/TextFileReading.h"
#include "platform/Utf8Text.h"

#include <sys/stat.h>

#include <limits>
#include <string>

namespace brimza::textfile
{
namespace
{
Reading unreadable (const juce::String& problem)
{
    Reading r;
    r.outcome = Outcome::unreadable;
    r.problem = problem;
    return r;
}

// UTF-16 with its byte-order mark, to UTF-8. The framework's conversion passes
// lone surrogates through into the string, which its other routines then
// misread, so it is done here and such text is refused.
Reading fromUtf16 (const juce::uint8* bytes, size_t size)
{
    const bool bigEndian = bytes[0] == 0xfe;
    if (size % 2 != 0)
        return unreadable ("is UTF-16 text cut in the middle of a character");

    auto unitAt = [&] (size_t i) -> juce::uint32 {
        const auto* p = bytes + 2 + 2 * i;
        return bigEndian ? (juce::uint32) ((p[0] << 8) | p[1]) : (juce::uint32) ((p[1] << 8) | p[0]);
    };

    const auto units = (size - 2) / 2;
    std::string utf8;
    utf8.reserve (units * 3);
    for (size_t i = 0; i < units; ++i)
    {
        auto c = unitAt (i);
        if (c == 0)
            return unreadable ("holds a zero character");
        if (c >= 0xdc00 && c <= 0xdfff)
            return unreadable ("is not well-formed UTF-16 text");
        if (c >= 0xd800 && c <= 0xdbff)
        {
            const auto low = i + 1 < units ? unitAt (i + 1) : 0u;
            if (low < 0xdc00 || low > 0xdfff)
                return unreadable ("is not well-formed UTF-16 text");
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++i;
        }

        char encoded[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
        juce::CharPointer_UTF8 out (encoded);
        out.write ((juce::juce_wchar) c);
        utf8.append (encoded, n);
    }

    Reading r;
    r.outcome = Outcome::read;
    r.text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    return r;
}
} // namespace

Reading decode (const void* data, size_t size)
{
    Reading r;
    r.outcome = Outcome::read;
    if (data == nullptr || size == 0)
        return r;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return fromUtf16 (bytes, size);

    // Only one mark is dropped: a text that itself begins with U+FEFF is
    // written with a mark in front of it and so keeps its first character.
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        size -= 3;
    }
    if (size > (size_t) std::numeric_limits<int>::max())
        return unreadable ("is too large");
    if (! text::isWellFormedUtf8 (bytes, size))
        return unreadable ("is not UTF-8 text");

    r.text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);
    return r;
}

Reading read (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0)
        return file.exists() ? unreadable ("cannot be read") : Reading {};

    if (! S_ISREG (info.st_mode))
        return unreadable (S_ISDIR (info.st_mode) ? "is a folder, not a file" : "is not a regular file");
    if ((juce::int64) info.st_size > maxBytes)
        return unreadable ("is larger than " + juce::String (maxBytes) + " bytes");

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return unreadable ("cannot be opened: " + in.getStatus().getErrorMessage());

    // Read in chunks up to one byte past the bound, so that a file that grew
    // since its size was taken is still caught.
    juce::MemoryOutputStream bytes ((size_t) info.st_size + 1);
    juce::HeapBlock<char> chunk (1 << 16);
    for (;;)
    {
        const auto n = in.read (chunk.get(), 1 << 16);
        if (n <= 0)
            break;
        bytes.write (chunk.get(), (size_t) n);
        if ((juce::int64) bytes.getDataSize() > maxBytes)
            return unreadable ("is larger than " + juce::String (maxBytes) + " bytes");
    }
    if (! in.isExhausted())
        return unreadable ("could not be read to its end");

    return decode (bytes.getData(), bytes.getDataSize());
}

bool splitLines (const juce::String& text, int maxLineLength, juce::StringArray& lines)
{
    auto p = text.getCharPointer();
    auto lineStart = p;
    int length = 0;
    for (;;)
    {
        const auto here = p;
        const auto c = p.getAndAdvance();
        if (c == 0 || c == '\r' || c == '\n')
        {
            if (c != 0 || length > 0)
                lines.add (juce::String (lineStart, here));
            if (c == 0)
                return true;
            if (c == '\r' && *p == '\n')
                ++p;
            lineStart = p;
            length = 0;
            continue;
        }
        if (++length > maxLineLength)
            return false;
    }
}
} // namespace brimza::textfile
