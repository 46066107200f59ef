// The program's audio formats and the checks every song passes before any
// part of the program trusts its header.
#include "platform/SongFormats.h"
#include "platform/DecodedLength.h"
#include "platform/FfmpegAudioFormat.h"

#include <cmath>
#include <type_traits>

namespace brimza::songformats
{
namespace
{
constexpr double lowestRate = 1000.0;
constexpr double highestRate = 768000.0;
constexpr unsigned int mostChannels = 64;

juce::uint32 bigEndian32 (const juce::uint8* p)
{
    return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | (juce::uint32) p[3];
}

juce::uint32 littleEndian32 (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

struct Container
{
    // Offset of the first audio byte of a WAV, RF64 or AIFF file, -1 when the
    // file is none of them or has no audio chunk.
    juce::int64 audioStart = -1;
    // Set when an AIFF comment chunk announces more notes than it holds.
    bool damagedComments = false;
};

// Walks the chunks of a RIFF/RF64 or AIFF file by their own sizes, never
// further than the stream goes, from the stream's current position (the
// file's first byte), and puts the stream back there.
Container readContainer (juce::InputStream& in)
{
    Container result;
    const auto origin = in.getPosition();
    struct Restore
    {
        juce::InputStream& in;
        juce::int64 origin;
        ~Restore() { in.setPosition (origin); }
    } restore { in, origin };

    juce::uint8 head[12] {};
    if (in.read (head, 12) != 12)
        return result;

    const bool riff = std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0 && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! (riff && std::memcmp (head + 8, "WAVE", 4) == 0) && ! aiff)
        return result;

    const auto total = in.getTotalLength();
    for (int chunks = 0; chunks < 4096 && in.getPosition() + 8 <= total; ++chunks)
    {
        juce::uint8 chunk[8] {};
        if (in.read (chunk, 8) != 8)
            break;
        const auto size = (juce::int64) (riff ? littleEndian32 (chunk + 4) : bigEndian32 (chunk + 4));
        const auto body = in.getPosition();

        if (riff && std::memcmp (chunk, "data", 4) == 0)
        {
            result.audioStart = body - origin;
            break;
        }
        if (aiff && std::memcmp (chunk, "SSND", 4) == 0)
        {
            juce::uint8 offset[4] {};
            if (in.read (offset, 4) == 4)
                result.audioStart = body - origin + 8 + (juce::int64) bigEndian32 (offset);
            break;
        }
        if (aiff && std::memcmp (chunk, "COMT", 4) == 0)
        {
            // Each note takes at least its 8-byte header.
            juce::uint8 count[2] {};
            const auto held = std::min (size, total - body);
            if (in.read (count, 2) == 2 && 2 + 8 * (juce::int64) ((count[0] << 8) | count[1]) > held)
                result.damagedComments = true;
        }
        if (! in.setPosition (body + size + (size & 1)))
            break;
    }
    return result;
}

// Why a reader's header cannot be trusted, or empty when it can. A length
// beyond the bytes the stream holds after the start of the audio is cut to
// them: the file plays what it holds.
juce::String checkHeader (juce::AudioFormatReader& reader, const Container& container, juce::int64 streamBytes)
{
    if (container.damagedComments)
        return "its comment chunk announces more notes than it holds (damaged file)";
    if (! (reader.sampleRate >= lowestRate && reader.sampleRate <= highestRate))
    {
        const auto rate = reader.sampleRate;
        const auto shown = std::isfinite (rate) && std::abs (rate) < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate);
        return "its header gives a sample rate of " + shown + " Hz (damaged file)";
    }
    if (reader.numChannels < 1 || reader.numChannels > mostChannels)
        return "its header gives " + juce::String (reader.numChannels) + " channels (damaged file)";
    if (reader.lengthInSamples < 0)
        return "its header gives a negative length (damaged file)";

    if (container.audioStart >= 0 && reader.bitsPerSample > 0 && streamBytes >= 0)
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * ((reader.bitsPerSample + 7) / 8);
        const auto held = std::max<juce::int64> (0, streamBytes - container.audioStart) / bytesPerFrame;
        reader.lengthInSamples = std::min (reader.lengthInSamples, held);
    }
    return {};
}

