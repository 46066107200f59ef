#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace brimza
{
// The link between two instances on the local network.
class BrimzaLink
{
public:
    using CommandCallback = std::function<void (const juce::String& command, const juce::StringArray& args)>;

    BrimzaLink();
    ~BrimzaLink();

    void setCommandCallback (CommandCallback callback);

    // Closes every connection and the discovery; safe when nothing is open.
    void disconnect();

    juce::String getStatusText() const;

private:
    mutable juce::CriticalSection lock;
    CommandCallback commandCallback;
    juce::String statusText { "LINK OFF" };
};
} // namespace brimza
