#pragma once

#include "support/ProcessorFixture.h"
#include "support/TestFiles.h"

#include <atomic>
#include <thread>

namespace brimza::test
{
// The processor as the standalone application builds it, with its audio
// device prepared (44.1 kHz, 512-sample blocks, stereo), and its deck.
struct DeckFixture
{
    static constexpr double rate = 44100.0;
    static constexpr int block = 512;

    DeckFixture() : processor (makeStandaloneProcessor()), deck (processor->deck)
    {
        processor->prepareToPlay (rate, block);
    }

    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor;
    StandaloneDeck& deck;
};

// Stands in for the audio device: pulls every player's transport one block at
// a time on its own thread, so that transport stops are acknowledged and
// playing transports move on, as they do while the device runs.
class TransportPump
{
public:
    explicit TransportPump (StandaloneDeck& d);
    ~TransportPump();

    // Blocks pulled so far.
    int blocks() const noexcept { return count.load(); }

private:
    StandaloneDeck& deck;
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::thread thread;
};

// A drum loop written as a WAV file in the "deck" test folder and, for "flac"
// or "mp3", encoded from it.
juce::File writeDrumFile (const juce::String& name, const DrumPattern& pattern, const juce::String& format = "wav");

// Waits (pumping the message loop) until `condition` holds or `timeoutMs` passes.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000);
} // namespace brimza::test
