#pragma once

#include <juce_core/juce_core.h>

namespace brimza::json
{
// The framework's JSON parser recurses once per level of nesting with no
// limit, so deep enough input overflows the stack. Our files nest a few levels;
// anything deeper than this is refused before the parser sees it.
constexpr int maxNesting = 64;

// True when no array or object in `text` lies deeper than `limit` levels.
// Brackets inside strings (in double or single quotes, with backslash escapes,
// as the framework's parser reads them) do not count. One linear pass.
bool nestingWithin (const juce::String& text, int limit = maxNesting);

// juce::JSON::parse, refused with a message when the nesting is too deep.
juce::Result parse (const juce::String& text, juce::var& result, int limit = maxNesting);

// The framework's single-line JSON form ("{"a": [1, 2.5]}"), except that every
// number comes back exactly when read: the framework's writer keeps at most
// sixteen significant digits, which changes some doubles. Other values are
// written as the framework writes them.
juce::String toString (const juce::var& value);

// The shortest of the framework's text for `value` that reads back as the
// same double, bit for bit (sign of zero included): the framework's own form
// when that is exact, else seventeen significant digits. Not for infinities
// or NaN (the framework writes those as null). The one range no text can
// bring back is below 1e-308 in size: the framework's reader makes every
// exponent under -308 zero.
juce::String exactNumber (double value);
} // namespace brimza::json
