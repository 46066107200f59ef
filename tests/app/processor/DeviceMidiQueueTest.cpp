#include "support/AllocationCounter.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

TEST (DeviceMidiQueue, AudioBlockTakesDeviceMidiWithoutAllocating)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer hostMidi;

    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 50; ++i)
            p->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 36 + i % 16, (juce::uint8) 100));

        buffer.clear();
        brimza::test::AllocationCounter allocations;
        p->processBlock (buffer, hostMidi);
        EXPECT_EQ (allocations.count(), 0u) << "block " << block;
        EXPECT_EQ (p->pendingDeviceMidi.getNumEvents(), 0);
    }
}

TEST (DeviceMidiQueue, QueueStaysBoundedWhileNoAudioRuns)
{
    auto p = brimza::test::makeStandaloneProcessor();
    for (int i = 0; i < 100000; ++i)
        p->handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, i % 128));
    EXPECT_LE (p->pendingDeviceMidi.data.size(), BrimzaPlugKORVANEAudioProcessor::deviceMidiQueueBytes);
    EXPECT_GT (p->pendingDeviceMidi.getNumEvents(), 0);
}
