#include "support/DeckFixture.h"

#include <gtest/gtest.h>

namespace brimza::test
{
TransportPump::TransportPump (StandaloneDeck& d) : deck (d)
{
    thread = std::thread ([this] {
        juce::AudioBuffer<float> buffer (2, DeckFixture::block);
        while (running.load())
        {
            const auto pull = [&buffer] (StandaloneDeck::Player& player) {
                player.transport.getNextAudioBlock (juce::AudioSourceChannelInfo (buffer));
            };
            pull (deck.song);
            for (auto& p : deck.samples)
                pull (p);
            for (auto& p : deck.tags)
                pull (p);
            for (auto& p : deck.stems)
                pull (p);
            ++count;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

TransportPump::~TransportPump()
{
    running.store (false);
    thread.join();
}

juce::File writeDrumFile (const juce::String& name, const DrumPattern& pattern, const juce::String& format)
{
    const auto wav = testFolder ("deck").getChildFile (name + ".wav");
    EXPECT_TRUE (writeWav (wav, synthesiseDrums (pattern), pattern.sampleRate));
    return format == "wav" ? wav : encode (wav, format);
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}
} // namespace brimza::test
