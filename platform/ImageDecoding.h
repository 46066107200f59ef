#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brimza::platform
{
// Decodes encoded image bytes (PNG, JPEG, GIF) into an image; an invalid image
// when the bytes are no image or are damaged. PNG and JPEG data are decoded
// here through the system's libraries with proper error recovery: the
// framework's loaders, built against those libraries on this platform, crash
// on damaged data instead of failing.
juce::Image decodeImage (const void* data, size_t size);
} // namespace brimza::platform
