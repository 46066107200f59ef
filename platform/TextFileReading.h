#pragma once

#include <juce_core/juce_core.h>

namespace brimza::textfile
{
// What reading one of the program's own text files gave.
enum class Outcome
{
    missing,   // nothing at that path
    read,      // `text` holds the whole file
    unreadable // something is there, but it is not text we can read (`problem` says why)
};

struct Reading
{
    Outcome outcome = Outcome::missing;
    juce::String text;
    juce::String problem;

    bool wasRead() const noexcept { return outcome == Outcome::read; }
    bool isUnreadable() const noexcept { return outcome == Outcome::unreadable; }
};

// Reads a whole text file, bounded: a file larger than `maxBytes` is refused
// from its size before anything is read (and again from what was read, should
// it grow meanwhile). A folder, device, pipe or socket in the file's place is
// unreadable, and so is text that is not well-formed UTF-8 or holds a zero
// byte. One UTF-8 byte-order mark at the start is dropped; UTF-16 with a
// byte-order mark is decoded. Every step is linear in the file's size.
Reading read (const juce::File& file, juce::int64 maxBytes);

// The same for text already in memory (what read() does after loading).
Reading decode (const void* data, size_t size);

// Splits text at "\r\n", "\n" or a lone "\r" in one pass. Returns false (and
// leaves `lines` incomplete) when a line is longer than `maxLineLength`
// characters. Text that ends with a line end gives no empty last line.
bool splitLines (const juce::String& text, int maxLineLength, juce::StringArray& lines);
} // namespace brimza::textfile
