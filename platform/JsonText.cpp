#include "platform/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brimza::json
{
namespace
{
bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }

// How the framework's JSON reader turns a number with a point or an exponent
// back into a double: the sign is read on its own, the rest as a double.
double readBack (const juce::String& text)
{
    auto t = text.getCharPointer();
    const bool negative = *t == '-';
    if (negative)
        ++t;
    const auto magnitude = juce::CharacterFunctions::readDoubleValue (t);
    return negative ? -magnitude : magnitude;
}

void write (juce::MemoryOutputStream& out, const juce::var& v)
{
    if (v.isDouble())
    {
        const auto d = (double) v;
        out << (std::isfinite (d) ? exactNumber (d) : juce::String ("null"));
    }
    else if (const auto* array = v.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            write (out, array->getReference (i));
        }
        out << ']';
    }
    else if (auto* object = v.getDynamicObject())
    {
        out << '{';
        const auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out << ", ";
            out << '"' << juce::JSON::escapeString (properties.getName (i).toString()) << "\": ";
            write (out, properties.getValueAt (i));
        }
        out << '}';
    }
    else
    {
        out << juce::JSON::toString (v, true);
    }
}
} // namespace

bool nestingWithin (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                ++p;
            }
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

juce::Result parse (const juce::String& text, juce::var& result, int limit)
{
    result = juce::var();
    if (! nestingWithin (text, limit))
        return juce::Result::fail ("arrays or objects nested deeper than " + juce::String (limit) + " levels");
    return juce::JSON::parse (text, result);
}

juce::String toString (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (out, value);
    return out.toUTF8();
}

juce::String exactNumber (double value)
{
    const auto framework = juce::JSON::toString (juce::var (value), true);
    if (sameBits (readBack (framework), value))
        return framework;

    // Seventeen significant digits always identify a double; std::to_chars
    // writes them the same in every locale.
    char buffer[40];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 17).ptr;
    juce::String text (buffer, (size_t) (end - buffer));
    // A point keeps it a double for the reader (and within its integer range).
    if (! text.containsAnyOf (".eE"))
        text << ".0";
    return text;
}
} // namespace brimza::json
