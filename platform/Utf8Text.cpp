#include "platform/Utf8Text.h"

#include <cstring>
#include <string>

namespace brimza::text
{
int wellFormedSequenceLength (const juce::uint8* bytes, size_t available) noexcept
{
    if (available == 0)
        return 0;

    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    // The second byte's range depends on the lead byte: that excludes the
    // overlong forms, the surrogates and values above U+10FFFF.
    int length = 0;
    juce::uint8 low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else
        return 0;

    if (available < (size_t) length)
        return 0;
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;
    return length;
}

bool isWellFormedUtf8 (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    size_t pos = 0;
    while (pos < size)
    {
        if (bytes[pos] == 0)
            return false;
        const auto length = wellFormedSequenceLength (bytes + pos, size - pos);
        if (length == 0)
            return false;
        pos += (size_t) length;
    }
    return true;
}

bool isWellFormed (const juce::String& text) noexcept
{
    const auto* raw = text.toRawUTF8();
    return isWellFormedUtf8 (raw, std::strlen (raw));
}

juce::String fromUtf8 (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {}; // an empty block may have no storage at all

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (const auto* zero = std::memchr (bytes, 0, size))
        size = (size_t) (static_cast<const juce::uint8*> (zero) - bytes);

    if (isWellFormedUtf8 (bytes, size))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), (int) size);

    std::string repaired;
    repaired.reserve (size + 16);
    size_t pos = 0;
    while (pos < size)
    {
        const auto length = wellFormedSequenceLength (bytes + pos, size - pos);
        if (length == 0)
        {
            repaired += "\xef\xbf\xbd";
            ++pos;
            continue;
        }
        repaired.append (reinterpret_cast<const char*> (bytes + pos), (size_t) length);
        pos += (size_t) length;
    }
    return juce::String::fromUTF8 (repaired.data(), (int) repaired.size());
}
} // namespace brimza::text
