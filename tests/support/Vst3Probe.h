#pragma once

#include "fxrack/vst3probe/ProbeLog.h"

#include <string>
#include <vector>

namespace brimza::test
{
// The probe VST3 bundle built beside the tests (several effect classes, one
// separate controller) and the one that holds only a controller.
std::string probeBundlePath();
std::string emptyProbeBundlePath();

// A new copy of the probe bundle under a name of its own, made on each call:
// its library has not been loaded in this process yet, as if the program had
// just started. It records into the same log as the probe.
std::string freshProbeBundleCopy();

// A bundle of Debian's zam-plugins, e.g. zamBundlePath ("ZamDelay").
std::string zamBundlePath (const std::string& name);

// Whether the shared library of a bundle is loaded in this process (asked
// without loading it).
bool bundleLibraryIsLoaded (const std::string& bundlePath);

// The probe's call log, cleared. Reading it does not load the probe bundle.
probe::Log& freshProbeLog();
probe::Log& probeLog();

// The probe's recorded events from the first occurrence of `first` on.
std::vector<int> probeEventsFrom (probe::Event first);
int countProbeEvents (probe::Event event);
} // namespace brimza::test
