// Covers and tempo tags of files tagged the way DJs' libraries are: by
// eyeD3, mutagen (mid3v2's library) and metaflac at test time, and by hand for
// the tag shapes those tools do not write (unsynchronisation, iTunes-style
// frame sizes, ID3v2.2, extended headers). Every file carries a blue back
// cover or another picture before its red front cover, and a tempo of 123.
#include "deck/CoverArt.h"
#include "platform/FileTags.h"
#include "platform/SongFormats.h"
#include "support/DeckFixture.h"
#include "support/TagBuilders.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace brimza;

juce::MemoryBlock jpeg (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 40, 40, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat format;
    format.setQuality (0.9f);
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock gif()
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::GIFImageFormat().writeImageToStream (image, out); // not written by the framework: empty
    if (out.getDataSize() == 0)
        out.write ("GIF89a\x08\x00\x08\x00\x00\x00\x00;", 14);
    return out.getMemoryBlock();
}

// An APIC frame payload (version 3 and 4).
juce::MemoryBlock apic (const juce::String& mime, int type, const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    out.writeByte (0);
    out.write (mime.toRawUTF8(), (size_t) mime.length());
    out.writeByte (0);
    out.writeByte ((char) type);
    out.writeByte (0); // empty description
    out << picture;
    return out.getMemoryBlock();
}

// A PIC frame payload (version 2): a three-letter image format.
juce::MemoryBlock pic (int type, const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    out.writeByte (0);
    out.write ("JPG", 3);
    out.writeByte ((char) type);
    out.writeByte (0);
    out << picture;
    return out.getMemoryBlock();
}

void writeSynchsafe (juce::uint8* p, juce::uint32 v)
{
    p[0] = (juce::uint8) ((v >> 21) & 0x7f);
    p[1] = (juce::uint8) ((v >> 14) & 0x7f);
    p[2] = (juce::uint8) ((v >> 7) & 0x7f);
    p[3] = (juce::uint8) (v & 0x7f);
}

// Reassembles a tag from its header flags and a new body.
juce::MemoryBlock withBody (const juce::MemoryBlock& tag, juce::uint8 flags, const juce::MemoryBlock& body)
{
    juce::MemoryBlock out (tag.getData(), 10);
    auto* header = static_cast<juce::uint8*> (out.getData());
    header[5] = flags;
    writeSynchsafe (header + 6, (juce::uint32) body.getSize());
    out.append (body.getData(), body.getSize());
    return out;
}

juce::MemoryBlock bodyOf (const juce::MemoryBlock& tag)
{
    return juce::MemoryBlock (static_cast<const char*> (tag.getData()) + 10, tag.getSize() - 10);
}

// Whole-tag unsynchronisation: a zero after every 0xff.
juce::MemoryBlock unsynchronised (const juce::MemoryBlock& tag)
{
    juce::MemoryOutputStream body;
    const auto original = bodyOf (tag);
    for (size_t i = 0; i < original.getSize(); ++i)
    {
        body.writeByte ((char) original[i]);
        if ((juce::uint8) original[i] == 0xff)
            body.writeByte (0);
    }
    return withBody (tag, 0x80, body.getMemoryBlock());
}

// Version 4 with an extended header (six bytes, no flags) before the frames.
juce::MemoryBlock withExtendedHeader (const juce::MemoryBlock& tag)
{
    juce::MemoryOutputStream body;
    const juce::uint8 extended[6] { 0, 0, 0, 6, 1, 0 };
    body.write (extended, 6);
    body << bodyOf (tag);
    return withBody (tag, 0x40, body.getMemoryBlock());
}

// A tag that does not start the file: what some tools leave in front of it.
juce::MemoryBlock afterZeros (int count, const juce::MemoryBlock& tag)
{
    juce::MemoryBlock out ((size_t) count, true);
    out.append (tag.getData(), tag.getSize());
    return out;
}

// iTunes once wrote version 4 tags with version 3's plain 32-bit frame sizes.
juce::MemoryBlock itunesStyle (juce::MemoryBlock version3Tag)
{
    static_cast<juce::uint8*> (version3Tag.getData())[3] = 4;
    return version3Tag;
}

struct Covers : ::testing::Test
{
    juce::File folder = test::testFolder ("tagged-covers");
    juce::MemoryBlock red = jpeg (juce::Colours::red), blue = jpeg (juce::Colours::blue);
    juce::File redFile = folder.getChildFile ("red.jpg"), blueFile = folder.getChildFile ("blue.jpg");
    juce::File wav = test::writeDrumFile ("tagged-covers-source", test::DrumPattern { 123.0, 4.0 });

