#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brimza
{
// The cover art of a song file: the first embedded picture that decodes (FLAC
// and Ogg picture blocks), else the picture of the file's ID3v2 "APIC" frame.
// An invalid image when there is none or nothing decodes; never fails louder.
juce::Image findCoverArt (const juce::File& file);
} // namespace brimza