// One of the framework's uncompressed formats, with every header checked
// before a reader leaves it: the framework believes the header's rate and
// length and would walk or allocate whatever they say.
template <typename Base>
class CheckedFormat final : public Base
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in == nullptr)
            return nullptr;
        const auto origin = in->getPosition();
        const auto container = readContainer (*in);
        const auto total = in->getTotalLength();

        std::unique_ptr<juce::AudioFormatReader> reader;
        if (! container.damagedComments) // the framework would read every announced note
            reader.reset (Base::createReaderFor (in, false));

        // An AIFF frame count is an unsigned 32-bit field that the framework
        // reads as signed: above 2^31 it comes out negative.
        if constexpr (std::is_same_v<Base, juce::AiffAudioFormat>)
            if (reader != nullptr && reader->lengthInSamples < 0 && reader->lengthInSamples >= -(juce::int64) 0x80000000)
                reader->lengthInSamples &= 0xffffffff;

        if (reader != nullptr && checkHeader (*reader, container, total >= 0 ? total - origin : -1).isEmpty())
            return reader.release();

        if (reader != nullptr)
            reader->input = nullptr; // the stream is still the caller's
        reader.reset();
        if (deleteStreamIfOpeningFails)
            delete in;
        else
            in->setPosition (origin);
        return nullptr;
    }
};

// One of the framework's compressed formats, whose reader takes its length
// from the header: the length is checked against what the file's bytes can
// hold (see DecodedLength). The overview, the analysis and playback would
// otherwise walk a declared length of hours. A file whose length cannot be
// settled is refused here and goes on to the next format (FFmpeg for Ogg).
template <typename Base, juce::int64 (*lengthHeld) (juce::InputStream&, juce::int64, juce::int64)>
class LengthCheckedFormat final : public Base
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
    {
        if (in == nullptr)
            return nullptr;
        const auto origin = in->getPosition();
        std::unique_ptr<juce::AudioFormatReader> reader (Base::createReaderFor (in, deleteStreamIfOpeningFails));
        if (reader == nullptr)
            return nullptr;

        // The reader owns the stream now; the check puts it back where the
        // reader left it.
        const auto held = lengthHeld (*in, origin, reader->lengthInSamples);
        if (held >= 0)
        {
            reader->lengthInSamples = held;
            return reader.release();
        }
        if (! deleteStreamIfOpeningFails)
        {
            reader->input = nullptr; // the stream is still the caller's
            in->setPosition (origin);
        }
        return nullptr;
    }
};

// Says why a file the checked formats refused was refused, from its header;
// empty when no reason is found.
juce::String diagnose (const juce::File& file)
{
    juce::FileInputStream probe (file);
    if (! probe.openedOk())
        return "the file cannot be read";
    const auto container = readContainer (probe);
    if (container.damagedComments)
        return "its comment chunk announces more notes than it holds (damaged file)";

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
    {
        auto in = file.createInputStream();
        if (in == nullptr)
            break;
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (in.release(), true));
        if (reader != nullptr)
            return checkHeader (*reader, container, file.getSize());
    }
    return {};
}
} // namespace

void registerSongFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new platform::FfmpegAudioFormat(), false);
    formats.registerFormat (new CheckedFormat<juce::WavAudioFormat>(), true);
    formats.registerFormat (new CheckedFormat<juce::AiffAudioFormat>(), false);
    formats.registerFormat (new LengthCheckedFormat<juce::FlacAudioFormat, platform::flacLength>(), false);
    formats.registerFormat (new LengthCheckedFormat<juce::OggVorbisAudioFormat, platform::vorbisLength>(), false);
    formats.registerFormat (new platform::FfmpegAudioFormat ({ ".ogg" }), false);
}

const juce::StringArray& songExtensions()
{
    static const juce::StringArray extensions { ".wav", ".aif", ".aiff", ".flac", ".ogg",
                                                ".mp3", ".m4a", ".mp4", ".opus" };
    return extensions;
}

juce::String chooserPatterns()
{
    juce::StringArray patterns;
    for (const auto& e : songExtensions())
        patterns.add ("*" + e);
    return patterns.joinIntoString (";");
}

juce::File songFolder()
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    return music.isDirectory() ? music : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

bool hasSongExtension (const juce::File& file)
{
    return songExtensions().contains (file.getFileExtension().toLowerCase());
}

std::unique_ptr<juce::AudioFormatReader> openSong (juce::AudioFormatManager& formats, const juce::File& file,
                                                   juce::String& whyNot)
{
    const auto refuse = [&] (const juce::String& reason) {
        whyNot = "Cannot open " + file.getFileName() + ": " + reason;
        return std::unique_ptr<juce::AudioFormatReader>();
    };

    if (! file.existsAsFile())
        return refuse ("the file is missing");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        if (const auto reason = diagnose (file); reason.isNotEmpty())
            return refuse (reason);
        return refuse (hasSongExtension (file) ? "the file is damaged or its audio is in an encoding this program does not decode"
                                               : "not an audio file this program reads");
    }

    // Every format's reader passes the same checks (the compressed readers'
    // lengths are already bounded by what their files hold).
    if (const auto reason = checkHeader (*reader, {}, -1); reason.isNotEmpty())
        return refuse (reason);
    whyNot.clear();
    return reader;
}
} // namespace brimza::songformats