    Covers()
    {
        redFile.replaceWithData (red.getData(), red.getSize());
        blueFile.replaceWithData (blue.getData(), blue.getSize());
    }

    juce::File made (const juce::String& name, const juce::StringArray& encoder)
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::StringArray command;
        for (const auto& part : encoder)
            command.add (part.replace ("$in", wav.getFullPathName()).replace ("$out", file.getFullPathName()));
        juce::String output;
        EXPECT_EQ (test::runCommand (command, &output), 0) << command.joinIntoString (" ") << "\n" << output;
        return file;
    }

    void tag (const juce::StringArray& command)
    {
        juce::String output;
        EXPECT_EQ (test::runCommand (command, &output), 0) << command.joinIntoString (" ") << "\n" << output;
    }

    // mutagen's ID3 (mid3v2's library) on any file type it wraps.
    juce::StringArray mutagenId3 (const juce::String& opener, const juce::File& file, int version)
    {
        const juce::String script = "import sys\n" + opener
                                  + "from mutagen.id3 import APIC, TBPM\n"
                                    "t = f.tags\n"
                                    "t.add(APIC(encoding=0, mime='image/jpeg', type=4, desc='back', data=open(sys.argv[2],'rb').read()))\n"
                                    "t.add(APIC(encoding=0, mime='image/jpeg', type=3, desc='front', data=open(sys.argv[3],'rb').read()))\n"
                                    "t.add(TBPM(encoding=0, text=['123']))\n"
                                    "f.save(v2_version="
                                  + juce::String (version) + ")\n";
        return { "/usr/bin/python3", "-c", script, file.getFullPathName(), blueFile.getFullPathName(), redFile.getFullPathName() };
    }

    juce::StringArray mutagenXiph (const juce::String& module, const juce::String& type, const juce::File& file)
    {
        const juce::String script = "import sys, base64\nfrom mutagen." + module + " import " + type
                                  + "\nfrom mutagen.flac import Picture\n"
                                    "f = "
                                  + type
                                  + "(sys.argv[1])\n"
                                    "def picture(kind, path):\n"
                                    "    p = Picture(); p.type = kind; p.mime = 'image/jpeg'; p.data = open(path,'rb').read()\n"
                                    "    return base64.b64encode(p.write()).decode()\n"
                                    "f['metadata_block_picture'] = [picture(4, sys.argv[2]), picture(3, sys.argv[3])]\n"
                                    "f['BPM'] = '123'\n"
                                    "f.save()\n";
        return { "/usr/bin/python3", "-c", script, file.getFullPathName(), blueFile.getFullPathName(), redFile.getFullPathName() };
    }

    // An MP3 with a hand-made tag in front.
    juce::File handMade (const juce::String& name, const juce::MemoryBlock& tagBytes)
    {
        const auto plain = made ("plain.mp3", { "lame", "--quiet", "-b", "128", "$in", "$out" });
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeWithPrefix (file, tagBytes, plain));
        return file;
    }
};

void expectRedCoverAndTempo (const juce::File& file)
{
    const auto cover = findCoverArt (file);
    ASSERT_TRUE (cover.isValid());
    const auto centre = cover.getPixelAt (cover.getWidth() / 2, cover.getHeight() / 2);
    EXPECT_GT (centre.getRed(), 200) << "the front cover, not the back cover before it";
    EXPECT_LT (centre.getBlue(), 80);

    juce::AudioFormatManager formats;
    songformats::registerSongFormats (formats);
    juce::String whyNot;
    auto reader = filetags::createReader (formats, file, whyNot);
    ASSERT_NE (reader, nullptr) << whyNot;
    EXPECT_EQ (reader->metadataValues["BPM"], "123") << reader->metadataValues.getDescription();
}
} // namespace

