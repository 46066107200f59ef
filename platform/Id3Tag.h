#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace brimza::id3
{
// An ID3v2 tag as it sits at the start of a file: the major version (byte 3
// of the header) and exactly the number of bytes the header's synchsafe size
// announces. Header flags, the extended header and unsynchronisation are not
// interpreted: frames are read from offset 0 of the body.
struct Tag
{
    int majorVersion = 0;
    juce::MemoryBlock body;
};

// Reads the tag at the start of the file. False when the file is shorter than
// 20 bytes, cannot be opened, does not start with "ID3", announces a size
// outside 11 .. 16 MiB, or ends before the announced size.
bool readTag (const juce::File& file, Tag& tag);

// The same from a stream positioned at the tag's first byte. On success the
// stream is left just after the tag.
bool readTag (juce::InputStream& in, Tag& tag);

// Size of the tag at the start of `header` (10 bytes), header included, or 0
// when the bytes are no ID3v2 header. Used to skip a tag in front of other data.
juce::int64 tagLengthFromHeader (const std::uint8_t* header, size_t available);

// One frame of a tag: its identifier and its data, which always lies wholly
// inside the tag body.
struct Frame
{
    juce::String id;
    const std::uint8_t* data = nullptr;
    size_t size = 0;
};

// Walks the frames in order. Versions 3 and up have four-letter identifiers
// and 10-byte frame headers (the size is synchsafe from version 4 on);
// version 2 has three-letter identifiers and 6-byte headers. The walk stops at
// a zero (or, before version 4, negative) frame size, at padding, at a frame
// that runs past the tag, or when `visit` returns false.
void forEachFrame (const Tag& tag, const std::function<bool (const Frame&)>& visit);

// Decodes the text of a text frame ("TBPM", "TBP", ...): the encoding byte
// (0 ISO-8859-1, 1 UTF-16 with byte order mark, 2 UTF-16 big-endian, 3 UTF-8)
// and the first of its values. Empty for an empty or malformed frame.
juce::String decodeTextFrame (const Frame& frame);

// The text of the first frame with this identifier, or empty.
juce::String findTextFrame (const Tag& tag, const juce::String& id);

// Decodes `size` bytes of text in an ID3v2 text encoding, stopping at its
// terminator. Every read stays inside the given bytes.
juce::String decodeText (int encoding, const std::uint8_t* data, size_t size);

// The picture bytes of the tag's first "APIC" frame: after the encoding byte,
// the zero-terminated MIME type, the picture-type byte and the description
// (ended as terminatedLength says). False when the first "APIC" frame is
// shorter than 9 bytes, runs past the tag or holds no picture bytes, or when
// the tag has none (version 2 tags, with their three-letter names, never do).
bool findPictureFrame (const Tag& tag, juce::MemoryBlock& pictureBytes);

// Length of a terminated string in this encoding, terminator included:
// UTF-16 encodings end at the first pair of zero bytes on the 2-byte grid
// counted from `data`, the others at the first zero byte. Returns `size` + 1
// when no terminator lies inside the bytes.
size_t terminatedLength (int encoding, const std::uint8_t* data, size_t size);
} // namespace brimza::id3
