#include "platform/KeyState.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brimza::platform
{
namespace
{
std::function<bool (int)>& keyStateSource()
{
    static std::function<bool (int)> source;
    return source;
}
} // namespace

bool isKeyCurrentlyDown (int keyCode)
{
    if (auto& source = keyStateSource())
        return source (keyCode);

    // Without a display the framework's query would dereference a missing
    // connection.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    return juce::KeyPress::isKeyCurrentlyDown (keyCode);
}

void setKeyStateSource (std::function<bool (int)> source) { keyStateSource() = std::move (source); }
} // namespace brimza::platform
