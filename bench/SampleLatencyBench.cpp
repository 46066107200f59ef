// How long a mapped bank-sample press takes to be heard: the standalone
// processor's audio block runs at the device's pace (512 samples at 48 kHz)
// on a thread of its own while the message loop runs, and a MIDI note mapped
// to TRIGGER 1 (or 2) arrives in one block; the delay is counted from that
// block to the first block whose output carries the sample's first kick.
//
// Side by side in one run:
//  - "timer hand-off": the press waits for the processor's 33 ms timer on the
//    message thread (how presses from the audio thread used to be served);
//  - "loaded, from MIDI": the slot's file is already the song, so the audio
//    thread starts it itself;
//  - "timer hand-off, file to load" and "woken, file to load": the slot holds
//    another file, which the message thread must load first; woken at once
//    against waiting for the timer.
// Usage: brimza_sample_latency_bench [presses per row, default 100]
#include "support/AudioSynthesis.h"
#include "support/ProcessorFixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr double blockMs = 1000.0 * block / rate;

juce::File writeSong (const juce::String& name)
{
    brimza::test::DrumPattern pattern;
    pattern.seconds = 8.0;
    pattern.sampleRate = rate;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".wav");
    brimza::test::writeWav (file, brimza::test::synthesiseDrums (pattern), rate);
    return file;
}

// The device: one block every 10.7 ms; a press asked for by `pressNote` goes
// into the next block as a note on, or (with `timerHandOff`) is left for the
// timer below. Records the delay of every press in blocks.
class Device
{
public:
    explicit Device (BrimzaPlugKORVANEAudioProcessor& processor) : p (processor)
    {
        thread = std::thread ([this] { run(); });
    }
    ~Device()
    {
        running = false;
        thread.join();
    }

    std::atomic<int> pressNote { -1 };
    std::atomic<bool> timerHandOff { false };
    std::atomic<int> timerPressSlot { -1 };
    std::atomic<int> lastDelay { -1 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        auto next = juce::Time::getMillisecondCounterHiRes();
        juce::int64 blockIndex = 0, pressBlock = -1;
        while (running)
        {
            buffer.clear();
            midi.clear();
            if (const int note = pressNote.exchange (-1); note >= 0)
            {
                pressBlock = blockIndex;
                if (timerHandOff.load())
                    timerPressSlot.store (note - 36);
                else
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 64); // a one-shot slot ignores it
                }
            }
            p.processBlock (buffer, midi);
            if (pressBlock >= 0 && buffer.getMagnitude (0, block) > 0.1f)
            {
                lastDelay.store ((int) (blockIndex - pressBlock));
                pressBlock = -1;
            }
            ++blockIndex;
            next += blockMs;
            const auto wait = next - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0)
                juce::Thread::sleep ((int) wait);
        }
    }

    BrimzaPlugKORVANEAudioProcessor& p;
    std::atomic<bool> running { true };
    std::thread thread;
};

// Stands in for the processor's old hand-off: every 33 ms on the message
// thread, the press the audio thread left behind.
class HandOffTimer : public juce::Timer
{
public:
    HandOffTimer (BrimzaPlugKORVANEAudioProcessor& processor, Device& d) : p (processor), device (d) { startTimer (33); }
    ~HandOffTimer() override { stopTimer(); }
    void timerCallback() override
    {
        if (const int slot = device.timerPressSlot.exchange (-1); slot >= 0)
            p.triggerStandaloneSample (slot, true);
    }

private:
    BrimzaPlugKORVANEAudioProcessor& p;
    Device& device;
};

void pump (double ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) ms); }

struct Row
{
    const char* name;
    bool timer, load;
};

void measure (const Row& row, int presses)
{
    auto p = brimza::test::makeStandaloneProcessor();
    p->prepareToPlay (rate, block);
    p->midiMappings.clear();
    p->midiMappings.add (brimza::midi::makeSourceKey (brimza::midi::typeNoteOn, 0, 36), 0, brimza::midi::trigger1, 3, 1);
    p->midiMappings.add (brimza::midi::makeSourceKey (brimza::midi::typeNoteOn, 0, 37), 0, brimza::midi::trigger2, 3, 1);
    p->deck.loadSample (0, writeSong ("latency-a"));
    p->deck.loadSample (1, writeSong ("latency-b"));
    p->triggerStandaloneSample (0, true); // slot 0's file becomes the song

    Device device (*p);
    HandOffTimer timer (*p, device);
    device.timerHandOff.store (row.timer);

    std::vector<double> ms;
    int missed = 0;
    for (int i = 0; i < presses; ++i)
    {
        p->deck.stop();
        pump (6 * blockMs);
        // Loading rows alternate the slots, so that every press loads a file.
        const int slot = row.load ? (i + 1) % 2 : 0;
        device.lastDelay.store (-1);
        device.pressNote.store (36 + slot);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (device.lastDelay.load() < 0 && juce::Time::getMillisecondCounterHiRes() - start < 2000.0)
            pump (2);
        const int delay = device.lastDelay.load();
        if (delay < 0)
            ++missed;
        else
            ms.push_back (delay * blockMs);
    }

    std::sort (ms.begin(), ms.end());
    const auto at = [&ms] (double q) { return ms.empty() ? 0.0 : ms[(size_t) std::min ((double) ms.size() - 1, q * (double) ms.size())]; };
    std::printf ("| %-32s | %7zu | %10.1f | %8.1f | %8.1f | %6d |\n", row.name, ms.size(), at (0.5), at (0.9),
                 ms.empty() ? 0.0 : ms.back(), missed);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int presses = argc > 1 ? std::max (1, std::atoi (argv[1])) : 100;

    std::printf ("Delay from the block that carried the press to the first block that sounds, in ms (%d-sample blocks at %.0f Hz)\n\n",
                 block, rate);
    std::printf ("| %-32s | %7s | %10s | %8s | %8s | %6s |\n", "press", "presses", "median", "90th", "worst", "missed");
    std::printf ("|%s|%s|%s|%s|%s|%s|\n", std::string (34, '-').c_str(), std::string (9, '-').c_str(),
                 std::string (12, '-').c_str(), std::string (10, '-').c_str(), std::string (10, '-').c_str(),
                 std::string (8, '-').c_str());
    const Row rows[] { { "timer hand-off, loaded", true, false },
                       { "loaded, from MIDI", false, false },
                       { "timer hand-off, file to load", true, true },
                       { "woken, file to load", false, true } };
    for (const auto& row : rows)
        measure (row, presses);
    return 0;
}
