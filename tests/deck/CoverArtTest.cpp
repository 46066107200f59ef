#include "deck/CoverArt.h"
#include "support/DeckFixture.h"
#include "support/TagBuilders.h"

#include <gtest/gtest.h>

using namespace brimza;

namespace
{
// A 24 x 16 PNG of noise (well over 127 bytes, so plain and synchsafe frame
// sizes differ) with a known corner pixel.
juce::MemoryBlock coverPng()
{
    juce::Image image (juce::Image::RGB, 24, 16, true);
    juce::Random random (11);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));
    image.setPixelAt (0, 0, juce::Colours::red);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock coverJpeg()
{
    juce::Image image (juce::Image::RGB, 24, 16, true);
    image.clear (image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (1.0f);
    jpeg.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
{
    return juce::MemoryBlock (block.getData(), std::min (count, block.getSize()));
}

// Keeps the size but overwrites the middle with noise.
juce::MemoryBlock scrambled (juce::MemoryBlock block)
{
    juce::Random random (9);
    for (size_t i = block.getSize() / 3; i < block.getSize() - 8; ++i)
        block[i] = (char) random.nextInt (256);
    return block;
}

bool isTheCover (const juce::Image& image)
{
    return image.isValid() && image.getWidth() == 24 && image.getHeight() == 16
           && image.getPixelAt (0, 0) == juce::Colours::red;
}

// An "APIC" frame: encoding, MIME type, picture type 3, the description in
// that encoding with its terminator, then the picture.
juce::MemoryBlock apic (int encoding, const juce::MemoryBlock& description, const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    out.writeByte ((char) encoding);
    out.write ("image/png", 10);
    out.writeByte (3);
    out << description;
    out << picture;
    return out.getMemoryBlock();
}

juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (int v : values)
        block.append (&v, 1); // little-endian host: the low byte
    return block;
}

// The body of a FLAC picture block (also the payload of an Ogg
// METADATA_BLOCK_PICTURE comment).
juce::MemoryBlock flacPictureBlock (const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (3);
    out.writeIntBigEndian (9);
    out.write ("image/png", 9);
    out.writeIntBigEndian (5);
    out.write ("Front", 5);
    for (int v : { 24, 16, 24, 0 })
        out.writeIntBigEndian (v);
    out.writeIntBigEndian ((int) picture.getSize());
    out << picture;
    return out.getMemoryBlock();
}

// Pictures that crashed the program, or asked it for gigabytes, when anything
// not recognised as PNG or JPEG went to the framework's image loaders: a
// signature cut to five bytes, a PNG signature with one wrong byte, and GIFs.
juce::MemoryBlock brokenPngSignature (juce::MemoryBlock png)
{
    png[6] = 0; // "\x89PNG\r\n\x1a\n" becomes "\x89PNG\r\n\0\n"
    return png;
}

juce::MemoryBlock gif (int width, int height, size_t cut = 0)
{
    juce::MemoryOutputStream out;
    out.write ("GIF89a", 6);
    out.writeShort ((short) width);
    out.writeShort ((short) height);
    for (int v : { 0xf0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x2c, 0, 0, 0, 0 })
        out.writeByte ((char) v);
    out.writeShort ((short) width);
    out.writeShort ((short) height);
    for (int v : { 0, 2, 2, 0x44, 0x01, 0, 0x3b })
        out.writeByte ((char) v);
    auto block = out.getMemoryBlock();
    if (cut > 0)
        block.setSize (cut);
    return block;
}

juce::File songWav (const juce::String& name)
{
    return test::writeDrumFile (name, test::DrumPattern { 120.0, 2.0 });
}
} // namespace

