// The drum folder index: the drum files below a folder, each classified into
// a drum role by keywords in its own and its folder's name, and the
// assignment of one of them to a drum pad.
#include "sketch/SketchModeEngine.h"

#include "platform/FolderIdentity.h"

#include <set>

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

namespace
{
struct DrumFolderWalk
{
    std::vector<SketchModeEngine::DrumEntry> entries;
    bool stopped = false; // a limit was reached
};

// Depth first, in listing order, each real folder once: a link back up the
// tree or into a folder already walked is skipped, so loops of links end.
// (The framework's own cycle guard compares link targets as path text, which
// a relative link or a chain of links gets past.) The kernel's file systems
// are not entered. `abandoned` is looked at before every entry.
DrumFolderWalk walkDrumFolder (const juce::File& folder, const platform::FolderIdentity& root,
                               const std::atomic<bool>& abandoned)
{
    DrumFolderWalk walk;
    std::set<platform::FolderIdentity> walked { root };
    std::vector<juce::RangedDirectoryIterator> open;
    if (! platform::isKernelFileSystem (folder))
        open.emplace_back (folder, false, "*", juce::File::findFilesAndDirectories);
    int looked = 0;

    while (! open.empty() && ! walk.stopped && ! abandoned.load())
    {
        if (open.back() == juce::RangedDirectoryIterator())
        {
            open.pop_back();
            continue;
        }
        const auto item = *open.back();
        ++open.back();

        const auto file = item.getFile();
        if (++looked > SketchModeEngine::maxDrumFolderEntries)
        {
            walk.stopped = true;
        }
        else if (item.isDirectory())
        {
            if (const auto id = platform::folderIdentity (file);
                id && walked.insert (*id).second && ! platform::isKernelFileSystem (file))
                open.emplace_back (file, false, "*", juce::File::findFilesAndDirectories);
        }
        else if (isDrumFileExtension (file))
        {
            if ((int) walk.entries.size() >= SketchModeEngine::maxDrumFiles)
                walk.stopped = true;
            else
                walk.entries.push_back ({ file, SketchModeEngine::classifyDrumFile (file) });
        }
    }
    return walk;
}
} // namespace

SketchModeEngine::DrumIndexOutcome SketchModeEngine::indexDrumFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return drumIndexUnchanged;
    const auto root = platform::folderIdentity (folder);
    if (! root)
        return drumIndexUnchanged;

    abandonDrumFolderWalk();

    // The walk and the classification run outside the lock; only the swap is guarded.
    auto walk = walkDrumFolder (folder, *root, drumFolderWalkAbandoned);

    const juce::ScopedLock sl (lock);
    drumFolder = folder;
    drumIndex = std::move (walk.entries);
    drumCount.store ((int) drumIndex.size());
    return walk.stopped ? drumIndexStopped : drumIndexComplete;
}

void SketchModeEngine::indexDrumFolderInBackground (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;
    const auto root = platform::folderIdentity (folder);
    if (! root)
        return;

    abandonDrumFolderWalk();
    {
        const juce::ScopedLock sl (lock);
        drumFolder = folder;
    }

    drumIndexing.store (true);
    drumFolderWalker = std::thread ([this, folder, root = *root] {
        auto walk = walkDrumFolder (folder, root, drumFolderWalkAbandoned);
        // Whoever abandons the walk joins this thread before touching the
        // index, so a walk that publishes unabandoned comes first. The lock
        // is only tried: the message thread may hold it while it abandons.
        while (! drumFolderWalkAbandoned.load())
        {
            const juce::ScopedTryLock sl (lock);
            if (sl.isLocked())
            {
                drumIndex = std::move (walk.entries);
                drumCount.store ((int) drumIndex.size());
                break;
            }
            juce::Thread::sleep (1);
        }
        drumIndexing.store (false);
    });
}

bool SketchModeEngine::waitForDrumIndex (int timeoutMs) const
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    while (drumIndexing.load())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void SketchModeEngine::abandonDrumFolderWalk()
{
    if (drumFolderWalker.joinable())
    {
        drumFolderWalkAbandoned.store (true);
        drumFolderWalker.join();
    }
    drumFolderWalkAbandoned.store (false);
    drumIndexing.store (false);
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
