// A saved Sketch session as it comes out of a state's XML.
#include "fuzz/FuzzSupport.h"
#include "platform/XmlReading.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static brimza::SketchModeEngine engine;
    if (const auto xml = brimza::xml::parse (data, size))
        engine.restoreState (juce::ValueTree::fromXml (*xml));
    return 0;
}
