// A song reader on the system's FFmpeg libraries. The framework has no AAC,
// ALAC or Opus decoder on this platform, and its MP3 reader neither trims the
// encoder delay nor seeks exactly in VBR files.
//
// Timeline: a sample's position is its frame's presentation time minus the
// stream's start time, which is where libavcodec puts it when it applies the
// skip information the demuxer reads (LAME/Xing delay and padding, Opus
// pre-skip, MP4 edit lists). Seeks go some way before the target (the codec's
// preroll) and decode forward, discarding up to the exact sample, so a read
// after a seek returns what a linear decode returns.
//
// MP3 streams carry no timestamps: after a seek the demuxer guesses
// them (from the Xing table in VBR files, a frame or more off). For those the
// reader indexes every packet's byte position, timestamp and skip side data in
// one pass when it opens, seeks by byte to an indexed packet and puts the
// indexed timestamp back on every packet it reads.
#include "platform/FfmpegAudioFormat.h"
#include "platform/FfmpegLibraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

namespace brimza::platform
{
namespace
{
constexpr int ioBufferSize = 64 * 1024;
constexpr int minimumRate = 1000;
constexpr int maximumRate = 768000;
constexpr int maximumChannels = 64;
// More than ten hours of 20 ms packets: a file with more is not a song.
constexpr size_t maximumIndexedPackets = 2'000'000;

int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    const int got = in->read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* in = static_cast<juce::InputStream*> (opaque);
    const auto total = in->getTotalLength();
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : AVERROR (ENOSYS);

    juce::int64 target = offset;
    if (whence == SEEK_CUR)
        target += in->getPosition();
    else if (whence == SEEK_END)
        target += total;
    else if (whence != SEEK_SET)
        return AVERROR (EINVAL);

