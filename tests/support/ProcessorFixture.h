#pragma once

#include "app/processor/PluginProcessor.h"

#include <memory>

namespace brimza::test
{
// Builds the processor as the standalone application builds it (the deck is
// only used there).
inline std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> makeStandaloneProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace brimza::test
