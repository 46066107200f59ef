#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace brimza::numbers
{
// The framework writes a double property of a tree into XML with at most
// sixteen significant digits, which changes some values (a cue time of
// 1e18 + 256 comes back as 1e18). Replaces every finite double property of
// `tree` and its children by the text that reads back as exactly that double
// (the framework's own text wherever that is exact already). Readers see no
// difference: XML gives every property back as text, read as a number.
void writeDoublesExactly (juce::ValueTree& tree);
} // namespace brimza::numbers