// The ID3v2 picture reader on hand-made tags in front of an MP3: versions,
// synchsafe sizes, description encodings, and broken tags that give no image
// and no crash.
TEST (CoverArt, Id3PictureFramesTable)
{
    const auto mp3 = test::encode (songWav ("art-mp3"), "mp3");
    ASSERT_TRUE (mp3.existsAsFile());
    const auto png = coverPng();
    ASSERT_GT (png.getSize(), 200u);

    const auto latin1 = bytes ({ 'C', 'o', 'v', 0 });
    // "é" in UTF-16 with a byte order mark: E9 00, then the 00 00 terminator.
    // A terminator search off the 2-byte grid would stop one byte early.
    const auto utf16 = bytes ({ 0xff, 0xfe, 0xe9, 0x00, 0x00, 0x00 });
    const auto utf16be = bytes ({ 0x00, 0xe9, 0x00, 0x00 });

    const auto v4 = test::id3Tag (4, { { "TIT2", test::id3Text (0, "Song") }, { "APIC", apic (0, latin1, png) } }, 64);
    auto truncated = v4;
    truncated.setSize (v4.getSize() - 100); // the header still announces the whole tag
    auto frameBeyondTag = test::id3Tag (3, { { "APIC", apic (0, latin1, png) } });
    frameBeyondTag[14] = 0x7f; // the frame's size now runs far past the tag
    auto garbage = test::id3Tag (4, {}, 400);
    juce::Random random (5);
    for (size_t i = 10; i < garbage.getSize(); ++i)
        garbage[i] = (char) random.nextInt (256);
    juce::MemoryBlock tooLarge ("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10);

    struct Case
    {
        const char* name;
        juce::MemoryBlock tag;
        bool hasCover;
    };
    const Case cases[] = {
        { "v2.3 plain sizes", test::id3Tag (3, { { "TIT2", test::id3Text (1, "Song") }, { "APIC", apic (0, latin1, png) } }), true },
        { "v2.4 synchsafe sizes", v4, true },
        { "v2.4 UTF-16 description", test::id3Tag (4, { { "APIC", apic (1, utf16, png) } }), true },
        { "v2.3 UTF-16BE description", test::id3Tag (3, { { "APIC", apic (2, utf16be, png) } }), true },
        { "v2.4 UTF-8 description", test::id3Tag (4, { { "APIC", apic (3, bytes ({ 0xc3, 0xa9, 0 }), png) } }), true },
        { "a first picture that does not decode does not hide the one after it",
          test::id3Tag (3, { { "APIC", apic (0, latin1, bytes ({ 1, 2, 3, 4 })) }, { "APIC", apic (0, latin1, png) } }), true },
        { "damaged PNG, cut short", test::id3Tag (3, { { "APIC", apic (0, latin1, firstBytes (png, 60)) } }), false },
        { "damaged PNG, scrambled", test::id3Tag (3, { { "APIC", apic (0, latin1, scrambled (png)) } }), false },
        { "damaged JPEG, cut short", test::id3Tag (3, { { "APIC", apic (0, latin1, firstBytes (coverJpeg(), 200)) } }), false },
        { "damaged JPEG, scrambled", test::id3Tag (3, { { "APIC", apic (0, latin1, scrambled (coverJpeg())) } }), false },
        { "PNG signature cut to 5 bytes", test::id3Tag (3, { { "APIC", apic (0, latin1, firstBytes (png, 5)) } }), false },
        { "PNG signature with a wrong byte", test::id3Tag (3, { { "APIC", apic (0, latin1, brokenPngSignature (png)) } }), false },
        { "GIF of 65535 x 65535", test::id3Tag (3, { { "APIC", apic (0, latin1, gif (0xffff, 0xffff)) } }), false },
        { "GIF cut short", test::id3Tag (3, { { "APIC", apic (0, latin1, gif (2, 2, 20)) } }), false },
        { "whole small GIF", test::id3Tag (3, { { "APIC", apic (0, latin1, gif (2, 2)) } }), false },
        { "v2.2 has no four-letter frames", test::id3Tag (2, { { "PIC", apic (0, latin1, png) } }), false },
        { "frame shorter than 9 bytes", test::id3Tag (3, { { "APIC", bytes ({ 0, 'i', 0, 3, 0, 1, 2, 3 }) } }), false },
        { "no MIME terminator", test::id3Tag (3, { { "APIC", bytes ({ 0, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g' }) } }), false },
        { "no description terminator", test::id3Tag (3, { { "APIC", apic (1, bytes ({ 0xff, 0xfe, 0x41, 0x00, 0x42 }), {}) } }), false },
        { "no picture bytes", test::id3Tag (3, { { "APIC", apic (0, latin1, {}) } }), false },
        { "tag cut short", truncated, false },
        { "frame size beyond the tag", frameBeyondTag, false },
        { "garbage frames", garbage, false },
        { "tag size beyond 16 MiB", tooLarge, false },
    };

    const auto jpegCover = findCoverArt ([&] {
        const auto file = test::testFolder ("art").getChildFile ("jpeg-cover.mp3");
        EXPECT_TRUE (test::writeWithPrefix (file, test::id3Tag (3, { { "APIC", apic (0, latin1, coverJpeg()) } }), mp3));
        return file;
    }());
    EXPECT_TRUE (jpegCover.isValid() && jpegCover.getWidth() == 24 && jpegCover.getPixelAt (12, 8).getRed() > 200);

    for (const auto& c : cases)
    {
        const auto file = test::testFolder ("art").getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".mp3");
        ASSERT_TRUE (test::writeWithPrefix (file, c.tag, mp3)) << c.name;
        const auto image = findCoverArt (file);
        EXPECT_EQ (isTheCover (image), c.hasCover) << c.name;
        if (! c.hasCover)
            EXPECT_FALSE (image.isValid()) << c.name;
    }

    // Files too short for any tag, or without one.
    const auto tiny = test::testFolder ("art").getChildFile ("tiny.mp3");
    ASSERT_TRUE (tiny.replaceWithData ("ID3\x04", 4));
    EXPECT_FALSE (findCoverArt (tiny).isValid());
    EXPECT_FALSE (findCoverArt (mp3).isValid());
    EXPECT_FALSE (findCoverArt (test::testFolder ("art").getChildFile ("missing.mp3")).isValid());
}

// FLAC and Ogg files carry their cover in picture blocks; the song load shows
// it, and a song without one clears the previous cover.
TEST (CoverArt, FlacAndOggPicturesReachTheSongLoad)
{
    const auto png = coverPng();
    const auto pngFile = test::testFolder ("art").getChildFile ("cover.png");
    ASSERT_TRUE (pngFile.replaceWithData (png.getData(), png.getSize()));

    const auto wav = songWav ("art-song");
    const auto flac = test::encode (wav, "flac", { "--picture=" + pngFile.getFullPathName() });
    const auto pictureBlock = flacPictureBlock (png);
    const auto ogg = test::encode (wav, "ogg", { "-c", "METADATA_BLOCK_PICTURE=" + juce::Base64::toBase64 (pictureBlock.getData(), pictureBlock.getSize()) });
    const auto mp3 = test::encode (wav, "mp3");
    const auto mp3WithCover = test::testFolder ("art").getChildFile ("tagged.mp3");
    ASSERT_TRUE (test::writeWithPrefix (mp3WithCover, test::id3Tag (4, { { "APIC", apic (0, bytes ({ 0 }), png) } }), mp3));

    test::DeckFixture f;
    auto& d = f.deck;
    for (const auto& file : { flac, ogg, mp3WithCover })
    {
        SCOPED_TRACE (file.getFileName());
        ASSERT_TRUE (d.loadSong (file));
        EXPECT_TRUE (isTheCover (d.artwork));

        ASSERT_TRUE (d.loadSong (wav));
        EXPECT_FALSE (d.artwork.isValid());
    }

    // A picture block whose bytes are no image gives no cover.
    const auto brokenPng = test::testFolder ("art").getChildFile ("not-a.png");
    ASSERT_TRUE (brokenPng.replaceWithData (png.getData(), 60));
    const auto flacBroken = test::encode (songWav ("art-broken"), "flac", { "--picture=3|image/png||24x16x24|" + brokenPng.getFullPathName() });
    ASSERT_TRUE (d.loadSong (flacBroken));
    EXPECT_FALSE (d.artwork.isValid());
}
