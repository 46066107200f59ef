#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace brimza::test
{
namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}

std::string makeFreshHome()
{
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/brimza-test-home-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }
    return pattern;
}

// The test user has been asked once whether the application may read keys
// typed into other programs, and said no: without this the first standalone
// editor on a display would open that question over itself and block every
// test that clicks or types into it. The application's settings file is
// written the way the framework writes it; tests of the question remove it.
void answerGlobalKeysQuestion (const std::string& home)
{
    const auto config = juce::File (juce::String (home)).getChildFile (".config");
    config.createDirectory();
    config.getChildFile ("BrimzaPlugKORVANE.settings")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                          "  <VALUE name=\"BrimzaPlugKORVANEAccessibilityPromptShown\" val=\"1\"/>\n"
                          "</PROPERTIES>\n");
}
} // namespace

int runTestProgram (int argc, char** argv)
{
    const auto home = makeFreshHome();
    const auto config = home + "/.config";
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    setHomeFolder (home);
    answerGlobalKeysQuestion (home);
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", noDisplay, 1);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRunning;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}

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
