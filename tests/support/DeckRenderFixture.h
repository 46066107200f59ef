#pragma once

#include "deck/DeckRender.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace brimza::test
{
// A deck prepared for 48 kHz stereo in 512-sample blocks, in deck mode, with
// helpers that make test files of known content and render blocks.
struct DeckRenderFixture
{
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    DeckRenderFixture()
    {
        deck.prepare (rate, block, 2);
        deck.inputMode.store (0);
    }

    // A stereo file of 32-bit float samples, so that values survive exactly.
    static juce::File writeFile (const juce::String& name, int samples, const std::function<float (int)>& valueAt)
    {
        juce::AudioBuffer<float> audio (2, samples);
        for (int i = 0; i < samples; ++i)
            for (int ch = 0; ch < 2; ++ch)
                audio.setSample (ch, i, valueAt (i));
        const auto file = testFolder ("deck-render").getChildFile (name + ".wav");
        writeWav (file, audio, rate, {}, 32);
        return file;
    }

    static juce::File constantFile (const juce::String& name, float value, double seconds)
    {
        return writeFile (name, (int) (seconds * rate), [value] (int) { return value; });
    }

    // Reads the player's file straight from its decoder: no read-ahead
    // thread, no rate correction, so every block holds exactly the file's
    // next samples.
    static void readWithoutReadAhead (StandaloneDeck::Player& player)
    {
        player.transport.setSource (nullptr);
        player.readAhead.reset(); // nothing else may pull the decoder now
        player.transport.setSource (player.readerSource.get(), 0, nullptr, 0.0, 2);
    }

    void loadSong (const juce::File& file)
    {
        ASSERT_TRUE (deck.loadSong (file));
        readWithoutReadAhead (deck.song);
    }

    void loadStem (int index, const juce::File& file)
    {
        ASSERT_TRUE (deck.loadPlayer (deck.stems[(size_t) index], file, false));
        readWithoutReadAhead (deck.stems[(size_t) index]);
    }

    // One block of n samples whose input holds `input` on every channel.
    juce::AudioBuffer<float> render (float input = 0.0f, int n = block, double tempo = 120.0)
    {
        juce::AudioBuffer<float> buffer (2, n);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, n);
        timing = renderDeckBlock (deck, buffer, tempo);
        return buffer;
    }

    StandaloneDeck deck;
    DeckTiming timing;
};
} // namespace brimza::test
