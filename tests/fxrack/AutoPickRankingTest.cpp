// Choosing effects for a bus by keyword: scores, rule-outs and order.
#include "fxrack/AutoPickRanking.h"
#include "fxrack/FxMakerExclusions.h"

#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

using namespace brimza;

namespace
{
juce::PluginDescription plugin (const juce::String& name, const juce::String& category = "Fx",
                                const juce::String& maker = "Maker", const juce::String& descriptive = {})
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = descriptive;
    d.category = category;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    return d;
}

juce::StringArray namesOf (const juce::Array<juce::PluginDescription>& list)
{
    juce::StringArray names;
    for (const auto& d : list)
        names.add (d.name);
    return names;
}
} // namespace

TEST (AutoPickRanking, KeywordScoresAsATable)
{
    struct Case
    {
        juce::PluginDescription d;
        int bus, score;
    };
    const Case cases[] = {
        // reverb (16) + room (14) + plate (15): the worked example.
        { plugin ("Plate Room", "Fx|Reverb"), 1, 45 },
        // Bus 7 has no "space": only reverb counts.
        { plugin ("Space Reverb"), 7, 16 },
        { plugin ("Space Reverb"), 1, 31 },
        // A keyword counts once however often it occurs.
        { plugin ("Delay Delay", "Fx|Delay", "Delay Co"), 3, 15 },
        // The leading blank of " eq" is part of the keyword.
        { plugin ("Sequencer EQ"), 0, 13 },
        { plugin ("ZamEQ2", "Fx|EQ|Mono"), 0, 0 },
        { plugin ("Isolator", "Fx|Filter"), 0, 16 + 18 },
        // Matched case-insensitively in name, descriptive name, category and maker.
        { plugin ("X", "Fx", "Echo Labs"), 3, 14 },
        { plugin ("X", "Fx", "M", "Tape Saturator"), 5, 14 + 17 },
        { plugin ("LoFi Bit Crusher"), 6, 14 + 19 },
        // "vinyl" scores for both vinyl buses.
        { plugin ("Vinyl Wow"), 2, 15 + 13 },
        { plugin ("Vinyl Wow"), 4, 15 + 13 },
        { plugin ("Modulated Chorus Ensemble"), 8, 16 + 18 + 17 },
        { plugin ("Bus Compressor Limiter", "Fx|Dynamics"), 9, 18 + 18 + 17 },
        // Buses outside 0..9 use the nearest list.
        { plugin ("Filter"), -3, 16 },
        { plugin ("Limiter"), 12, 17 },
        { plugin ("Nothing Here"), 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.d.name + " on bus " + juce::String (c.bus)).toStdString());
        EXPECT_EQ (autopick::scoreForBus (c.d, c.bus), c.score);
    }
}

TEST (AutoPickRanking, InstrumentsExcludedMakersAndWavesAreNeverChosen)
{
    auto instrument = plugin ("Reverb Synth");
    instrument.isInstrument = true;
    auto unnamedMaker = plugin ("Hall Verb", "Fx", "   ");

    const juce::Array<juce::PluginDescription> plugins {
        instrument,
        plugin ("Best Reverb Room Hall Plate Space", "Fx", "Excluded Audio"),
        plugin ("Reverb", "Fx", "WAVES audio"),
        plugin ("WaveShell Reverb", "Fx", "Shell Maker"),
        plugin ("Verb", "Fx|Reverb", "Waveshellish Inc"),
        unnamedMaker,
        plugin ("Fine Room", "Fx", "Kept Maker"),
    };

    const juce::StringArray excluded { "excluded audio" };
    EXPECT_EQ (namesOf (autopick::rankForBus (plugins, 1, excluded)), (juce::StringArray { "Fine Room", "Hall Verb" }));

    // A blank maker is excluded under "Unknown Manufacturer".
    EXPECT_EQ (makers::makerOf (unnamedMaker), "Unknown Manufacturer");
    EXPECT_EQ (namesOf (autopick::rankForBus (plugins, 1, { "Excluded Audio", "unknown manufacturer" })),
               (juce::StringArray { "Fine Room" }));
}

TEST (AutoPickRanking, BestScoreFirstThenNameIgnoringCaseThenListOrder)
{
    auto first = plugin ("Twin", "Fx|Delay", "One");
    auto second = plugin ("twin", "Fx|Delay", "Two");
    const juce::Array<juce::PluginDescription> plugins {
        plugin ("Beta Verb", "Fx|Reverb"), plugin ("Gamma Room", "Fx|Reverb"), plugin ("alpha Verb", "Fx|Reverb"),
        plugin ("Plain Delay"), first, second, plugin ("Echo Delay"),
    };

    EXPECT_EQ (namesOf (autopick::rankForBus (plugins, 1, {})),
               (juce::StringArray { "Gamma Room", "alpha Verb", "Beta Verb" }));

    const auto delays = autopick::rankForBus (plugins, 3, {});
    EXPECT_EQ (namesOf (delays), (juce::StringArray { "Echo Delay", "Plain Delay", "Twin", "twin" }));
    EXPECT_EQ (delays[2].manufacturerName, "One");
    EXPECT_EQ (delays[3].manufacturerName, "Two");
}
