// A saved Sketch session as it comes out of a state's XML, restored into a
// new engine as at start-up. An engine keeps every sample it decoded until it
// is destroyed (the audio thread may still play one), so one engine for the
// whole run would grow without end.
#include "fuzz/FuzzSupport.h"
#include "platform/XmlReading.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (const auto xml = brimza::xml::parse (data, size))
    {
        auto engine = std::make_unique<brimza::SketchModeEngine>();
        engine->restoreState (juce::ValueTree::fromXml (*xml));
    }
    return 0;
}
