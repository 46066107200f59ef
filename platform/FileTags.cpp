// Tag reading from the bytes of FLAC and Ogg Vorbis files. Every length read
// from the file is checked against what is left before it is used.
#include "platform/FileTags.h"
#include "platform/Id3Tag.h"
#include "platform/SongFormats.h"
#include "platform/TagLibReader.h"
#include "platform/Utf8Text.h"

#include <algorithm>

namespace brimza::filetags
{
namespace
{
// Limits that keep a hostile file from making us read or allocate much.
constexpr juce::int64 maximumCommentPacket = 24 * 1024 * 1024;
constexpr int maximumFlacBlocks = 1024;
constexpr int maximumOggPages = 4096;

juce::uint32 littleEndian32 (const std::uint8_t* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

juce::uint32 bigEndian32 (const std::uint8_t* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

// Reads exactly `length` bytes, or fails.
bool readExactly (juce::InputStream& in, juce::MemoryBlock& block, juce::int64 length)
{
    if (length < 0 || length > in.getNumBytesRemaining())
        return false;
    block.setSize ((size_t) length);
    return length == 0 || in.read (block.getData(), (int) length) == (int) length;
}

void readFlac (juce::InputStream& in, EmbeddedTags& tags, bool wantPictures)
{
    for (int block = 0; block < maximumFlacBlocks; ++block)
    {
        std::uint8_t header[4] {};
        if (in.read (header, 4) != 4)
            return;

        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const auto length = (juce::int64) (((juce::uint32) header[1] << 16) | ((juce::uint32) header[2] << 8) | header[3]);
        if (type == 127 || length > in.getNumBytesRemaining())
            return;

        if (type == 4 || (type == 6 && wantPictures))
        {
            juce::MemoryBlock data;
            if (! readExactly (in, data, length))
                return;

            if (type == 4)
            {
                parseVorbisComments (data.getData(), data.getSize(), tags, wantPictures);
            }
            else
            {
                juce::MemoryBlock image;
                int pictureType = 0;
                if (parsePictureBlock (data.getData(), data.getSize(), image, pictureType))
                    tags.pictures.push_back ({ pictureType, std::move (image) });
            }
        }
        else if (! in.setPosition (in.getPosition() + length))
        {
            return;
        }

        if (last)
            return;
    }
}

// Collects the first two packets of the first logical stream: the Vorbis
// identification header and the comment header.
void readOggVorbis (juce::InputStream& in, EmbeddedTags& tags, bool wantPictures)
{
    juce::MemoryBlock packet;
    int packetIndex = 0;
    bool haveSerial = false;
    juce::uint32 serial = 0;

    for (int page = 0; page < maximumOggPages; ++page)
    {
        std::uint8_t header[27] {};
        if (in.read (header, 27) != 27 || std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
            return;

        const auto pageSerial = littleEndian32 (header + 14);
        const int numSegments = header[26];
        std::uint8_t lacing[255] {};
        if (in.read (lacing, numSegments) != numSegments)
            return;

        juce::int64 pageBytes = 0;
        for (int i = 0; i < numSegments; ++i)
            pageBytes += lacing[i];

        if (haveSerial && pageSerial != serial)
        {
            if (! in.setPosition (in.getPosition() + pageBytes))
                return;
            continue;
        }
        haveSerial = true;
        serial = pageSerial;

        juce::MemoryBlock body;
        if (! readExactly (in, body, pageBytes))
            return;

        const auto* bytes = static_cast<const std::uint8_t*> (body.getData());
        size_t offset = 0;
        for (int i = 0; i < numSegments; ++i)
        {
            packet.append (bytes + offset, lacing[i]);
            offset += lacing[i];
            if ((juce::int64) packet.getSize() > maximumCommentPacket)
                return;

            if (lacing[i] == 255)
                continue;

            const auto* p = static_cast<const std::uint8_t*> (packet.getData());
            const auto size = packet.getSize();
            if (packetIndex == 0)
            {
                if (size < 7 || p[0] != 1 || std::memcmp (p + 1, "vorbis", 6) != 0)
                    return; // not Vorbis: nothing the framework decodes either
            }
            else
            {
                if (size >= 7 && p[0] == 3 && std::memcmp (p + 1, "vorbis", 6) == 0)
                    parseVorbisComments (p + 7, size - 7, tags, wantPictures);
                return;
            }

            ++packetIndex;
            packet.reset();
        }
    }
}
} // namespace

void parseVorbisComments (const void* data, size_t size, EmbeddedTags& tags, bool wantPictures)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    size_t pos = 0;
    auto remaining = [&] { return size - pos; };

    if (remaining() < 4)
        return;
    const auto vendorLength = (size_t) littleEndian32 (p + pos);
    pos += 4;
    if (vendorLength > remaining())
        return;
    pos += vendorLength;

    if (remaining() < 4)
        return;
    const auto count = littleEndian32 (p + pos);
    pos += 4;

    for (juce::uint32 i = 0; i < count; ++i)
    {
        if (remaining() < 4)
            return;
        const auto length = (size_t) littleEndian32 (p + pos);
        pos += 4;
        if (length > remaining())
            return;

        const auto* entry = reinterpret_cast<const char*> (p + pos);
        pos += length;

        const auto* equals = static_cast<const char*> (std::memchr (entry, '=', length));
        if (equals == nullptr || equals == entry)
            continue;

        const auto key = text::fromUtf8 (entry, (size_t) (equals - entry)).toUpperCase();
        const auto valueLength = length - (size_t) (equals - entry) - 1;

        if (key == "METADATA_BLOCK_PICTURE")
        {
            if (! wantPictures)
                continue;

            juce::MemoryOutputStream decoded;
            if (! juce::Base64::convertFromBase64 (decoded, text::fromUtf8 (equals + 1, valueLength)))
                continue;

            juce::MemoryBlock image;
            int pictureType = 0;
            if (parsePictureBlock (decoded.getData(), decoded.getDataSize(), image, pictureType))
                tags.pictures.push_back ({ pictureType, std::move (image) });
            continue;
        }

        if (! tags.comments.containsKey (key))
            tags.comments.set (key, text::fromUtf8 (equals + 1, valueLength));
    }
}

bool parsePictureBlock (const void* data, size_t size, juce::MemoryBlock& imageData, int& pictureType)
{
    const auto* p = static_cast<const std::uint8_t*> (data);
    size_t pos = 0;
    auto take32 = [&] (juce::uint32& value) {
        if (size - pos < 4)
            return false;
        value = bigEndian32 (p + pos);
        pos += 4;
        return true;
    };

    juce::uint32 type = 0, mimeLength = 0, descriptionLength = 0, dataLength = 0, ignored = 0;
    if (! take32 (type) || ! take32 (mimeLength) || mimeLength > size - pos)
        return false;

    const auto mime = text::fromUtf8 (p + pos, mimeLength);
    pos += mimeLength;
    if (mime == "-->")
        return false; // a link, not an image

    if (! take32 (descriptionLength) || descriptionLength > size - pos)
        return false;
    pos += descriptionLength;

    for (int i = 0; i < 4; ++i) // width, height, depth, colours
        if (! take32 (ignored))
            return false;

    if (! take32 (dataLength) || dataLength == 0 || dataLength > size - pos)
        return false;

    imageData.replaceAll (p + pos, dataLength);
    pictureType = (int) type;
    return true;
}

EmbeddedTags readEmbeddedTags (const juce::File& file, bool wantPictures)
{
    EmbeddedTags tags;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return tags;

    std::uint8_t head[10] {};
    if (in.read (head, 10) != 10)
        return tags;

    // Some taggers put an ID3v2 tag in front of FLAC data.
    juce::int64 start = 0;
    if (const auto id3Length = id3::tagLengthFromHeader (head, 10); id3Length > 0)
    {
        start = id3Length;
        if (! in.setPosition (start) || in.read (head, 4) != 4)
            return tags;
    }

    if (std::memcmp (head, "fLaC", 4) == 0)
    {
        in.setPosition (start + 4);
        readFlac (in, tags, wantPictures);
    }
    else if (start == 0 && std::memcmp (head, "OggS", 4) == 0)
    {
        in.setPosition (0);
        readOggVorbis (in, tags, wantPictures);
    }

    std::stable_sort (tags.pictures.begin(), tags.pictures.end(), [] (const auto& a, const auto& b) {
        return a.type == 3 && b.type != 3;
    });
    return tags;
}

void addTempoMetadata (juce::AudioFormatReader& reader, const juce::File& file)
{
    auto& values = reader.metadataValues;
    auto setIfAbsent = [&values] (const juce::String& key, const juce::String& value) {
        if (value.isNotEmpty() && ! values.containsKey (key))
            values.set (key, value);
    };

    // The platform's tag reader first; the own readers fill in what it misses.
    setIfAbsent ("BPM", platform::taglib::tempo (file));

    if (id3::Tag tag; id3::readTag (file, tag))
    {
        if (tag.majorVersion >= 3)
            setIfAbsent ("TBPM", id3::findTextFrame (tag, "TBPM"));
        else
            setIfAbsent ("TBP", id3::findTextFrame (tag, "TBP"));
    }

    const auto embedded = readEmbeddedTags (file, false);
    setIfAbsent ("BPM", embedded.comments["BPM"]);
    setIfAbsent ("tempo", embedded.comments["TEMPO"]);

    // The WAV reader reports an acid chunk's tempo under its own key.
    if (values.containsKey (juce::WavAudioFormat::acidTempo))
        setIfAbsent ("tempo", values[juce::WavAudioFormat::acidTempo]);
}

std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& whyNot)
{
    auto reader = songformats::openSong (formats, file, whyNot);
    if (reader != nullptr)
        addTempoMetadata (*reader, file);
    return reader;
}

std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    juce::String ignored;
    return createReader (formats, file, ignored);
}
} // namespace brimza::filetags
