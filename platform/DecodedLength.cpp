#include "platform/DecodedLength.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>

namespace brimza::platform
{
namespace
{
struct Source
{
    juce::InputStream& in;
    juce::int64 origin;
    juce::int64 counted = 0;
};

struct RestorePosition
{
    juce::InputStream& in;
    juce::int64 position = in.getPosition();
    ~RestorePosition() { in.setPosition (position); }
};

FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& source = *static_cast<Source*> (data);
    const int got = source.in.read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
    *bytes = (size_t) std::max (got, 0);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus flacSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    auto& source = *static_cast<Source*> (data);
    return source.in.setPosition (source.origin + (juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                         : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
}

FLAC__StreamDecoderTellStatus flacTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    auto& source = *static_cast<Source*> (data);
    *offset = (FLAC__uint64) (source.in.getPosition() - source.origin);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacStreamLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    auto& source = *static_cast<Source*> (data);
    const auto total = source.in.getTotalLength();
    if (total < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = (FLAC__uint64) (total - source.origin);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEof (const FLAC__StreamDecoder*, void* data)
{
    return static_cast<Source*> (data)->in.isExhausted();
}

FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
{
    static_cast<Source*> (data)->counted += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

bool believable (juce::InputStream& in, juce::int64 origin, juce::int64 length)
{
    const auto total = in.getTotalLength();
    return length >= 0 && (total < 0 || length / mostSamplesPerByte <= std::max<juce::int64> (0, total - origin));
}

size_t vorbisRead (void* buffer, size_t size, size_t count, void* data)
{
    auto& source = *static_cast<Source*> (data);
    if (size == 0)
        return 0;
    const auto wanted = (int) std::min<size_t> (size * count, 1 << 20);
    return (size_t) std::max (source.in.read (buffer, wanted), 0) / size;
}

int vorbisSeek (void* data, ogg_int64_t offset, int whence)
{
    auto& source = *static_cast<Source*> (data);
    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += source.in.getPosition() - source.origin;
    else if (whence == SEEK_END)
        target += source.in.getTotalLength() - source.origin;
    return source.in.setPosition (source.origin + target) ? 0 : -1;
}

long vorbisTell (void* data)
{
    auto& source = *static_cast<Source*> (data);
    return (long) (source.in.getPosition() - source.origin);
}
} // namespace

juce::int64 flacLength (juce::InputStream& in, juce::int64 origin, juce::int64 declared)
{
    RestorePosition restore { in };
    Source source { in, origin };
    if (believable (in, source.origin, declared))
        return declared;

    in.setPosition (origin);
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return -1;
    juce::int64 result = -1;
    if (FLAC__stream_decoder_init_stream (decoder, flacRead, flacSeek, flacTell, flacStreamLength, flacEof, flacWrite, nullptr,
                                          flacError, &source)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        // Damaged frames are skipped by the decoder; the count is what decodes.
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
        result = source.counted;
    }
    FLAC__stream_decoder_delete (decoder);
    return result;
}

juce::int64 vorbisLength (juce::InputStream& in, juce::int64 origin, juce::int64)
{
    RestorePosition restore { in };
    Source source { in, origin };
    in.setPosition (origin);
    const ov_callbacks seekable { vorbisRead, vorbisSeek, nullptr, vorbisTell };
    OggVorbis_File file;
    if (ov_open_callbacks (&source, &file, nullptr, 0, seekable) != 0)
        return -1;
    const auto declared = (juce::int64) ov_pcm_total (&file, -1);
    ov_clear (&file);
    return believable (in, origin, declared) ? declared : -1;
}
} // namespace brimza::platform
