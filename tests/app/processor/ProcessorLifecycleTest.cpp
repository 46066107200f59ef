#include "support/ProcessorFixture.h"
#include "support/StderrCapture.h"
#include "platform/DataFolders.h"

#include <gtest/gtest.h>

namespace
{
using Processor = BrimzaPlugKORVANEAudioProcessor;

juce::File dataFolder() { return brimza::folders::performanceDataDirectory(); }

void writeFile (const juce::File& f, const juce::String& text)
{
    ASSERT_TRUE (f.getParentDirectory().createDirectory());
    ASSERT_TRUE (f.replaceWithText (text));
}
} // namespace

TEST (ProcessorLifecycle, DataFolderLivesUnderApplicationDataAndIsNotCreatedByAsking)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (dataFolder(), appData.getChildFile ("BrimzaPlug").getChildFile ("BrimzaPlugKORVANE"));
    EXPECT_EQ (brimza::folders::korvaneLibraryDirectory(), appData.getChildFile ("BrimzaPlugKORVANE"));
    EXPECT_TRUE (appData.getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", "?")));
    EXPECT_FALSE (dataFolder().exists());
}

TEST (ProcessorLifecycle, ConstructionCreatesTheSubfoldersAndPrintsTheMarkersInOrder)
{
    brimza::test::StderrCapture capture;
    auto p = brimza::test::makeStandaloneProcessor();
    const auto err = capture.text();
    capture.restore();

    for (auto* name : { "Performance Sets", "Imported Audio", "Recorded Tags", "MIDI", "Skins", "Sketch Projects",
                        "Sketch Renders", "Stem Cache" })
        EXPECT_TRUE (dataFolder().getChildFile (name).isDirectory()) << name;

    const auto first = err.find ("BRIMZA_NATIVE_MLX_STEM_M2_4_PROCESSOR_WIRED\n");
    const auto second = err.find ("BRIMZA_NATIVE_MLX_STEM_INPROCESS_ACTIVE\n");
    ASSERT_NE (first, std::string::npos);
    ASSERT_NE (second, std::string::npos);
    EXPECT_LT (first, second);

    EXPECT_EQ (p->currentTempo.load(), 120.0);
    EXPECT_EQ (p->appMode.load(), 0);
    EXPECT_EQ (p->controllerStatus, "MOTOR SEARCH");
    EXPECT_EQ (p->rescanCountdown, 60);
    EXPECT_EQ (p->link.getStatusText(), "LINK OFF");
    EXPECT_TRUE (p->isTimerRunning());
    EXPECT_EQ (p->getTimerInterval(), 33);
}

TEST (ProcessorLifecycle, FixedAnswersToTheFramework)
{
    auto p = brimza::test::makeStandaloneProcessor();
    EXPECT_EQ (p->getName(), "BrimzaPlugKORVANE");
    EXPECT_EQ (p->getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (3), "");
    EXPECT_EQ (p->getBusCount (true), 1);
    EXPECT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, BusLayoutsNeedMatchingMonoOrStereo)
{
    auto p = brimza::test::makeStandaloneProcessor();
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->isBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    juce::AudioProcessor::BusesLayout noOutput;
    noOutput.inputBuses.add (Set::stereo());
    EXPECT_FALSE (p->isBusesLayoutSupported (noOutput));
}

TEST (ProcessorLifecycle, PadColoursAreReadClampedFromTheGlobalFile)
{
    writeFile (dataFolder().getChildFile ("GlobalMidiMappings.json"),
               R"({"schemaVersion": 1, "mappings": [], "colour12": 9, "colour13": -3, "colour14": 5, "colour67": 2})");
    auto p = brimza::test::makeStandaloneProcessor();
    EXPECT_EQ (p->padColours[12].load(), 7);
    EXPECT_EQ (p->padColours[13].load(), 0);
    EXPECT_EQ (p->padColours[14].load(), 5);
    EXPECT_EQ (p->padColours[67].load(), 2);
    EXPECT_EQ (p->padColours[0].load(), 0); // missing property
}

TEST (ProcessorLifecycle, ColoursSurviveARejectedMapAndMappingsLoad)
{
    // An unknown target identifier rejects the mappings as a whole; colours still load.
    writeFile (dataFolder().getChildFile ("GlobalMidiMappings.json"),
               R"({"schemaVersion": 1, "mappings": [{"targetParameterId": "brimza.nope", "type": 1, "channel": 1, "number": 36}], "colour3": 9})");
    {
        auto p = brimza::test::makeStandaloneProcessor();
        EXPECT_EQ (p->midiMappings.numUsed(), 0);
        EXPECT_EQ (p->padColours[3].load(), 7);
    }
    const auto aside = dataFolder().findChildFiles (juce::File::findFiles, false, "GlobalMidiMappings.unreadable-*.json");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].loadFileAsString().contains ("brimza.nope"));

    writeFile (dataFolder().getChildFile ("GlobalMidiMappings.json"),
               R"({"schemaVersion": 1, "mappings": [{"targetParameterId": "brimza.pad.1", "type": 1, "channel": 2, "number": 36}]})");
    auto p = brimza::test::makeStandaloneProcessor();
    ASSERT_EQ (p->midiMappings.numUsed(), 1);
    EXPECT_EQ (p->midiMappings.slots[0].target(), (int) brimza::midi::pad1);
    EXPECT_EQ (p->midiMappings.slots[0].channel(), 1);
    EXPECT_EQ (p->midiMappings.slots[0].number(), 36);
}

