/* A VST3 module that takes the host process down as soon as the host asks for
   its plug-in factory: the stand-in for a plug-in that crashes while it is
   being examined. Its module entry succeeds, so the crash happens where a real
   broken plug-in would crash a scan. */
#include <stdlib.h>

#define EXPORT __attribute__ ((visibility ("default")))

EXPORT int ModuleEntry (void* sharedLibraryHandle)
{
    (void) sharedLibraryHandle;
    return 1;
}

EXPORT int ModuleExit (void)
{
    return 1;
}

EXPORT void* GetPluginFactory (void)
{
    abort();
    return 0;
}
