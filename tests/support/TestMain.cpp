// Entry point of the test program. Before anything touches the file system it
// points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so that no test
// can read or write a real user's data, and removes that folder at the end.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "support/TestEnvironment.h"

namespace
{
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
} // namespace

int main (int argc, char** argv)
{
    const auto home = makeFreshHome();
    const auto config = home + "/.config";
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.c_str(), 1);
    brimza::test::setHomeFolder (home);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRunning;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
