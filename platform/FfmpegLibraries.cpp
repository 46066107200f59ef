// Opens the system's FFmpeg libraries on first use.
#include "platform/FfmpegLibraries.h"

#include <juce_core/juce_core.h>

extern "C" {
#include <libavcodec/version_major.h>
#include <libavformat/version_major.h>
#include <libavutil/version.h>
#include <libswresample/version_major.h>
}

#include <dlfcn.h>

#include <memory>

namespace brimza::platform
{
namespace
{
std::unique_ptr<FfmpegLibraries> open()
{
    // By the names the build linked against: another major version has
    // other structures behind the same headers.
    const char* names[] = { "libavutil.so." JUCE_STRINGIFY (LIBAVUTIL_VERSION_MAJOR),
                            "libswresample.so." JUCE_STRINGIFY (LIBSWRESAMPLE_VERSION_MAJOR),
                            "libavcodec.so." JUCE_STRINGIFY (LIBAVCODEC_VERSION_MAJOR),
                            "libavformat.so." JUCE_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR) };
    void* handles[std::size (names)] {};
    for (size_t i = 0; i < std::size (names); ++i)
        if ((handles[i] = dlopen (names[i], RTLD_NOW | RTLD_LOCAL)) == nullptr)
            return nullptr; // never closed: a handle opened here stays valid

    auto libraries = std::make_unique<FfmpegLibraries>();
    const auto find = [&handles] (const char* name) -> void* {
        for (auto* handle : handles)
            if (void* symbol = dlsym (handle, name))
                return symbol;
        return nullptr;
    };
#define BRIMZA_FFMPEG_LOOKUP(name)                                                                                     \
    if ((libraries->name = reinterpret_cast<decltype (libraries->name)> (find (#name))) == nullptr)                   \
        return nullptr;
    BRIMZA_FFMPEG_FUNCTIONS (BRIMZA_FFMPEG_LOOKUP)
#undef BRIMZA_FFMPEG_LOOKUP

    // Damaged files are expected and answered by the reader; the library's
    // own complaints would only fill the console.
    libraries->av_log_set_level (AV_LOG_QUIET);
    return libraries;
}
} // namespace

const FfmpegLibraries* ffmpegLibraries()
{
    static const std::unique_ptr<FfmpegLibraries> libraries = open();
    return libraries.get();
}
} // namespace brimza::platform
