#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

// Readable juce strings and string lists in test failure messages.
namespace juce
{
inline void PrintTo (const String& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

inline void PrintTo (const File& f, std::ostream* os) { *os << '"' << f.getFullPathName().toStdString() << '"'; }

inline void PrintTo (const StringArray& list, std::ostream* os)
{
    *os << '{';
    for (int i = 0; i < list.size(); ++i)
        *os << (i > 0 ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
} // namespace juce
