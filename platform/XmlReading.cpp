#include "platform/XmlReading.h"
#include "platform/StoredPaths.h"

#include <expat.h>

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
} // namespace

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return nullptr;

    auto* parser = XML_ParserCreate (nullptr);
    if (parser == nullptr)
        return nullptr;

    TreeBuilder builder (parser);
    XML_SetUserData (parser, &builder);
    XML_SetElementHandler (parser, TreeBuilder::start, TreeBuilder::end);
    XML_SetCharacterDataHandler (parser, TreeBuilder::characters);

    const auto status = XML_Parse (parser, static_cast<const char*> (data), (int) size, XML_TRUE);
    XML_ParserFree (parser);

    if (status != XML_STATUS_OK || builder.failed)
        return nullptr;
    return std::move (builder.root);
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