TEST_F (Covers, TaggingToolsFilesShowTheirFrontCoverAndTempo)
{
    const auto mp3 = [this] (const juce::String& name) { return made (name, { "lame", "--quiet", "-b", "128", "$in", "$out" }); };

    // eyeD3 (version 2.4): a GIF "other" picture before the front cover.
    const auto eyed3 = mp3 ("eyed3.mp3");
    const auto gifFile = folder.getChildFile ("other.gif");
    const auto gifBytes = gif();
    gifFile.replaceWithData (gifBytes.getData(), gifBytes.getSize());
    tag ({ "eyeD3", "--quiet", "--no-color", "--add-image", gifFile.getFullPathName() + ":OTHER", "--add-image",
           redFile.getFullPathName() + ":FRONT_COVER", "--bpm", "123", eyed3.getFullPathName() });

    const auto v23 = mp3 ("mutagen-v23.mp3");
    tag (mutagenId3 ("from mutagen.mp3 import MP3\nf = MP3(sys.argv[1])\nf.add_tags()\n", v23, 3));
    const auto v24 = mp3 ("mutagen-v24.mp3");
    tag (mutagenId3 ("from mutagen.mp3 import MP3\nf = MP3(sys.argv[1])\nf.add_tags()\n", v24, 4));

    const auto wavFile = made ("chunk.wav", { "cp", "$in", "$out" });
    tag (mutagenId3 ("from mutagen.wave import WAVE\nf = WAVE(sys.argv[1])\nf.add_tags()\n", wavFile, 3));
    const auto aiff = made ("chunk.aiff", { "sox", "$in", "$out" });
    tag (mutagenId3 ("from mutagen.aiff import AIFF\nf = AIFF(sys.argv[1])\nf.add_tags()\n", aiff, 4));

    const auto flac = made ("metaflac.flac", { "flac", "--silent", "-f", "-o", "$out", "$in" });
    tag ({ "metaflac", "--import-picture-from=4||||" + blueFile.getFullPathName(),
           "--import-picture-from=3||||" + redFile.getFullPathName(), "--set-tag=BPM=123", flac.getFullPathName() });

    const auto ogg = made ("vorbis.ogg", { "oggenc", "--quiet", "-o", "$out", "$in" });
    tag (mutagenXiph ("oggvorbis", "OggVorbis", ogg));
    const auto opus = made ("song.opus", { "opusenc", "--quiet", "$in", "$out" });
    tag (mutagenXiph ("oggopus", "OggOpus", opus));

    const auto m4a = made ("store.m4a", { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "$in", "-c:a", "aac", "$out" });
    tag ({ "/usr/bin/python3", "-c",
           "import sys\nfrom mutagen.mp4 import MP4, MP4Cover\nf = MP4(sys.argv[1])\n"
           "f['covr'] = [MP4Cover(open(sys.argv[2],'rb').read(), imageformat=MP4Cover.FORMAT_JPEG)]\n"
           "f['tmpo'] = [123]\nf.save()\n",
           m4a.getFullPathName(), redFile.getFullPathName() });

    for (const auto& file : { eyed3, v23, v24, wavFile, aiff, flac, ogg, opus, m4a })
    {
        SCOPED_TRACE (file.getFileName());
        expectRedCoverAndTempo (file);
    }
}

TEST_F (Covers, HandMadeId3ShapesShowTheirFrontCoverAndTempo)
{
    const std::vector<test::Id3Frame> frames { { "APIC", apic ("image/jpeg", 4, blue) },
                                               { "APIC", apic ("image/jpeg", 3, red) },
                                               { "TBPM", test::id3Text (0, "123") } };
    const auto v3 = test::id3Tag (3, frames, 64);
    const auto v4 = test::id3Tag (4, frames, 64);

    struct Case
    {
        const char* what;
        juce::MemoryBlock tag;
    };
    const Case cases[] = {
        { "unsynchronised version 3", unsynchronised (v3) },
        { "version 4 with iTunes-style plain frame sizes", itunesStyle (v3) },
        { "version 4 with an extended header", withExtendedHeader (v4) },
        { "a tag after 512 bytes of zeros, not at byte 0", afterZeros (512, v3) },
        { "version 2 (older iTunes)", test::id3Tag (2, { { "PIC", pic (4, blue) }, { "PIC", pic (3, red) }, { "TBP", test::id3Text (0, "123") } }, 64) },
        { "empty and linked pictures before the front cover",
          test::id3Tag (3, { { "APIC", apic ("image/jpeg", 3, {}) }, { "APIC", apic ("-->", 3, juce::MemoryBlock ("http://x/c.jpg", 14)) },
                             { "APIC", apic ("image/jpeg", 3, red) }, { "TBPM", test::id3Text (0, "123") } }, 64) },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRedCoverAndTempo (handMade ("hand-" + juce::String (index++) + ".mp3", c.tag));
    }
}
