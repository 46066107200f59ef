#include "fxrack/FxBusRack.h"

namespace brimza
{
FxBusRack::FxBusRack() = default;
FxBusRack::~FxBusRack() = default;
} // namespace brimza
