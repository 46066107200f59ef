#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace brimza::platform
{
// The FFmpeg functions the song reader calls, from the system's libraries,
// opened the first time a song needs them rather than linked. Linked, they
// and everything they link in turn (video codecs, TLS, network protocols:
// some 120 libraries) load at every start of the program and of each tool and
// test, which costs about half a second of CPU here: more than analysing a
// whole song, and for every WAV, AIFF or FLAC file nothing of it is used.
#define BRIMZA_FFMPEG_FUNCTIONS(X)                                                                                     \
    X (av_find_best_stream)                                                                                            \
    X (av_frame_alloc)                                                                                                 \
    X (av_frame_free)                                                                                                  \
    X (av_frame_unref)                                                                                                 \
    X (av_free)                                                                                                        \
    X (av_freep)                                                                                                       \
    X (av_log_set_level)                                                                                               \
    X (av_malloc)                                                                                                      \
    X (av_packet_alloc)                                                                                                \
    X (av_packet_free)                                                                                                 \
    X (av_packet_get_side_data)                                                                                        \
    X (av_packet_new_side_data)                                                                                        \
    X (av_packet_unref)                                                                                                \
    X (av_read_frame)                                                                                                  \
    X (av_rescale_q)                                                                                                   \
    X (av_seek_frame)                                                                                                  \
    X (avcodec_alloc_context3)                                                                                         \
    X (avcodec_flush_buffers)                                                                                          \
    X (avcodec_free_context)                                                                                           \
    X (avcodec_open2)                                                                                                  \
    X (avcodec_parameters_to_context)                                                                                  \
    X (avcodec_receive_frame)                                                                                          \
    X (avcodec_send_packet)                                                                                            \
    X (avformat_alloc_context)                                                                                         \
    X (avformat_close_input)                                                                                           \
    X (avformat_find_stream_info)                                                                                      \
    X (avformat_open_input)                                                                                            \
    X (avformat_seek_file)                                                                                             \
    X (avio_alloc_context)                                                                                             \
    X (avio_context_free)                                                                                              \
    X (swr_alloc_set_opts2)                                                                                            \
    X (swr_convert)                                                                                                    \
    X (swr_free)                                                                                                       \
    X (swr_init)

struct FfmpegLibraries
{
#define BRIMZA_FFMPEG_POINTER(name) decltype (&::name) name = nullptr;
    BRIMZA_FFMPEG_FUNCTIONS (BRIMZA_FFMPEG_POINTER)
#undef BRIMZA_FFMPEG_POINTER
};

// The functions, or nullptr when the libraries (of the major versions this
// program was built against) cannot be opened. Opened once, never closed;
// safe to call from any thread.
const FfmpegLibraries* ffmpegLibraries();
} // namespace brimza::platform
