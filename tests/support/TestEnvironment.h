#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <string>

namespace brimza::test
{
// The whole test program: points HOME and XDG_CONFIG_HOME at a fresh
// temporary folder before anything touches the file system, runs the tests
// with the framework initialised and removes the folder at the end.
int runTestProgram (int argc, char** argv);

void setHomeFolder (const std::string& path);

// What DISPLAY holds while the test program has no display of its own: a
// name no X server answers to. Left unset, Xlib and the framework would try
// ":0", where another program's server may come and go.
constexpr const char* noDisplay = "brimza-headless";

// The fresh folder that HOME points at for this test process.
juce::File homeFolder();

// Runs the message loop until `done` returns true or the timeout passes.
bool pumpMessagesUntil (const std::function<bool()>& done, int timeoutMs = 20000);

// How long a test waits for an event sent through the X server (a click, a
// key) to take effect in a window. The editor's message loop takes events
// between paints, and a sanitizer build paints about ten times slower: its
// loop runs seconds behind while the window is busy.
constexpr int windowEventTimeoutMs = 30000;

// Runs the message loop for the given time.
void pumpMessages (int milliseconds);
} // namespace brimza::test
