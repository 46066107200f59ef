// The standalone application's entry point: the framework's own, after a look
// at the wrapper's settings file, which the wrapper reads before any of our
// code would otherwise run. Built into the application only.
#include "platform/WrapperSettingsCheck.h"

#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

extern "C" int main (int argc, char* argv[])
{
    brimza::platform::setAsideUnreadableWrapperSettings (brimza::platform::wrapperSettingsFile());

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
