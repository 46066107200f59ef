// The drum folder index: the drum files below a folder, each classified into
// a drum role by keywords in its own and its folder's name, and the
// assignment of one of them to a drum pad.
#include "sketch/SketchModeEngine.h"
#include "platform/FolderWalk.h"

namespace brimza
{
namespace
{
struct KeywordGroup
{
    std::initializer_list<const char*> keywords;
    SketchModeEngine::DrumRole role;
};

// Tested in this order; the first group with a keyword anywhere in the text wins.
const KeywordGroup keywordGroups[] = {
    { { "open hat", "openhat", " hho", " oh " }, SketchModeEngine::roleOpenHat },
    { { "closed hat", "closedhat", " hhc", " ch " }, SketchModeEngine::roleClosedHat },
    { { "hihat", "hi hat" }, SketchModeEngine::roleClosedHat },
    { { "kick", "bassdrum", "bass drum", " bd " }, SketchModeEngine::roleKick },
    { { "snare", " sd " }, SketchModeEngine::roleSnare },
    { { "clap", " clp" }, SketchModeEngine::roleClap },
    { { "rimshot", "rim shot", "rim" }, SketchModeEngine::roleRim },
    { { "tom" }, SketchModeEngine::roleTom },
    { { "crash", "ride" }, SketchModeEngine::roleCrashRide },
    { { "perc", "percussion", "shaker", "cowbell" }, SketchModeEngine::rolePerc },
};

bool isDrumFileExtension (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    for (auto* allowed : { ".wav", ".aif", ".aiff", ".mp3", ".m4a", ".flac" })
        if (ext == allowed)
            return true;
    return false;
}
} // namespace

juce::String SketchModeEngine::drumRoleName (DrumRole role)
{
    static const char* const names[] = { "KICK", "SNARE", "CLAP", "CLOSED HAT", "OPEN HAT",
                                         "RIM",  "TOM",   "PERC", "CRASH/RIDE", "OTHER" };
    return (role >= roleKick && role <= roleOther) ? names[role] : names[roleOther];
}

SketchModeEngine::DrumRole SketchModeEngine::classifyDrumFile (const juce::File& file)
{
    // The folder name counts too: a neutrally named file inherits its folder's role.
    const auto raw = (file.getFileNameWithoutExtension() + " " + file.getParentDirectory().getFileName()).toLowerCase();

    juce::String text;
    for (auto c : raw.replaceCharacters ("-_.", "   "))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')
            text += juce::String::charToString (c);

    for (const auto& group : keywordGroups)
        for (auto* keyword : group.keywords)
            if (text.contains (keyword))
                return group.role;
    return roleOther;
}

void SketchModeEngine::indexDrumFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    // The walk and the classification run outside the lock; only the swap is guarded.
    std::vector<DrumEntry> entries;
    folders::forEachFileUnder (folder, [&entries] (const juce::File& file) {
        if (isDrumFileExtension (file))
            entries.push_back ({ file, classifyDrumFile (file) });
        return true;
    });

    const juce::ScopedLock sl (lock);
    drumFolder = folder;
    drumIndex = std::move (entries);
    drumCount.store ((int) drumIndex.size());
}

bool SketchModeEngine::assignDrum (int pad, const juce::File& file, int knownRole)
{
    if (pad < numSourcePads || pad >= numPads)
        return false;

    auto* sample = decodeSample (file);
    if (sample == nullptr)
        return false;

    auto& p = pads[(size_t) pad];
    p.role.store (knownRole == roleOther ? (int) classifyDrumFile (file) : knownRole);
    p.drum.store (sample);
    p.layer.store (layerDrum);
    currentDrumFiles[(size_t) pad] = file;
    return true;
}
} // namespace brimza
