// The bounded readers every text file of ours goes through at start and on
// import, and the exact JSON writer.
#include "platform/JsonText.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"
#include "support/JuceStringPrinting.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace brimza;

namespace
{
juce::File scratch (const juce::String& name)
{
    auto folder = test::homeFolder().getChildFile ("text-reading");
    folder.createDirectory();
    return folder.getChildFile (name);
}

juce::File withBytes (const juce::String& name, const std::string& bytes)
{
    auto f = scratch (name);
    // The framework deletes a file that it is asked to fill with nothing.
    f.deleteFile();
    if (bytes.empty())
        f.create();
    else
        f.replaceWithData (bytes.data(), bytes.size());
    return f;
}

std::string deepArray (int levels) { return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']'); }

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (TextFileReading, WhatAFileInTheWayGives)
{
    using textfile::Outcome;
    struct Case
    {
        const char* what;
        std::string bytes;
        Outcome outcome;
        juce::String text;
    };
    const Case cases[] = {
        { "plain", "abc\r\n", Outcome::read, "abc\r\n" },
        { "empty", "", Outcome::read, "" },
        { "one mark dropped, a second kept", "\xef\xbb\xbf\xef\xbb\xbfx", Outcome::read, juce::String::charToString (0xfeff) + "x" },
        { "UTF-16 little-endian with a pair", std::string ("\xff\xfe" "A\0<\xd8\x00\xdf", 8), Outcome::read,
          "A" + juce::String::charToString (0x1f300) },
        { "UTF-16 big-endian", std::string ("\xfe\xff\0h\0i", 6), Outcome::read, "hi" },
        { "UTF-16 lone surrogate", std::string ("\xff\xfe\x00\xdc", 4), Outcome::unreadable, {} },
        { "UTF-16 odd length", std::string ("\xff\xfe" "A", 3), Outcome::unreadable, {} },
        { "invalid UTF-8", "ok \xc3\x28 bad", Outcome::unreadable, {} },
        { "cut UTF-8 sequence", "\xe2\x82", Outcome::unreadable, {} },
        { "zero byte", std::string ("a\0b", 3), Outcome::unreadable, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = textfile::read (withBytes ("case.txt", c.bytes), 1024);
        EXPECT_EQ (r.outcome, c.outcome) << r.problem;
        EXPECT_EQ (r.text, c.text);
        EXPECT_EQ (r.problem.isEmpty(), c.outcome == Outcome::read);
    }
}

TEST (TextFileReading, BoundsAndThingsThatAreNoFile)
{
    const auto missing = scratch ("missing.txt");
    EXPECT_EQ (textfile::read (missing, 10).outcome, textfile::Outcome::missing);

    const auto folder = scratch ("folder.txt");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (textfile::read (folder, 10).isUnreadable());

    // A device never ends: it is refused without reading a byte.
    EXPECT_TRUE (textfile::read (juce::File ("/dev/zero"), 10).isUnreadable());

    const auto tenBytes = withBytes ("ten.txt", "0123456789");
    EXPECT_TRUE (textfile::read (tenBytes, 10).wasRead());
    EXPECT_TRUE (textfile::read (tenBytes, 9).isUnreadable());
}

TEST (TextFileReading, LinesSplitAtEveryLineEndAndLongLinesAreRefused)
{
    struct Case
    {
        const char* text;
        juce::StringArray lines;
    };
    const Case cases[] = {
        { "a\r\nb\nc\rd", { "a", "b", "c", "d" } },
        { "a\n\nb\n", { "a", "", "b" } },
        { "\r\n", { "" } },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::StringArray lines;
        EXPECT_TRUE (textfile::splitLines (c.text, 10, lines));
        EXPECT_EQ (lines, c.lines);
    }

    // A megabyte on one line: read in one pass when allowed, refused when
    // longer than the bound.
    const juce::String longLine = juce::String::repeatedString ("m", 1 << 20);
    juce::StringArray lines;
    EXPECT_TRUE (textfile::splitLines (longLine + "\nx", 1 << 20, lines));
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0].length(), 1 << 20);
    lines.clear();
    EXPECT_FALSE (textfile::splitLines ("short\n" + longLine, 4096, lines));
}

