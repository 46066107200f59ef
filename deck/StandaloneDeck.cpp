#include "deck/StandaloneDeck.h"

namespace brimza
{
StandaloneDeck::StandaloneDeck() = default;
StandaloneDeck::~StandaloneDeck() = default;
} // namespace brimza
