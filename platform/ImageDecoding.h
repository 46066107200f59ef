#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brimza::platform
{
// Decodes PNG or JPEG bytes into an image; an invalid image when the bytes
// are neither, are damaged, or describe a picture larger than 8192 pixels on
// a side. Both are decoded here through the system's libraries with proper
// error recovery: the framework's loaders, built against those libraries on
// this platform, crash on damaged data instead of failing. Other formats are
// refused.
juce::Image decodeImage (const void* data, size_t size);

// A picture file larger than this is not read at all: 8192 pixels square
// compress to far less.
constexpr juce::int64 maxImageFileBytes = 64 * 1024 * 1024;
} // namespace brimza::platform