TEST (ProcessorLifecycle, DestructionWritesBothGlobalFilesEvenWithoutChanges)
{
    {
        auto p = brimza::test::makeStandaloneProcessor();
        p->padColours[5] = 4;
    }
    const auto cues = dataFolder().getChildFile ("Cue Points.json");
    const auto midi = dataFolder().getChildFile ("GlobalMidiMappings.json");
    ASSERT_TRUE (cues.existsAsFile());
    ASSERT_TRUE (midi.existsAsFile());
    EXPECT_EQ (cues.loadFileAsString().trim(), "{}");

    const auto json = juce::JSON::parse (midi.loadFileAsString());
    EXPECT_EQ ((int) json["schemaVersion"], 1);
    EXPECT_EQ (json["libraryVersion"].toString(), "1.0.0");
    EXPECT_EQ ((int) json["colour5"], 4);
    EXPECT_EQ ((int) json["colour67"], 0);
    EXPECT_FALSE (midi.loadFileAsString().containsChar ('\n'));

    // No temporary files are left beside the targets.
    EXPECT_EQ (dataFolder().findChildFiles (juce::File::findFiles, false).size(), 2);
}

TEST (ProcessorLifecycle, UnreadableGlobalFilesAreKeptAsideNotOverwritten)
{
    const auto cues = dataFolder().getChildFile ("Cue Points.json");
    const auto midi = dataFolder().getChildFile ("GlobalMidiMappings.json");
    writeFile (cues, "{\"fnv64:1:3\": [1, 2, 3, 4, 5, 6, 7, 8, 9]");   // truncated by a crash
    writeFile (midi, "this is not json");

    brimza::test::StderrCapture capture;
    {
        auto p = brimza::test::makeStandaloneProcessor();
        EXPECT_TRUE (p->songCues.empty());
    }
    const auto err = capture.text();
    capture.restore();

    const auto asideCues = dataFolder().findChildFiles (juce::File::findFiles, false, "Cue Points.unreadable-*.json");
    const auto asideMidi = dataFolder().findChildFiles (juce::File::findFiles, false, "GlobalMidiMappings.unreadable-*.json");
    ASSERT_EQ (asideCues.size(), 1);
    ASSERT_EQ (asideMidi.size(), 1);
    EXPECT_EQ (asideCues[0].loadFileAsString(), "{\"fnv64:1:3\": [1, 2, 3, 4, 5, 6, 7, 8, 9]");
    EXPECT_EQ (asideMidi[0].loadFileAsString(), "this is not json");
    EXPECT_NE (err.find ("Cue Points.json"), std::string::npos);
    EXPECT_NE (err.find ("GlobalMidiMappings.json"), std::string::npos);

    // Fresh, valid files were written at shutdown.
    EXPECT_TRUE (juce::JSON::parse (cues.loadFileAsString()).isObject());
    EXPECT_TRUE (juce::JSON::parse (midi.loadFileAsString()).isObject());
}

TEST (CueDatabaseFile, LenientLoadAndSortedSingleLineSave)
{
    writeFile (dataFolder().getChildFile ("Cue Points.json"),
               R"({"zeta": [1, 2, 3, 4, 5, 0, 0, 0, 0],
                   "eight": [1, 2, 3, 4, 5, 6, 7, 8],
                   "twelve": [9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12],
                   "/music/Alpha.wav": ["2.5", true, null, -1, -1, -1, -1, -1, 3],
                   "notarray": 5})");
    {
        auto p = brimza::test::makeStandaloneProcessor();
        ASSERT_EQ (p->songCues.size(), 3u);
        EXPECT_EQ (p->songCues.count ("eight"), 0u);
        EXPECT_EQ (p->songCues["zeta"], (std::array<double, 9> { 1, 2, 3, 4, 5, -1, -1, -1, -1 }));
        EXPECT_EQ (p->songCues["twelve"], (std::array<double, 9> { 9, 8, 7, 6, 5, 4, 3, 2, 1 }));
        EXPECT_EQ (p->songCues["/music/Alpha.wav"], (std::array<double, 9> { 2.5, 1, 0, -1, -1, -1, -1, -1, 3 }));
        EXPECT_FALSE (p->songCuesDirty.load());
    }

    const auto text = dataFolder().getChildFile ("Cue Points.json").loadFileAsString();
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto a = text.indexOf ("/music/Alpha.wav"), t = text.indexOf ("twelve"), z = text.indexOf ("zeta");
    EXPECT_TRUE (a >= 0 && a < t && t < z) << text;
}
