#include "support/Vst3Probe.h"

#include "fxrack/vst3/Vst3Module.h"
#include "support/TestEnvironment.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace brimza::test
{
std::string probeBundlePath() { return BRIMZA_VST3_PROBE_BUNDLE; }

std::string emptyProbeBundlePath() { return BRIMZA_VST3_PROBE_EMPTY_BUNDLE; }

std::string freshProbeBundleCopy()
{
    static int copies = 0;
    const auto name = "BrimzaProbeCopy" + std::to_string (++copies);
    const juce::File original (probeBundlePath());
    const auto bundle = homeFolder().getChildFile ("probe-copies").getChildFile (juce::String (name) + ".vst3");
    const juce::File library (BrimzaPlugTorvix::Module::libraryPathOfBundle (probeBundlePath()));
    // The library inside is named after its bundle.
    const auto copied = bundle.getChildFile (library.getRelativePathFrom (original)).getSiblingFile (juce::String (name) + ".so");
    if (! copied.getParentDirectory().createDirectory() || ! library.copyFileTo (copied))
        throw std::runtime_error ("cannot copy the probe bundle to " + bundle.getFullPathName().toStdString());
    return bundle.getFullPathName().toStdString();
}

bool bundleLibraryIsLoaded (const std::string& bundlePath)
{
    const auto library = BrimzaPlugTorvix::Module::libraryPathOfBundle (bundlePath);
    void* handle = library.empty() ? nullptr : ::dlopen (library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr)
        ::dlclose (handle);
    return handle != nullptr;
}

std::string zamBundlePath (const std::string& name)
{
    return "/usr/lib/vst3/" + name + ".vst3";
}

probe::Log& probeLog() { return probe::sharedLog(); }

probe::Log& freshProbeLog()
{
    auto& log = probeLog();
    const auto componentsAlive = log.componentsAlive;
    const auto controllersAlive = log.controllersAlive;
    std::memset (&log, 0, sizeof (log));
    log.componentsAlive = componentsAlive;
    log.controllersAlive = controllersAlive;
    return log;
}

std::vector<int> probeEventsFrom (probe::Event first)
{
    const auto& log = probeLog();
    std::vector<int> events (log.events, log.events + log.numEvents);
    events.erase (events.begin(), std::find (events.begin(), events.end(), (int) first));
    return events;
}

int countProbeEvents (probe::Event event)
{
    const auto& log = probeLog();
    return (int) std::count (log.events, log.events + log.numEvents, (int) event);
}
} // namespace brimza::test