TEST (JsonText, NestingIsCountedOutsideStringsOnly)
{
    struct Case
    {
        const char* text;
        int limit;
        bool within;
    };
    const Case cases[] = {
        { "[[1]]", 2, true },
        { "[[[1]]]", 2, false },
        { "{\"a\": {\"b\": []}}", 3, true },
        { "{\"a\": {\"b\": []}}", 2, false },
        { "[\"[[[[[[\"]", 1, true },
        { "['{{{{', \"'[[[[\"]", 1, true },
        { "[\"\\\"[[[[\"]", 1, true },     // an escaped quote does not end the string
        { "[\"\\\\\", [[[1]]]]", 3, false }, // an escaped backslash does not escape the quote
        { "]]]][[", 2, true },               // stray closers do not make room
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (json::nestingWithin (c.text, c.limit), c.within);
    }
}

TEST (JsonText, DeepNestingIsRefusedWithoutReachingTheParser)
{
    // 100,000 levels overflow the stack in the framework's parser.
    for (const auto& text : { std::string (100000, '['), deepArray (100000), "{\"a\": " + std::string (100000, '{') })
    {
        juce::var result (42);
        const auto outcome = json::parse (juce::String (text), result);
        EXPECT_TRUE (outcome.failed());
        EXPECT_TRUE (outcome.getErrorMessage().contains ("nested"));
        EXPECT_TRUE (result.isVoid());
    }

    juce::var result;
    EXPECT_TRUE (json::parse (deepArray (json::maxNesting), result).wasOk());
    EXPECT_TRUE (result.isArray());
    EXPECT_TRUE (json::parse (deepArray (json::maxNesting + 1), result).failed());
}

TEST (JsonText, EveryDoubleReadsBackExactlyThroughTheFrameworkReader)
{
    const double values[] = {
        0.0, -0.0, 1.0, -1.0, 0.1, 0.125, 2.5, 12.345678901234567, 1.0000000000000002, 123456.78901234567,
        1e18 + 256.0, 1.2345678901234567e19, 9007199254740993.0, std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        (double) 0.1f, 1e-5, 3e-7, 299792458.0, 1e22, -1e300,
    };
    juce::Array<juce::var> list;
    for (auto v : values)
        list.add (v);
    const auto text = json::toString (juce::var (list));

    // Read back by the framework's own parser: files stay readable by
    // earlier versions of the program.
    const auto back = juce::JSON::parse (text);
    ASSERT_TRUE (back.isArray()) << text;
    ASSERT_EQ (back.size(), (int) std::size (values));
    for (int i = 0; i < back.size(); ++i)
    {
        SCOPED_TRACE (json::exactNumber (values[i]));
        EXPECT_TRUE (sameBits ((double) back[i], values[i])) << (double) back[i];
    }

    // The framework's reader gives zero for any exponent below -308: the
    // smallest subnormal doubles cannot come back through it.
    EXPECT_EQ ((double) juce::JSON::parse (json::toString (juce::var (juce::Array<juce::var> { 4.9e-324 })))[0], 0.0);

    // Infinities and NaN have no JSON form: null, as the framework writes them.
    EXPECT_EQ (json::toString (juce::var (juce::Array<juce::var> { std::nan (""), HUGE_VAL })), "[null, null]");
}

TEST (JsonText, LayoutIsTheFrameworksSingleLineForm)
{
    auto inner = std::make_unique<juce::DynamicObject>();
    inner->setProperty ("n", 3);
    inner->setProperty ("big", (juce::int64) 1 << 40);
    inner->setProperty ("t", true);
    inner->setProperty ("s", juce::String::fromUTF8 ("quote \" tab \t \xc3\xa9 \xf0\x9f\x8e\xb5"));
    inner->setProperty ("empty", juce::Array<juce::var>());
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("cues", juce::Array<juce::var> { 1.0, 2.5, -1.0, 0.125 });
    root->setProperty ("inner", juce::var (inner.release()));
    root->setProperty ("nothing", juce::var());
    const juce::var value (root.release());

    // Where the framework's numbers are exact, the text is the same byte for byte.
    EXPECT_EQ (json::toString (value), juce::JSON::toString (value, true));
}

TEST (SafeFileText, TextBeginningWithAByteOrderMarkCharacterKeepsIt)
{
    const auto f = scratch ("mark.txt");
    const auto mark = juce::String::charToString (0xfeff);
    for (const auto& text : { mark + "Maker", mark, mark + mark + "x", juce::String ("plain") })
    {
        SCOPED_TRACE (text.length());
        ASSERT_TRUE (files::replaceWithText (f, text));
        EXPECT_EQ (textfile::read (f, 100).text, text);
        // The framework's own reading (earlier versions) gives it back too.
        EXPECT_EQ (f.loadFileAsString(), text);
    }
    // Text without that character is written without a mark.
    EXPECT_EQ (f.getSize(), 5);
}
