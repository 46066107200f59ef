#pragma once

#include <functional>

namespace brimza::platform
{
// Whether the key with this framework key code is held down at this moment,
// asked of the window system. False where there is no display to ask (the
// framework's own query needs one). Message thread.
bool isKeyCurrentlyDown (int keyCode);

// Replaces the window system's answer (tests); an empty function restores it.
void setKeyStateSource (std::function<bool (int keyCode)> source);
} // namespace brimza::platform