    if (target < 0 || (total >= 0 && target > total) || ! in->setPosition (target))
        return AVERROR (EIO);
    return target;
}

struct IndexedPacket
{
    int64_t pos = 0;
    int64_t pts = 0;
    juce::uint32 skipStart = 0;
    juce::uint32 skipEnd = 0;
};

class FfmpegReader final : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* in, const FfmpegLibraries& libraries)
        : juce::AudioFormatReader (in, "FFmpeg"), ffmpeg (libraries)
    {
    }

    ~FfmpegReader() override
    {
        ffmpeg.swr_free (&resampler);
        ffmpeg.av_frame_free (&frame);
        ffmpeg.av_packet_free (&packet);
        ffmpeg.avcodec_free_context (&codec);
        ffmpeg.avformat_close_input (&format);
        if (io != nullptr)
            ffmpeg.av_freep (&io->buffer);
        ffmpeg.avio_context_free (&io);
    }

    bool open()
    {
        auto* buffer = static_cast<unsigned char*> (ffmpeg.av_malloc (ioBufferSize));
        if (buffer == nullptr)
            return false;
        io = ffmpeg.avio_alloc_context (buffer, ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
        if (io == nullptr)
        {
            ffmpeg.av_free (buffer);
            return false;
        }

        format = ffmpeg.avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (ffmpeg.avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false; // frees the context and leaves null
        if (ffmpeg.avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* decoder = nullptr;
        streamIndex = ffmpeg.av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || decoder == nullptr)
            return false;
        stream = format->streams[streamIndex];
        for (unsigned int i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        codec = ffmpeg.avcodec_alloc_context3 (decoder);
        if (codec == nullptr || ffmpeg.avcodec_parameters_to_context (codec, stream->codecpar) < 0)
            return false;
        // With the packets' time base the decoder moves a frame's timestamp
        // past the samples it skips, which is what places it on the timeline.
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = 1;
        if (ffmpeg.avcodec_open2 (codec, decoder, nullptr) < 0)
            return false;

        if (codec->sample_rate < minimumRate || codec->sample_rate > maximumRate)
            return false;
        const int channels = codec->ch_layout.nb_channels;
        if (channels < 1 || channels > maximumChannels || stream->time_base.num <= 0 || stream->time_base.den <= 0)
            return false;

        packet = ffmpeg.av_packet_alloc();
        frame = ffmpeg.av_frame_alloc();
        if (packet == nullptr || frame == nullptr)
            return false;

        sampleRate = codec->sample_rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;

        const juce::String demuxer (format->iformat->name);
        // FLAC in Ogg gets neither timestamps nor packet durations from the
        // demuxer: its timeline cannot be placed. Plain FLAC is the framework's.
        if (demuxer == "ogg" && codec->codec_id == AV_CODEC_ID_FLAC)
            return false;
        indexed = demuxer == "mp3";
        startSamples = stream->start_time != AV_NOPTS_VALUE ? toSamples (stream->start_time) : 0;
        // The codec's own preroll (Opus: 80 ms) only brings its predictors
        // close; twelve times it lands on the very samples linear decoding
        // gives, at a few milliseconds of decoding per seek.
        preroll = std::max<juce::int64> ({ 8192, 4 * (juce::int64) codec->frame_size,
                                           12 * (juce::int64) stream->codecpar->seek_preroll });

        const auto estimate = scanPackets();
        if (estimate <= 0)
            return false;

        // The exact end is where a linear decode ends: decode the last stretch.
        lengthInSamples = estimate;
        juce::int64 decodedEnd = 0;
        if (seekBefore (std::max<juce::int64> (0, estimate - 16384)))
            while (decodeNextChunk())
                decodedEnd = std::max (decodedEnd, chunkStart + chunkLength);
        if (decodedEnd > 0)
            lengthInSamples = decodedEnd;

        // An MP4 edit list says where the audio ends; it only ever shortens.
        if (demuxer.contains ("mp4") && stream->duration > 0)
            lengthInSamples = std::min (lengthInSamples, toSamples (stream->duration));

        invalidateChunk();
        return lengthInSamples > 0;
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destChannels[ch] != nullptr)
                juce::FloatVectorOperations::clear (reinterpret_cast<float*> (destChannels[ch]) + startOffsetInDestBuffer, numSamples);

        auto pos = std::max<juce::int64> (startSampleInFile, 0);
        const auto end = std::min (startSampleInFile + numSamples, lengthInSamples);

        while (pos < end)
        {
            if (chunkLength > 0 && pos >= chunkStart && pos < chunkStart + chunkLength)
            {
                const auto n = (int) std::min (end - pos, chunkStart + chunkLength - pos);
                const auto from = (int) (pos - chunkStart);
                const auto to = startOffsetInDestBuffer + (int) (pos - startSampleInFile);
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (destChannels[ch] != nullptr)
                        juce::FloatVectorOperations::copy (reinterpret_cast<float*> (destChannels[ch]) + to,
                                                           chunk.getReadPointer (std::min (ch, chunk.getNumChannels() - 1), from), n);
                pos += n;
                continue;
            }

            const bool aheadOfChunk = chunkLength > 0 && pos >= chunkStart + chunkLength && pos < chunkStart + chunkLength + preroll;
            if (! aheadOfChunk && ! seekBefore (pos))
                break;

            if (! decodeUntilPast (pos))
                break; // the file ends early: the rest stays silent

            // A stretch the decoder could not produce (a damaged packet) stays silent.
            if (chunkStart > pos)
                pos = std::min (chunkStart, end);
        }
        return true;
    }

private:
    juce::int64 toSamples (int64_t timestamp) const
    {
        return ffmpeg.av_rescale_q (timestamp, stream->time_base, AVRational { 1, (int) sampleRate });
    }

    int64_t toTimestamp (juce::int64 samples) const
    {
        return ffmpeg.av_rescale_q (samples, AVRational { 1, (int) sampleRate }, stream->time_base);
    }

    void invalidateChunk()
    {
        chunkStart = 0;
        chunkLength = 0;
        placedSinceSeek = false;
    }

    // Reads every packet once: the end of the last one bounds the length by
    // what the file really holds, and raw streams get their index.
    juce::int64 scanPackets()
    {
        int64_t lastEnd = AV_NOPTS_VALUE;
        int64_t running = 0;
        while (ffmpeg.av_read_frame (format, packet) >= 0)
        {
            if (packet->stream_index == streamIndex)
            {
                const auto pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : (packet->dts != AV_NOPTS_VALUE ? packet->dts : running);
                running = pts + std::max<int64_t> (packet->duration, 0);
                lastEnd = lastEnd == AV_NOPTS_VALUE ? running : std::max (lastEnd, running);

                if (indexed && index.size() < maximumIndexedPackets && packet->pos >= 0
                    && (index.empty() || packet->pos > index.back().pos))
                {
                    IndexedPacket entry { packet->pos, pts, 0, 0 };
                    size_t size = 0;
                    if (const auto* skip = ffmpeg.av_packet_get_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, &size); skip != nullptr && size >= 8)
                    {
                        entry.skipStart = AV_RL32 (skip);
                        entry.skipEnd = AV_RL32 (skip + 4);
                    }
                    index.push_back (entry);
                }
            }
            ffmpeg.av_packet_unref (packet);
        }
        if (lastEnd == AV_NOPTS_VALUE || (indexed && index.empty()))
            return 0;
        return toSamples (lastEnd) - startSamples;
    }

    // Puts the decoder somewhere before `target`, far enough for the codec to
    // settle, ready to decode forward.
    bool seekBefore (juce::int64 target)
    {
        invalidateChunk();
        eof = false;
        drained = false;
        ffmpeg.avcodec_flush_buffers (codec);

        const auto from = std::max<juce::int64> (0, target - preroll);
        if (indexed)
        {
            auto it = std::upper_bound (index.begin(), index.end(), from, [this] (juce::int64 value, const IndexedPacket& e) {
                return value < toSamples (e.pts) - startSamples;
            });
            if (it != index.begin())
                --it;
            return ffmpeg.av_seek_frame (format, streamIndex, it->pos, AVSEEK_FLAG_BYTE) >= 0;
        }

        if (ffmpeg.avformat_seek_file (format, streamIndex, INT64_MIN, toTimestamp (from + startSamples), toTimestamp (from + startSamples), 0) >= 0)
            return true;
        return ffmpeg.av_seek_frame (format, streamIndex, toTimestamp (from + startSamples), AVSEEK_FLAG_BACKWARD) >= 0;
    }

    // Decodes forward until the current chunk reaches past `target`. When the
    // first chunk after a seek starts after the target (the demuxer landed
    // late), seeks again from further back.
    bool decodeUntilPast (juce::int64 target)
    {
        for (int attempt = 0;; ++attempt)
        {
            bool firstAfterSeek = chunkLength == 0;
            bool overshot = false;
            while (decodeNextChunk())
            {
                if (firstAfterSeek && chunkStart > target && target > 0 && attempt < 3)
                {
                    overshot = true;
                    break;
                }
                firstAfterSeek = false;
                if (chunkStart + chunkLength > target)
                    return true;
            }
            if (! overshot || ! seekBefore (std::max<juce::int64> (0, target - preroll * (4 << attempt))))
                return false;
        }
    }

    void restoreIndexedTimestamp()
    {
        auto it = std::lower_bound (index.begin(), index.end(), packet->pos,
                                    [] (const IndexedPacket& e, int64_t pos) { return e.pos < pos; });
        if (it == index.end() || it->pos != packet->pos)
        {
            packet->pts = packet->dts = AV_NOPTS_VALUE;
            return;
        }
        packet->pts = packet->dts = it->pts;

        size_t size = 0;
        auto* skip = ffmpeg.av_packet_get_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
        if (skip == nullptr && (it->skipStart != 0 || it->skipEnd != 0))
        {
            skip = ffmpeg.av_packet_new_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
            size = skip != nullptr ? 10 : 0;
        }
        if (skip != nullptr)
        {
            std::fill (skip, skip + size, (uint8_t) 0);
            if (size >= 8)
            {
                AV_WL32 (skip, it->skipStart);
                AV_WL32 (skip + 4, it->skipEnd);
            }
        }
    }

    // Decodes the next frame into the chunk. False at the end of the stream.
    bool decodeNextChunk()
    {
        const auto previousEnd = chunkStart + chunkLength;
        for (;;)
        {
            const int received = ffmpeg.avcodec_receive_frame (codec, frame);
            if (received == 0)
            {
                const bool placed = storeFrame (previousEnd);
                ffmpeg.av_frame_unref (frame);
                if (placed)
                    return true;
                continue;
            }
            // Any other answer (a frame the decoder rejects) skips that frame:
            // the stream goes on with the next packet.
            if (received == AVERROR_EOF || eof)
                return false;

            if (drained)
            {
                eof = true;
                return false;
            }

            if (ffmpeg.av_read_frame (format, packet) < 0)
            {
                ffmpeg.avcodec_send_packet (codec, nullptr);
                drained = true;
                continue;
            }
            if (packet->stream_index == streamIndex)
            {
                if (indexed)
                    restoreIndexedTimestamp();
                ffmpeg.avcodec_send_packet (codec, packet); // a damaged packet is dropped by the decoder
            }
            ffmpeg.av_packet_unref (packet);
        }
    }

    bool storeFrame (juce::int64 previousEnd)
    {
        const int samples = frame->nb_samples;
        if (samples <= 0 || frame->ch_layout.nb_channels != (int) numChannels || frame->sample_rate != (int) sampleRate)
            return false;

        if (resampler == nullptr || frame->format != resamplerFormat)
        {
            ffmpeg.swr_free (&resampler);
            if (ffmpeg.swr_alloc_set_opts2 (&resampler, &frame->ch_layout, AV_SAMPLE_FMT_FLTP, frame->sample_rate, &frame->ch_layout,
                                     (AVSampleFormat) frame->format, frame->sample_rate, 0, nullptr)
                    < 0
                || ffmpeg.swr_init (resampler) < 0)
            {
                ffmpeg.swr_free (&resampler);
                return false;
            }
            resamplerFormat = frame->format;
        }

        chunk.setSize ((int) numChannels, samples, false, false, true);
        auto** out = const_cast<uint8_t**> (reinterpret_cast<uint8_t* const*> (chunk.getArrayOfWritePointers()));
        const int converted = ffmpeg.swr_convert (resampler, out, samples, const_cast<const uint8_t**> (frame->extended_data), samples);
        if (converted <= 0)
            return false;

        // Until a frame with a timestamp arrives after a seek, nothing says
        // where the decoded samples belong: they are dropped.
        const auto timestamp = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        if (timestamp == AV_NOPTS_VALUE && ! placedSinceSeek)
            return false;
        placedSinceSeek = true;
        chunkStart = timestamp != AV_NOPTS_VALUE ? toSamples (timestamp) - startSamples : previousEnd;
        chunkLength = converted;
        return true;
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerFormat = -1;
    const FfmpegLibraries& ffmpeg;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;

    bool indexed = false;
    std::vector<IndexedPacket> index;
    juce::int64 startSamples = 0;
    juce::int64 preroll = 0;

    juce::AudioBuffer<float> chunk;
    juce::int64 chunkStart = 0;
    int chunkLength = 0;
    bool eof = false;
    bool drained = false;
    bool placedSinceSeek = false;
};
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat (juce::StringArray extensions) : juce::AudioFormat ("FFmpeg", extensions)
{
}

juce::StringArray FfmpegAudioFormat::defaultExtensions()
{
    return { ".mp3", ".m4a", ".mp4", ".opus" };
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto* libraries = ffmpegLibraries();
    if (libraries == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }

    auto reader = std::make_unique<FfmpegReader> (sourceStream, *libraries);
    if (reader->open())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}
} // namespace brimza::platform
