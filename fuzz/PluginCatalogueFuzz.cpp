// The plug-in catalogue ("Vst3Inventory.xml") and the quarantine file as the
// inventory finds them when it is made at start-up.
#include "fuzz/FuzzSupport.h"
#include "fxrack/Vst3Inventory.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto folder = brimza::Vst3Inventory().settingsFolder();
    brimza::fuzz::writeInput (folder.getChildFile ("Vst3Inventory.xml"), data, size);
    brimza::fuzz::writeInput (folder.getChildFile ("PluginScanQuarantine.txt"), data, size);
    {
        brimza::Vst3Inventory inventory;
        inventory.getPlugins();
    }
    brimza::fuzz::removeSetAside (folder);
    return 0;
}
