#include "support/TestEnvironment.h"

namespace brimza::test
{
namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}
} // namespace

void setHomeFolder (const std::string& path) { homePath() = path; }

juce::File homeFolder() { return juce::File (juce::String (homePath())); }

bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace brimza::test
