#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace brimza::xml
{
// Reads an XML document with expat into the framework's XmlElement tree, or
// returns nullptr when it is not a well-formed document. The framework's own
// parser loops forever on some damaged input ("<K><??>t") and reads past the
// end of other input, so nothing read from outside goes through it. Text that
// is only white space is dropped, as the framework's parser does by default.
// Elements nested deeper than `maxDepth` make the document unreadable: the
// tree's owners free and convert it recursively.
constexpr int maxDepth = 256;
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size);

// A whole file read through parse(); nullptr when it cannot be read, is not a
// regular file, is larger than `maxBytes` or is not a well-formed document.
std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes = 64 * 1024 * 1024);

// The document inside a block written by juce::AudioProcessor::copyXmlToBinary
// (a magic number, the text's length, the text), read through parse().
std::unique_ptr<juce::XmlElement> fromBinary (const void* data, size_t size);
} // namespace brimza::xml
