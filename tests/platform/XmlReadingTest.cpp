// Saved XML (states, sets, the plug-in catalogue) is read with expat into the
// framework's element tree: what the framework writes reads back the same,
// and damage gives nothing instead of a hang or a read past the end.
#include "platform/XmlReading.h"
#include "support/GuardedBytes.h"
#include "support/JuceStringPrinting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using brimza::test::GuardedBytes;

namespace
{
std::unique_ptr<juce::XmlElement> parseGuarded (const std::string& text)
{
    const GuardedBytes bytes (text);
    return brimza::xml::parse (bytes.data(), bytes.size());
}

std::string nested (int depth)
{
    std::string s;
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}
} // namespace

TEST (XmlReading, WhatTheFrameworkWritesReadsBackTheSame)
{
    juce::ValueTree tree ("STATE");
    tree.setProperty ("deckSong", juce::String (juce::CharPointer_UTF8 ("/m\xc3\xbcsic/a & b <\"c\">.wav")), nullptr)
        .setProperty ("lines", "one\ntwo\tthree\r", nullptr)
        .setProperty ("cue0", 1.25, nullptr);
    juce::ValueTree child ("SONG_CUES");
    child.setProperty ("path", juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5")), nullptr);
    tree.appendChild (child, nullptr);
    auto xml = tree.createXml();
    xml->addTextElement ("some text");

    for (const auto& text : { xml->toString(), xml->toString (juce::XmlElement::TextFormat().singleLine()) })
    {
        const auto read = parseGuarded (text.toStdString());
        ASSERT_NE (read, nullptr);
        EXPECT_TRUE (read->isEquivalentTo (xml.get(), false)) << read->toString();
    }

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    const GuardedBytes guarded (blob.getData(), blob.getSize());
    const auto fromBlob = brimza::xml::fromBinary (guarded.data(), guarded.size());
    ASSERT_NE (fromBlob, nullptr);
    EXPECT_TRUE (fromBlob->isEquivalentTo (xml.get(), false));

    // A length beyond the block is cut to the block, as the framework does.
    blob.removeSection (blob.getSize() - 1, 1); // the writer's zero byte
    static_cast<juce::uint32*> (blob.getData())[1] = 0x7fffffff;
    EXPECT_NE (brimza::xml::fromBinary (blob.getData(), blob.getSize()), nullptr);
}

TEST (XmlReading, ControlCharactersTheFrameworkEscapesCostOnlyThemselves)
{
    // The framework writes "&#1;", which XML 1.0 forbids.
    juce::XmlElement element ("STATE");
    element.setAttribute ("name", juce::String ("a") + juce::String::charToString (1) + "b");
    element.setAttribute ("other", "kept");
    const auto read = parseGuarded (element.toString().toStdString());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("name"), "a" + juce::String::charToString (0xfffd) + "b");
    EXPECT_EQ (read->getStringAttribute ("other"), "kept");
}

TEST (XmlReading, DamageGivesNothing)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "the framework's parser never returned", "<K><??>t" },
        { "cut inside an attribute", "<STATE><CUE_LIBRARY><SONG_CUES path=\"/a" },
        { "cut inside a reference", "<STATE a=\"&#x4" },
        { "malformed UTF-8", "<STATE deckSong=\"/tmp/\xff//a.wav\"/>" },
        { "overlong UTF-8", "<STATE deckSong=\"\xc0\xaf\"/>" },
        { "two roots", "<a/><b/>" },
        { "unclosed", std::string (3000, '<') },
        { "nested deeper than the limit", nested (brimza::xml::maxDepth + 1) },
        { "entity expanding without end", "<!DOCTYPE a [<!ENTITY x \"&x;\">]><a>&x;</a>" },
        { "empty", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (parseGuarded (c.text), nullptr);
    }
    EXPECT_NE (parseGuarded (nested (brimza::xml::maxDepth)), nullptr);

    const auto missing = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-catalogue.xml");
    EXPECT_EQ (brimza::xml::parseFile (missing), nullptr);
    EXPECT_EQ (brimza::xml::parseFile (juce::File ("/dev/zero")), nullptr);
}
