#include "support/Vst3Probe.h"

#include "fxrack/vst3/Vst3Module.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace brimza::test
{
std::string probeBundlePath() { return BRIMZA_VST3_PROBE_BUNDLE; }

std::string emptyProbeBundlePath() { return BRIMZA_VST3_PROBE_EMPTY_BUNDLE; }

std::string zamBundlePath (const std::string& name)
{
    // The zam reverb plans its FFTs through libfftw3f, which keeps its planner
    // memory for the life of the library. Unloading the plug-in unloads that
    // library too, and the leak checker then reports the memory as lost;
    // keeping the library loaded keeps it reachable.
    static const bool fftwKeptLoaded = ::dlopen ("libfftw3f.so.3", RTLD_NOW | RTLD_NODELETE) != nullptr;
    (void) fftwKeptLoaded;
    return "/usr/lib/vst3/" + name + ".vst3";
}

probe::Log& probeLog()
{
    static probe::Log* log = []
    {
        const auto library = BrimzaPlugTorvix::Module::libraryPathOfBundle (probeBundlePath());
        void* handle = ::dlopen (library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error ("probe bundle not loadable: " + library);
        auto get = reinterpret_cast<probe::GetLogFunction> (::dlsym (handle, probe::logSymbol));
        if (get == nullptr)
            throw std::runtime_error ("probe bundle exports no log");
        return get();
    }();
    return *log;
}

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
