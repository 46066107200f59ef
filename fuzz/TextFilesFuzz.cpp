// The other text files read at start-up: the effect-maker exclusions (which
// must also come back as they were saved), the standalone wrapper's settings
// (whatever the check lets through goes on to the framework's own reader, as
// at start-up) and the stem engine's settings.
#include "fuzz/FuzzSupport.h"
#include "fxrack/FxMakerExclusions.h"
#include "platform/TextFileReading.h"
#include "platform/WrapperSettingsCheck.h"
#include "stemengine/SeparatorSettings.h"

#include <cstdio>
#include <cstdlib>

namespace
{
void exclusions (const std::uint8_t* data, size_t size)
{
    const auto file = brimza::fuzz::writeInput (brimza::makers::exclusionsFile(), data, size);
    const auto makers = brimza::makers::loadExclusions (file);
    if (! makers.isEmpty() && brimza::makers::saveExclusions (file, makers)
        && brimza::makers::loadExclusions (file) != makers)
    {
        std::fprintf (stderr, "the exclusions list changed on its way through the file\n");
        std::abort();
    }
    brimza::fuzz::removeSetAside (file.getParentDirectory());
}

void wrapperSettings (const std::uint8_t* data, size_t size)
{
    const auto file = brimza::fuzz::writeInput (brimza::platform::wrapperSettingsFile(), data, size);
    if (! brimza::platform::setAsideUnreadableWrapperSettings (file))
    {
        juce::PropertiesFile settings (brimza::platform::wrapperSettingsOptions());
        const auto& all = settings.getAllProperties();
        for (int i = 0; i < all.size(); ++i)
            settings.getXmlValue (all.getAllKeys()[i]);
    }
    brimza::fuzz::removeSetAside (file.getParentDirectory());
}

void stemSettings (const std::uint8_t* data, size_t size)
{
    const auto reading = brimza::textfile::decode (data, size);
    if (! reading.wasRead())
        return;
    brimza::stems::SeparatorSettings settings;
    juce::String error;
    settings.parse (reading.text, error);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    exclusions (data, size);
    wrapperSettings (data, size);
    stemSettings (data, size);
    return 0;
}
