// The song cue database file "Cue Points.json".
#include "app/PluginProcessor.h"
#include "platform/SafeFile.h"

#include <memory>

void BrimzaPlugKORVANEAudioProcessor::loadGlobalCueDatabase()
{
    const auto file = getCueDatabaseFile();
    if (! file.existsAsFile())
        return;

    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
    {
        // Never let a later save replace cues we could not read with an empty map.
        if (! brimza::files::setAsideUnreadable (file, "is not a readable cue database").existsAsFile())
            cueDatabaseWritable = false;
        return;
    }

    const juce::ScopedLock sl (songCuesLock);
    for (const auto& property : obj->getProperties())
    {
        const auto* values = property.value.getArray();
        if (values == nullptr || values->size() < 9)
            continue;

        std::array<double, 9> cues {};
        for (int i = 0; i < 9; ++i)
            cues[(size_t) i] = (double) values->getReference (i);

        // Files from an older version padded the last four cues with zeros.
        if (cues[5] == 0.0 && cues[6] == 0.0 && cues[7] == 0.0 && cues[8] == 0.0)
            for (int i = 5; i < 9; ++i)
                cues[(size_t) i] = -1.0;

        songCues[property.name.toString()] = cues;
    }
}

void BrimzaPlugKORVANEAudioProcessor::saveGlobalCueDatabase()
{
    if (! cueDatabaseWritable)
        return;

    std::map<juce::String, std::array<double, 9>> copy;
    {
        const juce::ScopedLock sl (songCuesLock);
        copy = songCues;
    }

    // std::map<juce::String> orders by juce::String::operator<, which compares
    // code points; for UTF-8 that is the same order as the bytes.
    auto root = std::make_unique<juce::DynamicObject>();
    for (const auto& [key, cues] : copy)
    {
        juce::Array<juce::var> values;
        for (auto c : cues)
            values.add (c);
        root->setProperty (key, values);
    }

    const auto file = getCueDatabaseFile();
    if (! file.getParentDirectory().createDirectory())
        return;
    brimza::files::replaceWithText (file, juce::JSON::toString (juce::var (root.release()), true));
}
