// Readers of bytes from outside (a link peer, tags inside audio files) read
// only the bytes they were given, whatever those bytes claim. Each input ends
// right before an unreadable page, so a read one byte too far crashes the
// test in any build.
#include "control/LinkFrames.h"
#include "platform/FileTags.h"
#include "platform/Id3Tag.h"
#include "platform/Utf8Text.h"
#include "support/GuardedBytes.h"
#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

using brimza::test::GuardedBytes;

namespace
{
const juce::String replacement = juce::String::charToString (0xfffd);

std::string bigEndian32 (juce::uint32 v)
{
    return { (char) (v >> 24), (char) (v >> 16), (char) (v >> 8), (char) v };
}
} // namespace

TEST (UntrustedBytes, Utf8IsCheckedAndDecodedWithinItsBytes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool wellFormed;
        juce::String decoded;
    };
    const auto r = replacement;
    const Case cases[] = {
        { "plain text", "BPM 120", true, "BPM 120" },
        { "two, three and four byte forms", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5", true, juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5")) },
        { "lead byte of four at the end", "ab\xf0", false, "ab" + r },
        { "lead byte of four, then too few", "ER\xf6\xce\x09", false, "ER" + r + r + "\t" },
        { "lead of three cut short", "a\xe2\x82", false, "a" + r + r },
        { "stray continuation", "\x80z", false, r + "z" },
        { "overlong slash", "\xc0\xaf", false, r + r },
        { "overlong zero", "x\xc0\x80y", false, "x" + r + r + "y" },
        { "surrogate", "\xed\xa0\x80", false, r + r + r },
        { "above U+10FFFF", "\xf4\x90\x80\x80", false, r + r + r + r },
        { "zero byte ends the text", std::string ("ab\0cd", 5), false, "ab" },
        { "nothing", "", true, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const GuardedBytes bytes (c.bytes);
        EXPECT_EQ (brimza::text::isWellFormedUtf8 (bytes.data(), bytes.size()), c.wellFormed);
        const auto decoded = brimza::text::fromUtf8 (bytes.data(), bytes.size());
        EXPECT_EQ (decoded, c.decoded);
        EXPECT_TRUE (brimza::text::isWellFormed (decoded));
    }

    // A string the framework made from unchecked bytes is caught.
    EXPECT_FALSE (brimza::text::isWellFormed (juce::String (juce::CharPointer_UTF8 ("/music/\xff//song.wav"))));
    EXPECT_TRUE (brimza::text::isWellFormed ("/music//song.wav"));
}

// The smallest frame that made the link read past the payload: its text was
// decoded by a routine that trusts the 4-byte lead 0xf6 and stepped over the
// tab and beyond.
TEST (UntrustedBytes, ALinkPayloadWithABrokenSequenceSplitsWithinItsBytes)
{
    const unsigned char frame[] = { 'K', 'L', 'P', 'B', 5, 0, 0, 0, 0x45, 0x52, 0xf6, 0xce, 0x09 };
    brimza::linkframes::Decoder decoder;
    juce::StringArray fields;
    int payloads = 0;
    EXPECT_EQ (decoder.feed (frame, sizeof (frame), [&] (const juce::MemoryBlock& payload) {
                   ++payloads;
                   fields = brimza::linkframes::splitPayload (payload);
               }),
               brimza::linkframes::Decoder::Status::ok);
    ASSERT_EQ (payloads, 1);
    ASSERT_EQ (fields.size(), 2);
    EXPECT_EQ (fields[0], "ER" + replacement + replacement);
    EXPECT_EQ (fields[1], "");

    // An empty payload has no storage at all (found by the fuzzer: the
    // decoder passed a null pointer on).
    EXPECT_EQ (brimza::linkframes::splitPayload (juce::MemoryBlock()), juce::StringArray (""));
    EXPECT_EQ (brimza::text::fromUtf8 (nullptr, 0), "");
}

TEST (UntrustedBytes, TagTextAndPictureBlocksStayInsideTheirBytes)
{
    // FLAC picture blocks whose fields run to the block's very end.
    struct Picture
    {
        const char* what;
        std::string block;
    };
    const Picture pictures[] = {
        { "MIME type runs to the end", bigEndian32 (3) + bigEndian32 (9) + "image/png" },
        { "MIME type of one byte at the end", bigEndian32 (3) + bigEndian32 (1) + "i" },
        { "description runs to the end", bigEndian32 (3) + bigEndian32 (9) + "image/png" + bigEndian32 (5) + "Front" },
        { "length beyond the end", bigEndian32 (3) + bigEndian32 (0xffffffffu) + "image" },
    };
    for (const auto& c : pictures)
    {
        SCOPED_TRACE (c.what);
        const GuardedBytes bytes (c.block);
        juce::MemoryBlock image;
        int type = -1;
        EXPECT_FALSE (brimza::filetags::parsePictureBlock (bytes.data(), bytes.size(), image, type));
        EXPECT_EQ (image.getSize(), 0u);
    }

    // Vorbis comments whose key or value ends the block, one in a broken sequence.
    const auto entry = std::string ("BPM=12\xf0");
    const auto comments = std::string (4, '\0') + std::string ("\x01\0\0\0", 4)
                        + std::string ({ (char) entry.size(), 0, 0, 0 }) + entry;
    const GuardedBytes commentBytes (comments);
    brimza::filetags::EmbeddedTags tags;
    brimza::filetags::parseVorbisComments (commentBytes.data(), commentBytes.size(), tags, true);
    EXPECT_EQ (tags.comments["BPM"], "12" + replacement);

    // ID3 text in UTF-8 whose last byte leads a sequence of four.
    const GuardedBytes id3Text (std::string ("128\xf0"));
    EXPECT_EQ (brimza::id3::decodeText (3, id3Text.data(), id3Text.size()), "128" + replacement);
}
