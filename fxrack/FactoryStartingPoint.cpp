#include "fxrack/FactoryStartingPoint.h"

#include <array>

namespace brimza
{
const juce::StringArray& presetKeywordsForBus (int bus)
{
    static const std::array<juce::StringArray, 10> keywords {
        juce::StringArray { "filter", "isolator", "low pass", "high pass", "sweep" },
        juce::StringArray { "reverb", "plate", "room", "hall", "space" },
        juce::StringArray { "tape", "brake", "stop", "vinyl", "slow" },
        juce::StringArray { "delay", "echo", "dub", "slap", "throw" },
        juce::StringArray { "vinyl", "record", "wow", "flutter", "turntable" },
        juce::StringArray { "tape", "cassette", "saturation", "saturator", "warm" },
        juce::StringArray { "bit", "crush", "lo-fi", "lofi", "destroy" },
        juce::StringArray { "reverb", "plate", "room", "hall", "ambient" },
        juce::StringArray { "chorus", "ensemble", "modulation", "wide" },
        juce::StringArray { "compress", "glue", "bus", "limiter", "punch" },
    };
    return keywords[(size_t) bus];
}

juce::String chooseFactoryStartingPoint (juce::AudioPluginInstance& plugin, int bus)
{
    const int numPrograms = plugin.getNumPrograms();
    if (numPrograms <= 0)
        return "START: PLUG-IN DEFAULT";

    const auto& keywords = presetKeywordsForBus (bus);
    int bestScore = 0, bestIndex = -1;
    juce::String bestName;

    for (int i = 0; i < numPrograms; ++i)
    {
        const auto name = plugin.getProgramName (i).trim();
        const auto lower = name.toLowerCase();

        // Every keyword found counts once; longer words say more. Ties go to
        // the earlier program and a program without any keyword never wins.
        int score = 0;
        for (const auto& keyword : keywords)
            if (lower.contains (keyword))
                score += keyword.length() + 10;

        if (score > bestScore)
        {
            bestScore = score;
            bestIndex = i;
            bestName = name;
        }
    }

    if (bestIndex >= 0)
    {
        plugin.setCurrentProgram (bestIndex);
        return "FACTORY: " + bestName;
    }

    plugin.setCurrentProgram (0);
    const auto firstName = plugin.getProgramName (0).trim();
    return "FACTORY: " + (firstName.isEmpty() ? juce::String ("DEFAULT") : firstName);
}
} // namespace brimza
