#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace brimza
{
// The ten colour themes of the waveform view, also used by the level meter.
// Each is four ARGB colours: low energy, top of the body gradient, high
// energy and the outline.
struct WavePalette
{
    juce::uint32 low, body, high, outline;
};

inline constexpr std::array<WavePalette, 10> wavePalettes { {
    { 0xff22b8ff, 0xff22b8ff, 0xff22b8ff, 0xffa9e8ff },
    { 0xff42ed89, 0xff42ed89, 0xff42ed89, 0xffb7ffd1 },
    { 0xffffc247, 0xffffc247, 0xffffc247, 0xffffe3a1 },
    { 0xffff4f87, 0xffff4f87, 0xffff4f87, 0xffffb2cb },
    { 0xffc078ff, 0xffc078ff, 0xffc078ff, 0xffe3c1ff },
    { 0xff176cff, 0xff26e6ff, 0xffff4fd8, 0xff59e8ff },
    { 0xff17a35b, 0xff63f28f, 0xffffd34d, 0xff51ff9b },
    { 0xff6b45ff, 0xffc75cff, 0xffff526f, 0xffdb8cff },
    { 0xff00d8ff, 0xffffee52, 0xffff453d, 0xffffffff },
    { 0xff67717f, 0xffcbd7e5, 0xffffffff, 0xffe8f4ff },
} };

// The palette for a stored index; out-of-range indices take the nearest one.
inline const WavePalette& wavePaletteAt (int index) noexcept
{
    return wavePalettes[(size_t) juce::jlimit (0, (int) wavePalettes.size() - 1, index)];
}
} // namespace brimza
