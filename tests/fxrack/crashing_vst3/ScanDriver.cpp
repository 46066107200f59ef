// Runs one plug-in inventory scan over the default VST3 locations, as the
// application does, and prints what the inventory then offers:
//   brimza_inventory_scan_driver [--full]
//   PLUGIN<TAB>identifier<TAB>name<TAB>maker<TAB>category   (one line each)
//   SCAN FINISHED
// HOME and XDG_CONFIG_HOME choose the data folder and the user's VST3 folder.
// A plug-in that crashes during the scan ends this process with it. Exit
// status 3 when the scan does not finish within a minute.
#include "fxrack/Vst3Inventory.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    const bool full = argc > 1 && juce::String (argv[1]) == "--full";

    juce::ScopedJuceInitialiser_GUI juceRunning;
    int status = 0;
    {
        brimza::Vst3Inventory inventory;
        inventory.startScan (full);

        const auto deadline = juce::Time::getMillisecondCounter() + 60000u;
        while (inventory.isScanning() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        if (inventory.isScanning())
        {
            std::fprintf (stderr, "scan did not finish\n");
            status = 3;
        }
        else
        {
            for (const auto& d : inventory.getPlugins())
                std::printf ("PLUGIN\t%s\t%s\t%s\t%s\n", d.fileOrIdentifier.toRawUTF8(), d.name.toRawUTF8(),
                             d.manufacturerName.toRawUTF8(), d.category.toRawUTF8());
            std::printf ("SCAN FINISHED\n");
        }
        std::fflush (stdout);
    }
    return status;
}
