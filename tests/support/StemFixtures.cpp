#include "support/StemFixtures.h"
#include "support/AudioSynthesis.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace brimza::test
{
float stemPeak (int index) { return 0.2f * (float) (index + 1); }

void writeStems (const juce::File& folder, int leaveOut)
{
    folder.createDirectory();
    const char* names[] = { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };
    for (int i = 0; i < 4; ++i)
    {
        if (i == leaveOut)
            continue;
        juce::AudioBuffer<float> audio (2, 44100);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < audio.getNumSamples(); ++s)
                audio.setSample (c, s, (s / 50) % 2 == 0 ? stemPeak (i) : -stemPeak (i));
        ASSERT_TRUE (writeWav (folder.getChildFile (names[i]), audio, 44100.0));
    }
}

juce::File writeSong (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    DrumPattern pattern;
    pattern.seconds = seconds;
    EXPECT_TRUE (writeWav (file, synthesiseDrums (pattern), pattern.sampleRate));
    return file;
}

StemOutcome runStemJob (StemSeparationService& service, const juce::File& song, const juce::File& cacheRoot)
{
    StemOutcome outcome;
    const bool started = service.start (song, cacheRoot, [&outcome] (bool ok, const StemFiles& files,
                                                                     const juce::String& message) {
        outcome = { true, ok, files, message };
    });
    EXPECT_TRUE (started);
    // A bound for a hung job, not a speed figure: with a sanitizer build
    // loading the same two cores, a job took more than 20 s to finish.
    if (started)
        EXPECT_TRUE (pumpMessagesUntil ([&] { return outcome.called; }, 120000));
    return outcome;
}

juce::File stemBridge (const char* variant)
{
    const juce::String name (variant);
    if (name == "ok")
        return juce::File (BRIMZA_TEST_STEM_BRIDGE_OK);
    if (name == "fail_message")
        return juce::File (BRIMZA_TEST_STEM_BRIDGE_FAIL_MESSAGE);
    if (name == "fail_silently")
        return juce::File (BRIMZA_TEST_STEM_BRIDGE_FAIL_SILENTLY);
    if (name == "leave_one_out")
        return juce::File (BRIMZA_TEST_STEM_BRIDGE_LEAVE_ONE_OUT);
    if (name == "no_entry_point")
        return juce::File (BRIMZA_TEST_STEM_BRIDGE_NO_ENTRY_POINT);
    ADD_FAILURE() << "no stem bridge variant " << variant;
    return {};
}

juce::File stemModelFile()
{
    auto model = testFolder ("stem-runtime").getChildFile ("model.safetensors");
    if (! model.existsAsFile())
        model.replaceWithText ("weights");
    return model;
}
juce::File stemEngineLibrary() { return juce::File (BRIMZA_STEM_ENGINE_LIBRARY); }

juce::File stemEngineSettings()
{
    return stemEngineLibrary().getParentDirectory().getChildFile ("StemRuntime/stem-engine.json");
}
} // namespace brimza::test
