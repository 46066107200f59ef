#pragma once

#include "vst3probe/ProbeLog.h"

#include <string>
#include <vector>

namespace brimza::test
{
// The probe VST3 bundle built beside the tests (several effect classes, one
// separate controller) and the one that holds only a controller.
std::string probeBundlePath();
std::string emptyProbeBundlePath();

// A bundle of Debian's zam-plugins, e.g. zamBundlePath ("ZamDelay").
std::string zamBundlePath (const std::string& name);

// The probe's call log, cleared. The probe's library is loaded here too and
// stays loaded for the whole test process, so the log outlives the host's
// own load and unload of the bundle.
probe::Log& freshProbeLog();
probe::Log& probeLog();

// The probe's recorded events from the first occurrence of `first` on.
std::vector<int> probeEventsFrom (probe::Event first);
int countProbeEvents (probe::Event event);
} // namespace brimza::test
