#include "fxrack/AutoPickRanking.h"

#include "fxrack/FxMakerExclusions.h"

#include <algorithm>
#include <vector>

namespace brimza::autopick
{
namespace
{
juce::String searchTextOf (const juce::PluginDescription& d)
{
    return (d.name + " " + d.descriptiveName + " " + d.category + " " + d.manufacturerName).toLowerCase();
}
} // namespace

const juce::StringArray& keywordsForBus (int bus)
{
    // The leading blank of " eq" is meant: it keeps words like "sequencer" out.
    static const juce::StringArray keywords[10] = {
        { "filter", "isolator", "equalizer", " eq" },
        { "reverb", "room", "hall", "plate", "space" },
        { "vinyl", "brake", "turntable", "wow" },
        { "delay", "echo" },
        { "vinyl", "record", "wow", "flutter" },
        { "cassette", "tape", "saturat" },
        { "bitcrush", "bit crush", "lo-fi", "lofi", "distort" },
        { "reverb", "room", "hall", "plate" },
        { "chorus", "ensemble", "modulat" },
        { "compress", "dynamics", "limiter" },
    };
    return keywords[juce::jlimit (0, 9, bus)];
}

int scoreForBus (const juce::PluginDescription& description, int bus)
{
    const auto text = searchTextOf (description);
    int score = 0;
    for (const auto& keyword : keywordsForBus (bus))
        if (text.contains (keyword))
            score += keyword.length() + 10;
    return score;
}

bool isRuledOut (const juce::PluginDescription& description, const juce::StringArray& excludedMakers)
{
    return description.isInstrument
           || excludedMakers.contains (makers::makerOf (description), true)
           || searchTextOf (description).contains ("waveshell")
           || description.manufacturerName.containsIgnoreCase ("Waves");
}

juce::Array<juce::PluginDescription> rankForBus (const juce::Array<juce::PluginDescription>& plugins, int bus,
                                                 const juce::StringArray& excludedMakers)
{
    struct Ranked
    {
        int score;
        juce::PluginDescription description;
    };

    std::vector<Ranked> ranked;
    for (const auto& d : plugins)
    {
        if (isRuledOut (d, excludedMakers))
            continue;
        const auto score = scoreForBus (d, bus);
        if (score > 0)
            ranked.push_back ({ score, d });
    }

    std::stable_sort (ranked.begin(), ranked.end(), [] (const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.description.name.compareIgnoreCase (b.description.name) < 0;
    });

    juce::Array<juce::PluginDescription> result;
    for (const auto& r : ranked)
        result.add (r.description);
    return result;
}
} // namespace brimza::autopick
