#pragma once

#include "deck/StandaloneDeck.h"

namespace brimza
{
// What the deck widgets read of the song deck, each computed the same way
// wherever it is shown.

inline bool songLoaded (const StandaloneDeck& deck) noexcept
{
    return deck.song.readerSource != nullptr;
}

// The song is heard moving: its transport runs. (The vinyl brake is an
// effect after the deck; the deck itself never rests while running.)
inline bool songAudiblyPlaying (const StandaloneDeck& deck) noexcept
{
    return deck.song.transport.isPlaying();
}

// Song length in seconds: total frames over the transport's rate, 0 while
// that rate is not known.
inline double songLengthSeconds (const StandaloneDeck& deck) noexcept
{
    return deck.song.transport.getLengthInSeconds();
}
} // namespace brimza
