#include "control/BrimzaLink.h"

namespace brimza
{
BrimzaLink::BrimzaLink() = default;
BrimzaLink::~BrimzaLink() { disconnect(); }

void BrimzaLink::setCommandCallback (CommandCallback callback)
{
    const juce::ScopedLock sl (lock);
    commandCallback = std::move (callback);
}

void BrimzaLink::disconnect()
{
    const juce::ScopedLock sl (lock);
    statusText = "LINK OFF";
}

juce::String BrimzaLink::getStatusText() const
{
    const juce::ScopedLock sl (lock);
    return statusText;
}
} // namespace brimza
