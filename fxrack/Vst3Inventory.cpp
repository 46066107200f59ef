#include "fxrack/Vst3Inventory.h"

namespace brimza
{
Vst3Inventory::Vst3Inventory() = default;
Vst3Inventory::~Vst3Inventory() = default;
} // namespace brimza
