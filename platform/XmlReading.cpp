#include "platform/XmlReading.h"
#include "platform/StoredPaths.h"

#include <expat.h>

#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace brimza::xml
{
namespace
{
class TreeBuilder
{
public:
    explicit TreeBuilder (XML_Parser p) : parser (p) {}

    std::unique_ptr<juce::XmlElement> root;
    bool failed = false;

    static void XMLCALL start (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (user)->startElement (name, attributes);
    }

    static void XMLCALL end (void* user, const XML_Char*) { static_cast<TreeBuilder*> (user)->endElement(); }

    static void XMLCALL characters (void* user, const XML_Char* text, int length)
    {
        static_cast<TreeBuilder*> (user)->pendingText.append (text, (size_t) length);
    }

private:
    void startElement (const XML_Char* name, const XML_Char** attributes)
    {
        if ((int) open.size() >= maxDepth)
        {
            fail();
            return;
        }
        flushText();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (auto** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), juce::String::fromUTF8 (a[1]));

        auto* raw = element.get();
        if (open.empty())
            root = std::move (element);
        else
            open.back()->addChildElement (element.release());
        open.push_back (raw);
    }

    void endElement()
    {
        flushText();
        if (! open.empty())
            open.pop_back();
    }

    void flushText()
    {
        if (pendingText.empty())
            return;
        const auto text = juce::String::fromUTF8 (pendingText.data(), (int) pendingText.size());
        pendingText.clear();
        if (! open.empty() && text.containsNonWhitespaceChars())
            open.back()->addTextElement (text);
    }

    void fail()
    {
        failed = true;
        XML_StopParser (parser, XML_FALSE);
    }

    XML_Parser parser;
    std::vector<juce::XmlElement*> open;
    std::string pendingText;
};

// The framework writes control characters (other than tab and line ends) as
// character references such as "&#1;", which XML 1.0 does not allow and
// expat refuses. Such a reference becomes U+FFFD, so that one odd character
// in a name does not cost the whole document.
std::string withoutForbiddenReferences (const char* text, size_t size)
{
    std::string result;
    result.reserve (size);
    size_t pos = 0;
    while (pos < size)
    {
        if (text[pos] == '&' && pos + 2 < size && text[pos + 1] == '#')
        {
            const bool hex = text[pos + 2] == 'x';
            auto end = pos + (hex ? 3 : 2);
            unsigned long value = 0;
            while (end < size && end - pos < 12 && std::isxdigit ((unsigned char) text[end])
                   && (hex || std::isdigit ((unsigned char) text[end])))
                value = value * (hex ? 16 : 10) + (unsigned long) juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[end++]);
            if (end < size && text[end] == ';' && end > pos + (hex ? 3u : 2u) && value < 0x20 && value != 9 && value != 10 && value != 13)
            {
                result += "&#xFFFD;";
                pos = end + 1;
                continue;
            }
        }
        result += text[pos++];
    }
    return result;
}

// One parse; nullptr on any error, with expat's error code in `error`.
std::unique_ptr<juce::XmlElement> parseOnce (const char* text, size_t size, XML_Error& error)
{
    error = XML_ERROR_NONE;
    auto* parser = XML_ParserCreate (nullptr);
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser);
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, TreeBuilder::start, TreeBuilder::end);
    XML_SetCharacterDataHandler (parser, TreeBuilder::characters);

    const auto status = XML_Parse (parser, text, (int) size, XML_TRUE);
    if (status != XML_STATUS_OK)
        error = XML_GetErrorCode (parser);
    XML_ParserFree (parser);

    if (status != XML_STATUS_OK || builder.failed)
        return nullptr;
    return std::move (builder.root);
}
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max() / 8)
        return nullptr;

    const auto* text = static_cast<const char*> (data);
    XML_Error error;
    if (auto element = parseOnce (text, size, error))
        return element;
    if (error != XML_ERROR_BAD_CHAR_REF)
        return nullptr;

    const auto mended = withoutForbiddenReferences (text, size);
    return parseOnce (mended.data(), mended.size(), error);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes)
{
    if (! paths::isRegularFile (file) || file.getSize() > maxBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxBytes)
        return nullptr;
    return parse (bytes.getData(), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> fromBinary (const void* data, size_t size)
{
    // The framework's layout: 0x21324356 then the text's length in bytes,
    // both 32-bit little-endian, then the text. A length beyond the block is
    // cut to the block, as the framework's reader does.
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = juce::jmin ((size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4), size - 8);
    // The text ends at a zero byte too (the writer adds one after it).
    if (const auto* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);
    return parse (text, length);
}
} // namespace brimza::xml
