#include "support/DamagedSongs.h"

#include <cmath>
#include <cstring>

namespace brimza::test
{
namespace
{
juce::MemoryBlock pcmFrames()
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < heldFrames; ++i)
    {
        const auto v = (short) (8000.0 * std::sin (i * 0.05));
        out.writeShort (v);
        out.writeShort (v);
    }
    return out.getMemoryBlock();
}

void writeFmt (juce::MemoryOutputStream& out, juce::uint32 rate)
{
    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (2);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * 4));
    out.writeShort (4);
    out.writeShort (16);
}


// The CRC of an Ogg page (polynomial 0x04c11db7, no reflection, zero start).
juce::uint32 oggCrc (const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= (juce::uint32) data[i] << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

} // namespace

// A RIFF WAV whose data chunk declares `declaredDataBytes`.
juce::MemoryBlock wav (juce::uint32 declaredDataBytes, juce::uint32 rate)
{
    const auto frames = pcmFrames();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + frames.getSize()));
    out.write ("WAVE", 4);
    writeFmt (out, rate);
    out.write ("data", 4);
    out.writeInt ((int) declaredDataBytes);
    out << frames;
    return out.getMemoryBlock();
}

// An RF64 file whose ds64 chunk declares `declaredDataBytes` (64-bit).
juce::MemoryBlock rf64 (juce::int64 declaredDataBytes)
{
    const auto frames = pcmFrames();
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    out.writeInt (-1);
    out.write ("WAVE", 4);
    out.write ("ds64", 4);
    out.writeInt (28);
    out.writeInt64 (declaredDataBytes + 36);
    out.writeInt64 (declaredDataBytes);
    out.writeInt64 (declaredDataBytes / 4);
    out.writeInt (0);
    writeFmt (out, 44100);
    out.write ("data", 4);
    out.writeInt (-1);
    out << frames;
    return out.getMemoryBlock();
}

// An AIFF holding heldFrames frames whose COMM chunk declares `declaredFrames`.
juce::MemoryBlock aiff (juce::uint32 declaredFrames)
{
    juce::MemoryOutputStream sound;
    for (int i = 0; i < heldFrames; ++i)
    {
        const auto v = (short) (8000.0 * std::sin (i * 0.05));
        sound.writeShortBigEndian (v);
        sound.writeShortBigEndian (v);
    }
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (2);
    body.writeIntBigEndian ((int) declaredFrames);
    body.writeShortBigEndian (16);
    const juce::uint8 rate44100[10] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    body.write (rate44100, 10);
    body.write ("SSND", 4);
    body.writeIntBigEndian ((int) (8 + sound.getDataSize()));
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    body << sound.getMemoryBlock();

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// A 172-byte AIFF whose comment chunk announces 65535 notes and holds none.
juce::MemoryBlock aiffWithManyNotes()
{
    juce::MemoryOutputStream body;
    body.write ("AIFF", 4);
    body.write ("COMM", 4);
    body.writeIntBigEndian (18);
    body.writeShortBigEndian (2);
    body.writeIntBigEndian (16);
    body.writeShortBigEndian (16);
    const juce::uint8 rate44100[10] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    body.write (rate44100, 10);
    body.write ("COMT", 4);
    body.writeIntBigEndian (2);
    body.writeShortBigEndian ((short) 0xffff);
    body.write ("SSND", 4);
    body.writeIntBigEndian (8 + 64);
    body.writeIntBigEndian (0);
    body.writeIntBigEndian (0);
    body.writeRepeatedByte (0, 64);
    body.writeRepeatedByte (0, 172 - 8 - (int) body.getDataSize());

    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) body.getDataSize());
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

// Sets the granule position of the file's last Ogg page, keeping its CRC right.
bool declareOnLastOggPage (juce::MemoryBlock& bytes, juce::int64 granule)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    size_t last = 0;
    for (size_t i = 0; i + 27 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, "OggS", 4) == 0)
            last = i;
    auto* page = data + last;
    const size_t segments = page[26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        size += page[27 + i];
    if (last + size > bytes.getSize())
        return false;
    for (int i = 0; i < 8; ++i)
        page[6 + i] = (juce::uint8) ((juce::uint64) granule >> (8 * i));
    std::memset (page + 22, 0, 4);
    const auto crc = oggCrc (page, size);
    for (int i = 0; i < 4; ++i)
        page[22 + i] = (juce::uint8) (crc >> (8 * i));
    return true;
}

// Sets the total sample count of a FLAC file's stream information to its
// largest value (2^36 - 1).
bool declareMostFlacSamples (juce::MemoryBlock& bytes)
{
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    if (bytes.getSize() < 42 || std::memcmp (data, "fLaC", 4) != 0)
        return false;
    data[8 + 13] |= 0x0f;
    std::memset (data + 8 + 14, 0xff, 4);
    return true;
}

} // namespace brimza::test
