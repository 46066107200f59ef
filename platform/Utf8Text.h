#pragma once

#include <juce_core/juce_core.h>

namespace brimza::text
{
// The length of the well-formed UTF-8 sequence at `bytes` (1 to 4), or 0 when
// the bytes there are not one: a stray continuation byte, a sequence cut short
// by `available`, an overlong form, a surrogate or a value above U+10FFFF.
int wellFormedSequenceLength (const juce::uint8* bytes, size_t available) noexcept;

// True when all `size` bytes are well-formed UTF-8 with no zero byte.
bool isWellFormedUtf8 (const void* data, size_t size) noexcept;

// True when the text a string holds is well-formed UTF-8. The framework makes
// strings from unchecked bytes in places (file text, XML), and several of its
// string routines step past the end of a malformed sequence or never finish
// on one, so text from outside is checked before such routines see it.
bool isWellFormed (const juce::String& text) noexcept;

// Text from bytes that should be UTF-8, reading nothing outside
// [data, data + size). It ends at the first zero byte; each byte that does not
// belong to a well-formed sequence becomes U+FFFD. The framework's own
// conversion trusts the lead byte of a sequence and can read past the end.
juce::String fromUtf8 (const void* data, size_t size);
} // namespace brimza::text
