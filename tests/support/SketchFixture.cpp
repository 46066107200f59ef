#include "support/SketchFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include "platform/SongFormats.h"

namespace brimza::test
{
juce::File hydrogenKit (const juce::String& kit)
{
    return juce::File ("/usr/share/hydrogen/data/drumkits").getChildFile (kit);
}

juce::File writeFloatWav (const juce::String& folder, const juce::String& name, const juce::AudioBuffer<float>& audio,
                          double sampleRate)
{
    const auto file = testFolder (folder).getChildFile (name);
    EXPECT_TRUE (writeWav (file, audio, sampleRate, {}, 32)) << file.getFullPathName();
    return file;
}

juce::AudioBuffer<float> constantAudio (float level, int length, int channels)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), level, length);
    return audio;
}

SketchModeEngine::SampleData* constantSample (SketchModeEngine& engine, float level, int length, double sampleRate)
{
    static int serial = 0;
    const auto file = writeFloatWav ("sketch-constants", "level-" + juce::String (++serial) + ".wav",
                                     constantAudio (level, length), sampleRate);
    auto* sample = engine.decodeSample (file);
    EXPECT_NE (sample, nullptr);
    return sample;
}

void giveDrum (SketchModeEngine& engine, int pad, float level, int length, int role)
{
    auto& p = engine.pads[(size_t) pad];
    p.drum.store (constantSample (engine, level, length));
    p.role.store (role);
    p.layer.store (SketchModeEngine::layerDrum);
}

void fillBusySession (SketchModeEngine& sketch, const juce::String& folder)
{
    for (int pad = 8; pad < 16; ++pad)
        giveDrum (sketch, pad, 0.02f, 9000, SketchModeEngine::defaultRoles[(size_t) pad]);
    sketch.loadSourceIntoPad (2, writeFloatWav (folder, "loop.wav", constantAudio (0.03f, 48000, 2)));
    sketch.chopSource (SketchModeEngine::chopEqual);
    sketch.activeBank = 0;
    for (int s = 0; s < 32; s += 2)
    {
        sketch.drumPattern[0][(size_t) (8 + s % 8)][(size_t) s] = 1;
        sketch.pattern[0][(size_t) (s % 3)][(size_t) s] = 1;
        sketch.chopFlags[0][(size_t) (s % 3)][(size_t) s] = s % 4 == 0 ? 1 : 0;
        sketch.sources[0][(size_t) (s % 3)][(size_t) s] = 2;
    }
    sketch.clipBars[0] = 2;
    sketch.clickEnabled = true;
    sketch.precountBars = 1;
    sketch.toggleRecord();
}
} // namespace brimza::test

namespace brimza::test
{
ReadAudio readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ReadAudio result;
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return result;
    result.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&result.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bits = reader->bitsPerSample;
    return result;
}
} // namespace brimza::test
