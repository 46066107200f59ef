// The saved Sketch session: a "SKETCH_SESSION" tree with the settings, the
// pads (source and drum files by path, chop points), the clips' step patterns
// and the arrangement. Audio is never stored; files are decoded again on restore.
#include "sketch/SketchModeEngine.h"
#include "platform/StoredPaths.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace brimza
{
namespace
{
const juce::Identifier sessionType ("SKETCH_SESSION");
constexpr int blockBytes = SketchModeEngine::numPads * SketchModeEngine::numSteps; // 2048
// A step block's declared byte count is trusted only up to this, so a corrupt
// count cannot ask for an enormous allocation.
constexpr int largestBlockBytes = 64 * 1024;

// Reads a decimal integer from the token's leading characters (optional white
// space and sign, then digits); a token without leading digits reads as 0.
int leadingInt (const juce::String& token)
{
    errno = 0;
    const long long value = std::strtoll (token.toRawUTF8(), nullptr, 10);
    return (int) juce::jlimit ((long long) INT_MIN, (long long) INT_MAX, value);
}

// The file a saved path names when that is an existing file (folders too when
// asked); an empty file for anything else, relative paths included.
juce::File existing (const juce::var& saved, bool folder)
{
    const auto file = paths::fileFromStoredPath (saved.toString());
    if (file == juce::File())
        return {};
    return (folder ? file.isDirectory() : paths::isRegularFile (file)) ? file : juce::File();
}

juce::String encodeBlock (const SketchModeEngine::StepArray& grid, size_t clip)
{
    juce::MemoryBlock block ((size_t) blockBytes, true);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (size_t r = 0; r < SketchModeEngine::numPads; ++r)
        for (size_t s = 0; s < SketchModeEngine::numSteps; ++s)
            bytes[r * SketchModeEngine::numSteps + s] = grid[clip][r][s].load();
    return block.toBase64Encoding();
}

// Decodes a saved step block; false when it is malformed or holds fewer than
// 2048 bytes.
bool decodeBlock (const juce::String& text, juce::MemoryBlock& block)
{
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || ! text.substring (0, dot).containsOnly ("0123456789"))
        return false;
    const auto declared = text.substring (0, dot).getLargeIntValue();
    if (declared < blockBytes || declared > largestBlockBytes)
        return false;
    return block.fromBase64Encoding (text) && block.getSize() >= (size_t) blockBytes;
}

int clampedInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback, int low, int high)
{
    return juce::jlimit (low, high, leadingInt (tree.getProperty (key, fallback).toString()));
}
} // namespace

juce::ValueTree SketchModeEngine::createState() const
{
    juce::ValueTree tree (sessionType);

    juce::String savedSourcePath, savedDrumFolder;
    std::array<juce::String, numClips> names;
    {
        const juce::ScopedLock sl (lock);
        savedSourcePath = sourcePath;
        savedDrumFolder = drumFolder.getFullPathName();
        names = clipNames;
    }

    juce::StringArray arrangementText;
    const int count = juce::jlimit (0, maxArrangement, arrangementCount.load());
    for (int i = 0; i < count; ++i)
        arrangementText.add (juce::String (arrangement[(size_t) i].load()));

    tree.setProperty ("bpm", bpm.load(), nullptr);
    tree.setProperty ("loopBars", loopBars.load(), nullptr);
    tree.setProperty ("click", clickEnabled.load(), nullptr);
    tree.setProperty ("precount", precountBars.load(), nullptr);
    tree.setProperty ("timing", timing.load(), nullptr);
    tree.setProperty ("recordMode", recordMode.load(), nullptr);
    tree.setProperty ("activeBank", activeBank.load(), nullptr);
    tree.setProperty ("selectedSource", selectedSource.load(), nullptr);
    tree.setProperty ("source", savedSourcePath, nullptr);
    tree.setProperty ("drumFolder", savedDrumFolder, nullptr);
    tree.setProperty ("arrangement", arrangementText.joinIntoString (","), nullptr);

    for (int p = 0; p < numPads; ++p)
    {
        const auto& pad = pads[(size_t) p];
        juce::ValueTree child ("PAD");
        child.setProperty ("index", p, nullptr);
        child.setProperty ("layer", pad.layer.load(), nullptr);
        child.setProperty ("playback", pad.playback.load(), nullptr);
        child.setProperty ("locked", pad.locked.load(), nullptr);
        child.setProperty ("role", pad.role.load(), nullptr);

        if (auto* sample = pad.sample.load(); sample != nullptr && p < numSourcePads)
        {
            child.setProperty ("source", sample->path, nullptr);

            // Chop points only for a complete set of slices cut from this
            // very recording (a newer load keeps the old slices until chopped).
            juce::StringArray bounds;
            const SampleData* lastSlice = nullptr;
            for (const auto& entry : slices[(size_t) p])
            {
                const auto* slice = entry.load();
                if (slice == nullptr || slice->buffer.getNumChannels() < 1 || sample->buffer.getNumChannels() < 1
                    || slice->buffer.getReadPointer (0) != sample->buffer.getReadPointer (0))
                {
                    bounds.clear();
                    break;
                }
                bounds.add (juce::String (slice->start));
                lastSlice = slice;
            }
            if (bounds.size() == 16 && lastSlice != nullptr)
            {
                bounds.add (juce::String (lastSlice->end));
                child.setProperty ("chopBounds", bounds.joinIntoString (","), nullptr);
            }
        }

        if (auto* drum = pad.drum.load())
            child.setProperty ("drum", drum->path, nullptr);

        tree.appendChild (child, nullptr);
    }

    for (int c = 0; c < numClips; ++c)
    {
        const auto clip = (size_t) c;
        juce::ValueTree child ("CLIP");
        child.setProperty ("index", c, nullptr);
        child.setProperty ("bars", clipBars[clip].load(), nullptr);
        child.setProperty ("name", names[clip], nullptr);
        child.setProperty ("pattern", encodeBlock (pattern, clip), nullptr);
        child.setProperty ("drumPattern", encodeBlock (drumPattern, clip), nullptr);
        child.setProperty ("sources", encodeBlock (sources, clip), nullptr);
        child.setProperty ("chopFlags", encodeBlock (chopFlags, clip), nullptr);
        tree.appendChild (child, nullptr);
    }

    return tree;
}

