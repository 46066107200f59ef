#pragma once

#include "app/processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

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

// Runs the message loop until the deck has put in place every load started
// so far (songs with their analysis, samples, banks, tags) and no sample
// press waits for its song; false when that takes longer than a minute.
inline bool waitForDeckLoads (BrimzaPlugKORVANEAudioProcessor& processor, int timeoutMs = 60000)
{
    return pumpMessagesUntil (
        [&] {
            return ! processor.deck.hasPendingLoads() && ! processor.isSamplePressWaiting()
                && processor.deck.isSongAnalysed();
        }, timeoutMs);
}
} // namespace brimza::test
