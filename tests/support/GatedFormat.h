#pragma once

// An audio format whose files stand for a slow disk or a long file that the
// test holds still: files ending in ".gated" decode as a 440 Hz tone; opening
// one waits while `openingHeld` is set, and every read that reaches past
// `holdFrom` waits while the gate is shut.
#include "support/TestFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>

namespace brimza::test
{
struct Gate
{
    std::atomic<bool> open { true };
    std::atomic<int> waiting { 0 };
    std::atomic<bool> openingHeld { false };
    std::atomic<juce::int64> holdFrom { 0 }; // reads ending after this sample wait

    void pass()
    {
        if (open.load())
            return;
        ++waiting;
        while (! open.load())
            juce::Thread::sleep (1);
        --waiting;
    }
};

class GatedFormat : public juce::AudioFormat
{
public:
    static constexpr double rate = 44100.0;

    GatedFormat (Gate& g, double seconds = 8.0) : juce::AudioFormat ("Gated", ".gated"), gate (g), length ((juce::int64) (seconds * rate)) {}

    juce::Array<int> getPossibleSampleRates() override { return { (int) rate }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        if (gate.openingHeld.load())
        {
            ++gate.waiting;
            while (gate.openingHeld.load())
                juce::Thread::sleep (1);
            --gate.waiting;
        }
        return new Reader (gate, length);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;

private:
    struct Reader : juce::AudioFormatReader
    {
        Reader (Gate& g, juce::int64 samples) : juce::AudioFormatReader (nullptr, "Gated"), gate (g)
        {
            sampleRate = rate;
            bitsPerSample = 32;
            lengthInSamples = samples;
            numChannels = 2;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
        {
            if (start + numSamples > gate.holdFrom.load())
                gate.pass();
            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        reinterpret_cast<float*> (dest[ch])[offset + i] =
                            0.5f * (float) std::sin ((double) (start + i) * 440.0 * juce::MathConstants<double>::twoPi / rate);
            return true;
        }

        Gate& gate;
    };

    Gate& gate;
    const juce::int64 length;
};

// A ".gated" file in the test folder `folder` (its bytes are never read).
inline juce::File gatedFile (const juce::String& folder, const juce::String& name)
{
    const auto file = testFolder (folder).getChildFile (name + ".gated");
    file.replaceWithText ("held by the test");
    return file;
}
} // namespace brimza::test