void SketchModeEngine::restoreState (const juce::ValueTree& tree)
{
    if (! tree.hasType (sessionType))
        return;

    // 1. Stop, silence, and empty the working state. Pointers become null
    //    before new samples are published; nothing is freed.
    stopTransport();
    pressedPads.store (0);
    releasedPads.store (0);
    for (auto& pad : pads)
    {
        pad.sample.store (nullptr);
        pad.drum.store (nullptr);
        pad.layer.store (layerChop);
        pad.playback.store (playChoke);
        pad.role.store (roleOther);
        pad.locked.store (false);
    }
    for (auto& row : slices)
        for (auto& slice : row)
            slice.store (nullptr);
    activeBank.store (0);
    selectedSource.store (0);
    for (int c = 0; c < numClips; ++c)
        clearClip (c);
    for (auto& entry : arrangement)
        entry.store (-1);
    arrangementCount.store (0);
    abandonDrumFolderWalk(); // an earlier restore's walk must not publish over this one
    {
        const juce::ScopedLock sl (lock);
        source = nullptr;
        sourcePad = -1;
        sourcePath.clear();
        drumIndex.clear();
        drumFolder = juce::File();
        previousDrumFiles.fill ({});
        currentDrumFiles.fill ({});
        priorDrumFiles.fill ({});
    }
    for (auto& point : overview)
        point.store (0.0f);
    drumCount.store (0);

    // 2. Settings.
    const double savedBpm = tree.getProperty ("bpm", 96.0);
    bpm.store (std::isfinite (savedBpm) ? juce::jlimit (40.0, 240.0, savedBpm) : 96.0);
    const int bars = loopBarsFor (leadingInt (tree.getProperty ("loopBars", 2).toString()));
    loopBars.store (bars);
    clipBars[(size_t) juce::jlimit (0, numClips - 1, currentClip.load())].store (bars);
    clickEnabled.store ((bool) tree.getProperty ("click", false));
    precountBars.store (clampedInt (tree, "precount", 1, 0, 2));
    timing.store (clampedInt (tree, "timing", 2, 0, 2));
    recordMode.store (leadingInt (tree.getProperty ("recordMode", 0).toString()) > 0 ? 1 : 0);

    // 3. The older layout kept one source, for pad 0.
    bool anyPadSource = false;
    for (const auto& child : tree)
        anyPadSource = anyPadSource || (child.hasType ("PAD") && child.hasProperty ("source"));
    if (! anyPadSource)
    {
        const auto oldSource = existing (tree.getProperty ("source"), false);
        if (oldSource != juce::File())
        {
            loadSourceIntoPad (0, oldSource);
            chopSource (chopSmart);
        }
    }

    // 4. The drum folder's index, walked off this thread: the saved folder
    // may be any tree at all, and a restore must not hold up the program.
    // The drums below are loaded from their own saved paths, not the index.
    const auto folder = existing (tree.getProperty ("drumFolder"), true);
    if (folder != juce::File())
        indexDrumFolderInBackground (folder);

    // 5. Pads and clips, in tree order.
    for (const auto& child : tree)
    {
        const int index = leadingInt (child.getProperty ("index", -1).toString());

        if (child.hasType ("PAD") && index >= 0 && index < numPads)
        {
            auto& pad = pads[(size_t) index];
            const auto sourceFile = existing (child.getProperty ("source"), false);
            if (index < numSourcePads && sourceFile != juce::File())
            {
                auto* before = pad.sample.load();
                loadSourceIntoPad (index, sourceFile);
                if (pad.sample.load() != before)
                {
                    juce::StringArray tokens;
                    const auto text = child.getProperty ("chopBounds").toString();
                    if (text.isNotEmpty())
                        tokens.addTokens (text, ",", {});
                    if (tokens.size() == 17)
                    {
                        std::array<int, 17> bounds {};
                        for (int i = 0; i < 17; ++i)
                            bounds[(size_t) i] = leadingInt (tokens[i]);
                        publishChopSlices (bounds);
                        activeBank.store (index <= 3 ? 1 : 2);
                    }
                    else
                    {
                        chopSource (chopSmart);
                    }
                }
            }

            const auto drumFile = existing (child.getProperty ("drum"), false);
            if (index >= numSourcePads && drumFile != juce::File())
                assignDrum (index, drumFile, leadingInt (child.getProperty ("role", (int) roleOther).toString()));

            pad.layer.store (clampedInt (child, "layer", layerChop, 0, 2));
            pad.playback.store (clampedInt (child, "playback", playChoke, 0, 2));
            pad.locked.store ((bool) child.getProperty ("locked", false));
        }
        else if (child.hasType ("CLIP") && index >= 0 && index < numClips)
        {
            const auto c = (size_t) index;
            clipBars[c].store (loopBarsFor (leadingInt (child.getProperty ("bars", 2).toString())));
            {
                const juce::ScopedLock sl (lock);
                clipNames[c] = child.getProperty ("name").toString().substring (0, 16);
            }

            bool hasSteps = false;
            juce::MemoryBlock block;
            if (decodeBlock (child.getProperty ("pattern").toString(), block))
            {
                const auto* bytes = static_cast<const juce::uint8*> (block.getData());
                for (size_t r = 0; r < numPads; ++r)
                    for (size_t s = 0; s < numSteps; ++s)
                    {
                        const bool on = bytes[r * numSteps + s] != 0;
                        pattern[c][r][s].store (on ? 1 : 0);
                        hasSteps = hasSteps || on;
                    }
            }

            for (auto [key, grid] : { std::pair { "drumPattern", &drumPattern }, std::pair { "sources", &sources },
                                      std::pair { "chopFlags", &chopFlags } })
            {
                if (! decodeBlock (child.getProperty (key).toString(), block))
                    continue;
                const auto* bytes = static_cast<const juce::uint8*> (block.getData());
                for (size_t r = 0; r < numPads; ++r)
                    for (size_t s = 0; s < numSteps; ++s)
                    {
                        (*grid)[c][r][s].store (bytes[r * numSteps + s]);
                        hasSteps = hasSteps || (grid == &drumPattern && bytes[r * numSteps + s] != 0);
                    }
            }
            clipHasSteps[c].store (hasSteps);
        }
    }

    // 7. The arrangement: clip numbers 0..7, at most 64.
    juce::StringArray tokens;
    tokens.addTokens (tree.getProperty ("arrangement").toString(), ",", {});
    int count = 0;
    for (const auto& token : tokens)
    {
        const int clip = leadingInt (token);
        if (clip >= 0 && clip < numClips && count < maxArrangement)
            arrangement[(size_t) count++].store (clip);
    }
    arrangementCount.store (count);

    // 8. Selection and bank, kept consistent with each other.
    int selected = clampedInt (tree, "selectedSource", 0, 0, numSources - 1);
    const int bank = clampedInt (tree, "activeBank", 0, 0, 2);
    if (bank == 2 && selected <= 3)
        selected = 4;
    else if (bank == 1 && selected >= 4)
        selected = 0;
    selectedSource.store (selected);
    activeBank.store (bank);

    // 9. The selected pad's source becomes the current one.
    if (auto* sample = pads[(size_t) selected].sample.load())
    {
        const juce::ScopedLock sl (lock);
        source = sample;
        sourcePad = selected;
        sourcePath = sample->path;
    }

    // The bars control shows what the current clip loops: its own saved bars
    // win over the root's "loopBars".
    loopBars.store (clipBars[(size_t) juce::jlimit (0, numClips - 1, currentClip.load())].load());
}
} // namespace brimza
