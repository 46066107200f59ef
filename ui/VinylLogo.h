#pragma once

#include <cstddef>

namespace brimza
{
// The encoded PNG bytes of the turntable's built-in label image.
const void* vinylLogoPngData() noexcept;
size_t vinylLogoPngSize() noexcept;
} // namespace brimza
