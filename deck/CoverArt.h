#pragma once

#include <juce_graphics/juce_graphics.h>

namespace brimza
{
// The cover art of a song file: the first embedded picture that decodes, front
// covers first, as the platform's tag reader (TagLib) finds them; else, from
// the own readers, FLAC and Ogg picture blocks, else the file's first ID3v2
// "APIC" frame.
// An invalid image when there is none or nothing decodes; never fails louder.
juce::Image findCoverArt (const juce::File& file);
} // namespace brimza
