// The back end that loads the stem engine library, run against stand-in
// libraries built beside the tests.
#include "deck/StemSeparationService.h"
#include "support/StemFixtures.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using brimza::StemSeparationService;

namespace
{
struct StemEngine : ::testing::Test
{
    juce::File folder = brimza::test::testFolder ("stem-engine");
    juce::File song = brimza::test::writeSong (folder.getChildFile ("Song.wav"), 2.0);
    juce::File output = folder.getChildFile ("out");
    juce::File log = folder.getChildFile ("bridge-calls.txt");
    std::atomic<bool> cancelRequested { false };
    std::atomic<float> progress { 0.0f };

    void SetUp() override
    {
        output.deleteRecursively();
        output.createDirectory();
        log.deleteFile();
        setenv ("BRIMZA_TEST_STEM_BRIDGE_LOG", log.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { unsetenv ("BRIMZA_TEST_STEM_BRIDGE_LOG"); }

    bool run (const StemSeparationService::Backend& backend, juce::String& error)
    {
        return backend (song, output, cancelRequested, progress, error);
    }

    juce::StringArray bridgeCalls() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

TEST_F (StemEngine, TheLibraryGetsModelSongAndOutputAndWritesTheFourStems)
{
    const auto model = brimza::test::stemModelFile();
    juce::String error;
    ASSERT_TRUE (run (StemSeparationService::createNativeMLXBackend (brimza::test::stemBridge ("ok"), model), error))
        << error;

    EXPECT_EQ (error, "");
    EXPECT_EQ (progress.load(), 0.95f);
    EXPECT_EQ (bridgeCalls(),
               juce::StringArray (model.getFullPathName() + "|" + song.getFullPathName() + "|"
                                  + output.getFullPathName()));
    for (auto* name : { "vocals.wav", "drums.wav", "bass.wav", "other.wav" })
        EXPECT_TRUE (output.getChildFile (name).existsAsFile()) << name;
}

TEST_F (StemEngine, EachWayTheLibraryFailsHasItsMessage)
{
    const auto model = brimza::test::stemModelFile();
    const auto notALibrary = folder.getChildFile ("BrimzaStemBridge.so");
    notALibrary.replaceWithText ("not a shared object");
    const auto missingModel = folder.getChildFile ("StemRuntime/model.safetensors");

    struct Case
    {
        const char* what;
        juce::File library, model;
        juce::String message;   // whole message, or its start when `prefixOnly`
        bool prefixOnly;
        bool libraryCalled;
    };
    const auto bridge = brimza::test::stemBridge ("ok");
    const Case cases[] = {
        { "model missing", bridge, missingModel,
          "Native MLX M3 sandbox runtime is incomplete. Bridge=" + bridge.getFullPathName() + " [OK] | Model="
              + missingModel.getFullPathName() + " [MISSING]",
          false, false },
        { "library a folder", folder, model,
          "Native MLX M3 sandbox runtime is incomplete. Bridge=" + folder.getFullPathName() + " [MISSING] | Model="
              + model.getFullPathName() + " [OK]",
          false, false },
        { "library not loadable", notALibrary, model, "Could not load in-process MLX stem bridge: ", true, false },
        { "no entry point", brimza::test::stemBridge ("no_entry_point"), model,
          "In-process MLX bridge symbol is unavailable: " + brimza::test::stemBridge ("no_entry_point").getFullPathName()
              + ": undefined symbol: brimza_stem_separate_v2",
          false, false },
        { "message in the buffer", brimza::test::stemBridge ("fail_message"), model,
          "The separation model ran out of memory.", false, true },
        { "silent failure", brimza::test::stemBridge ("fail_silently"), model,
          "Native MLX M3 in-process separation failed (code 3).", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        log.deleteFile();
        juce::String error;
        EXPECT_FALSE (run (StemSeparationService::createNativeMLXBackend (c.library, c.model), error));
        if (c.prefixOnly)
        {
            EXPECT_TRUE (error.startsWith (c.message)) << error;
            EXPECT_GT (error.length(), c.message.length()) << "the loader's own explanation follows";
        }
        else
        {
            EXPECT_EQ (error, c.message);
        }
        EXPECT_EQ (bridgeCalls().size(), c.libraryCalled ? 1 : 0);
    }
}

TEST_F (StemEngine, ACancelBeforeTheCallNeverReachesTheLibrary)
{
    cancelRequested.store (true);
    juce::String error;
    EXPECT_FALSE (run (StemSeparationService::createNativeMLXBackend (brimza::test::stemBridge ("ok"),
                                                                       brimza::test::stemModelFile()),
                       error));
    EXPECT_EQ (error, "Stem separation cancelled.");
    EXPECT_TRUE (bridgeCalls().isEmpty());
    EXPECT_EQ (progress.load(), 0.0f);
}

TEST_F (StemEngine, WithoutAnInstalledLibraryTheBuiltInBackEndNamesWhatIsMissing)
{
    // Nothing is installed beside the test program, as in a Linux build.
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    juce::String error;
    EXPECT_FALSE (run (StemSeparationService::createNativeMLXBackend(), error));
    EXPECT_EQ (error, "Native MLX M3 sandbox runtime is incomplete. Bridge="
                          + exeFolder.getChildFile ("BrimzaStemBridge.so").getFullPathName() + " [MISSING] | Model="
                          + exeFolder.getChildFile ("StemRuntime/stem-engine.json").getFullPathName()
                          + " [MISSING]");
}

TEST_F (StemEngine, ALibraryThatLeavesAStemOutFailsTheJob)
{
    StemSeparationService service;
    service.setBackend (StemSeparationService::createNativeMLXBackend (brimza::test::stemBridge ("leave_one_out"),
                                                                       brimza::test::stemModelFile()));
    const auto outcome = brimza::test::runStemJob (service, song, folder.getChildFile ("Stem Cache"));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Stem engine did not create all four output files.");
    EXPECT_EQ (service.getStatusText(), "STEM ERROR");
    EXPECT_EQ (bridgeCalls().size(), 1);
}
