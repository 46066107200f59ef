// Saving and restoring the processor's whole state: the parameter tree with
// the live selections, the snapshot, the keyboard settings, the Sketch state,
// the song cue library and (in the standalone application) the deck's files.
#include "app/processor/PluginProcessor.h"
#include "app/processor/StateKeys.h"
#include "platform/ExactTreeNumbers.h"
#include "platform/XmlReading.h"

#include <cmath>
#include <vector>

namespace keys = brimza::statekeys;

namespace
{
const juce::Identifier sketchSessionType ("SKETCH_SESSION");
const juce::Identifier cueLibraryType ("CUE_LIBRARY");
const juce::Identifier songCuesType ("SONG_CUES");
const juce::Identifier midiMappingsType ("MIDI_MAPPINGS");

int readInt (const juce::ValueTree& tree, const juce::String& key, int fallback)
{
    return (int) tree.getProperty (key, fallback);
}

// Hold flags are stored as 1 for any positive value, else 0.
int readFlag (const juce::ValueTree& tree, const juce::String& key) { return readInt (tree, key, 0) > 0 ? 1 : 0; }

// A time that is not a finite number would reach seeks and grids: read as
// the key's default.
double readTime (const juce::ValueTree& tree, const juce::String& key, double fallback)
{
    const auto value = (double) tree.getProperty (key, fallback);
    return std::isfinite (value) ? value : fallback;
}

using CueTimes = std::array<double, 9>;

// Nine "cue" + i keys (or another prefix), -1 when missing.
CueTimes readCues (const juce::ValueTree& tree, const char* prefix)
{
    CueTimes cues {};
    for (int i = 0; i < 9; ++i)
        cues[(size_t) i] = readTime (tree, keys::indexed (prefix, i), -1.0);
    return cues;
}

// Older versions padded the last four cues with zeros.
void applyLegacyCueRule (CueTimes& cues)
{
    if (cues[5] == 0.0 && cues[6] == 0.0 && cues[7] == 0.0 && cues[8] == 0.0)
        for (size_t i = 5; i < 9; ++i)
            cues[i] = -1.0;
}

void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (type))
            tree.removeChild (i, nullptr);
}

// A song identity ("fnv64:<hex>:<size>") names no file; only older entries
// keyed by a path need looking up on disk.
bool isContentIdentity (const juce::String& key)
{
    return key.startsWith ("fnv64:") && key.fromFirstOccurrenceOf ("fnv64:", false, false).containsChar (':');
}
} // namespace

//==============================================================================
void BrimzaPlugKORVANEAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The database then holds the live cues of the loaded song as well.
    storeActiveSongCues();

    auto state = parameters.copyState();
    removeChildrenOfType (state, midiMappingsType);

    auto& ps = performanceState;
    state.setProperty ("sceneIndex", ps.sceneIndex.load(), nullptr);
    state.setProperty ("holdMode", ps.holdMode.load(), nullptr);
    state.setProperty ("gestureHoldA", ps.gestureHoldA.load(), nullptr);
    state.setProperty ("gestureHoldB", ps.gestureHoldB.load(), nullptr);
    state.setProperty ("korvaneRackBypass", fxRack.rackBypassed.load(), nullptr);
    state.setProperty ("keyboardShortcutsEnabled", keyboardShortcutsEnabled.load(), nullptr);
    state.setProperty ("appMode", appMode.load(), nullptr);

    removeChildrenOfType (state, sketchSessionType);
    if (auto sketch = sketchEngine.createState(); sketch.isValid())
        state.appendChild (sketch, nullptr);

    for (int i = 0; i < (int) keyboardPads.size(); ++i)
        state.setProperty (keys::indexed ("keyboardPad", i), keyboardPads[(size_t) i].load(), nullptr);
    for (int i = 0; i < brimza::PerformanceState::numFxSlots; ++i)
    {
        state.setProperty (keys::indexed ("fx", i), ps.fxActive[(size_t) i].load(), nullptr);
        state.setProperty (keys::indexed ("fxPreset", i), juce::jlimit (0, 5, ps.fxPreset[(size_t) i].load()), nullptr);
    }
    for (int i = 0; i < brimza::PerformanceState::numCues; ++i)
        state.setProperty (keys::indexed ("cue", i), ps.cues[(size_t) i].load(), nullptr);

    const bool snapshotValid = ps.snapshotValid.load();
    state.setProperty ("snapshotValid", snapshotValid, nullptr);
    if (snapshotValid)
    {
        const auto snap = ps.snapshot;
        state.setProperty ("snapshotScene", snap.sceneIndex, nullptr);
        state.setProperty ("snapshotHold", snap.holdMode, nullptr);
        state.setProperty ("snapshotGestureHoldA", snap.gestureHoldA, nullptr);
        state.setProperty ("snapshotGestureHoldB", snap.gestureHoldB, nullptr);
        for (int i = 0; i < brimza::PerformanceState::numFxSlots; ++i)
        {
            state.setProperty (keys::indexed ("snapshotFx", i), snap.fxActive[(size_t) i], nullptr);
            state.setProperty (keys::indexed ("snapshotFxPreset", i), snap.fxPreset[(size_t) i], nullptr);
        }
        for (int i = 0; i < brimza::PerformanceState::numCues; ++i)
            state.setProperty (keys::indexed ("snapshotCue", i), snap.cues[(size_t) i], nullptr);
    }

    if (isStandaloneApplication())
        writeDeck (state);

    removeChildrenOfType (state, cueLibraryType);
    juce::ValueTree library (cueLibraryType);
    {
        // std::map orders juce::String by code point, which for UTF-8 is the
        // byte order of the keys.
        const juce::ScopedLock sl (songCuesLock);
        for (const auto& [key, cues] : songCues)
        {
            juce::ValueTree entry (songCuesType);
            entry.setProperty ("path", key, nullptr);
            for (int i = 0; i < 9; ++i)
                entry.setProperty (keys::indexed ("cue", i), cues[(size_t) i], nullptr);
            library.appendChild (entry, nullptr);
        }
    }
    state.appendChild (library, nullptr);

    brimza::numbers::writeDoublesExactly (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
    else
        destData.reset();
}

void BrimzaPlugKORVANEAudioProcessor::writeDeck (juce::ValueTree& state)
{
    // Files still loading (a set opened a moment ago) are saved as they will
    // be once in place.
    state.setProperty ("deckMode", deck.inputMode.load(), nullptr);
    state.setProperty ("deckSong", deck.songPathToSave(), nullptr);
    state.setProperty ("deckSampleBank", deck.activeBank.load(), nullptr);
    state.setProperty ("deckQuantizeIndex", deck.quantizeIndex.load(), nullptr);

    for (int t = 0; t < brimza::StandaloneDeck::numTags; ++t)
    {
        const auto tag = deck.tagToSave (t);
        state.setProperty (keys::indexed ("deckTag", t), tag.path, nullptr);
        state.setProperty (keys::indexed ("deckTagTrimStart", t), tag.trim.start, nullptr);
        state.setProperty (keys::indexed ("deckTagTrimEnd", t), tag.trim.end, nullptr);
    }

    for (int b = 0; b < brimza::StandaloneDeck::numBanks; ++b)
        for (int s = 0; s < brimza::StandaloneDeck::numSampleSlots; ++s)
        {
            juce::String path;
            {
                const juce::ScopedLock sl (deck.lock);
                const auto& file = deck.bankFiles[(size_t) b][(size_t) s];
                path = file == juce::File() ? juce::String() : file.getFullPathName();
            }
            state.setProperty (keys::bankSample (b, s), path, nullptr);
            state.setProperty (keys::bankSampleMode (b, s), deck.bankModes[(size_t) b][(size_t) s].load(), nullptr);
        }
}

//==============================================================================
void BrimzaPlugKORVANEAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Too short, no magic number, no text or no well-formed XML: ignored whole.
    const auto xml = sizeInBytes > 0 ? brimza::xml::fromBinary (data, (size_t) sizeInBytes) : nullptr;
    if (xml == nullptr)
        return;

    // Only a state of this processor is applied: a foreign document would
    // otherwise empty the deck and every selection, and become the root of
    // every state written after it.
    if (! xml->hasTagName (parameters.state.getType().toString()))
        return;

    auto root = juce::ValueTree::fromXml (*xml);
    if (! root.isValid())
        return;

    const auto assets = root.getProperty ("performanceSetAssets").toString();
    migrateOneBankSamples (root, assets);

    parameters.replaceState (root);

    if (const auto library = root.getChildWithName (cueLibraryType); library.isValid())
        mergeCueLibrary (library, assets);

    auto& ps = performanceState;
    ps.sceneIndex.store (juce::jlimit (0, brimza::PerformanceState::numScenes - 1, readInt (root, "sceneIndex", 0)));
    ps.holdMode.store (readFlag (root, "holdMode"));
    ps.gestureHoldA.store (readFlag (root, "gestureHoldA"));
    ps.gestureHoldB.store (readFlag (root, "gestureHoldB"));
    fxRack.rackBypassed.store ((bool) root.getProperty ("korvaneRackBypass", false));
    keyboardShortcutsEnabled.store ((bool) root.getProperty ("keyboardShortcutsEnabled", true));

    if (const auto sketch = root.getChildWithName (sketchSessionType); sketch.isValid())
        sketchEngine.restoreState (sketch);

    // The saved mode is not applied: a restore always lands in the Korvane mode.
    if (appMode.exchange (0) != 0)
        sketchEngine.stopTransport();

    restoreSelections (root);
    restoreSnapshot (root);

    if (isStandaloneApplication())
        restoreDeck (root, assets);
}

void BrimzaPlugKORVANEAudioProcessor::migrateOneBankSamples (juce::ValueTree& root, const juce::String& assetsFolder) const
{
    constexpr int slots = brimza::StandaloneDeck::numSampleSlots;
    bool anyOldKey = false;
    for (int s = 0; s < slots; ++s)
        anyOldKey = anyOldKey || root.hasProperty (keys::indexed ("deckSample", s));
    if (! anyOldKey)
        return;

    // The old keys count only when no bank sample of the state is found.
    bool anyBankFile = false;
    for (int b = 0; b < brimza::StandaloneDeck::numBanks && ! anyBankFile; ++b)
        for (int s = 0; s < slots && ! anyBankFile; ++s)
        {
            const auto file = resolveSetAsset (root.getProperty (keys::bankSample (b, s)).toString(), assetsFolder);
            anyBankFile = file != juce::File() && file.existsAsFile();
        }

    // Moved into bank 0 once, and gone from the tree: carried on, they would
    // bring a cleared sample back at every later restore, and a deleted one
    // would make every later set save fail.
    for (int s = 0; s < slots; ++s)
    {
        const auto key = keys::indexed ("deckSample", s);
        const auto old = root.getProperty (key).toString();
        if (! anyBankFile && old.isNotEmpty())
            root.setProperty (keys::bankSample (0, s), old, nullptr);
        root.removeProperty (key, nullptr);
    }
}

void BrimzaPlugKORVANEAudioProcessor::mergeCueLibrary (const juce::ValueTree& library, const juce::String& assetsFolder)
{
    // Files are looked up and hashed first, with no lock held; the merge
    // itself then takes the cue map's lock once.
    std::vector<std::pair<juce::String, CueTimes>> entries;
    for (const auto& child : library)
    {
        const auto path = child.getProperty ("path").toString();
        juce::File file;
        if (path.isNotEmpty() && ! isContentIdentity (path))
            file = resolveSetAsset (path, assetsFolder);
        const bool found = file != juce::File() && file.existsAsFile();

        const auto name = found ? file.getFullPathName() : path;
        if (name.isEmpty())
            continue;

        auto cues = readCues (child, "cue");
        applyLegacyCueRule (cues);

        auto key = found ? cueIdentityForFile (file) : juce::String();
        if (key.isEmpty())
            key = name;
        entries.emplace_back (key, cues);
    }

    if (entries.empty())
        return;

    {
        const juce::ScopedLock sl (songCuesLock);
        for (const auto& [key, cues] : entries)
            songCues[key] = cues; // a later entry for the same song wins
    }
    songCuesDirty = true;
    triggerAsyncUpdate();
}

void BrimzaPlugKORVANEAudioProcessor::restoreSelections (const juce::ValueTree& root)
{
    auto& ps = performanceState;
    for (int i = 0; i < (int) keyboardPads.size(); ++i)
        keyboardPads[(size_t) i].store (readInt (root, keys::indexed ("keyboardPad", i), 0));

    for (int i = 0; i < brimza::PerformanceState::numFxSlots; ++i)
    {
        ps.fxActive[(size_t) i].store ((bool) root.getProperty (keys::indexed ("fx", i), false));
        ps.fxPreset[(size_t) i].store (juce::jlimit (0, 5, readInt (root, keys::indexed ("fxPreset", i), 0)));
    }

    auto cues = readCues (root, "cue");
    applyLegacyCueRule (cues);
    for (size_t i = 0; i < cues.size(); ++i)
        ps.cues[i].store (cues[i]);
}

void BrimzaPlugKORVANEAudioProcessor::restoreSnapshot (const juce::ValueTree& root)
{
    auto& ps = performanceState;
    if (! (bool) root.getProperty ("snapshotValid", false))
    {
        ps.snapshotValid.store (false);
        return;
    }

    brimza::PerformanceSnapshot snap;
    snap.name = "SNAP 1";
    snap.sceneIndex = readInt (root, "snapshotScene", 0);
    snap.holdMode = readFlag (root, "snapshotHold");
    snap.gestureHoldA = readFlag (root, "snapshotGestureHoldA");
    snap.gestureHoldB = readFlag (root, "snapshotGestureHoldB");
    for (int i = 0; i < brimza::PerformanceState::numFxSlots; ++i)
    {
        snap.fxActive[(size_t) i] = (bool) root.getProperty (keys::indexed ("snapshotFx", i), false);
        snap.fxPreset[(size_t) i] = readInt (root, keys::indexed ("snapshotFxPreset", i), 0);
    }
    snap.cues = readCues (root, "snapshotCue");

    ps.snapshot = snap;
    ps.snapshotValid.store (true);
}

void BrimzaPlugKORVANEAudioProcessor::restoreDeck (const juce::ValueTree& root, const juce::String& assetsFolder)
{
    using Deck = brimza::StandaloneDeck;

    const auto resolve = [&] (const juce::String& key) {
        const auto file = resolveSetAsset (root.getProperty (key).toString(), assetsFolder);
        return file != juce::File() && file.existsAsFile() ? file : juce::File();
    };

    deck.clearSet(); // stops and empties every player, abandons every load
    deck.inputMode.store (readFlag (root, "deckMode"));

    // The files open in the background, so that a long song does not hold
    // the window; the set's cues stay live until its song has landed (no
    // song is active meanwhile, so none of the previous song's entries
    // takes them).
    setActiveSong ({}, {});
    if (const auto song = resolve ("deckSong"); song != juce::File())
        deck.loadSongInBackground (song, [this] (const Deck::SongLoadOutcome& outcome) { restoredSongArrived (outcome); });
    else
        restoreActiveSongCues (true);

    // Trims stay inside the loaded tag: at least 10 ms, at most 15 s.
    for (int t = 0; t < Deck::numTags; ++t)
    {
        const Deck::TagTrim trim { readTime (root, keys::indexed ("deckTagTrimStart", t), 0.0),
                                   readTime (root, keys::indexed ("deckTagTrimEnd", t), -1.0) };
        if (const auto tag = resolve (keys::indexed ("deckTag", t)); tag != juce::File())
        {
            deck.loadTagInBackground (t, tag, {}, trim);
        }
        else
        {
            const auto kept = Deck::trimInside (trim, 0.0);
            deck.tagTrimStart[(size_t) t].store (kept.start);
            deck.tagTrimEnd[(size_t) t].store (kept.end);
        }
    }

    deck.quantizeIndex.store (juce::jlimit (0, Deck::numQuantizeSettings - 1, readInt (root, "deckQuantizeIndex", 2)));

    Deck::BankTable banks;
    for (int b = 0; b < Deck::numBanks; ++b)
        for (int s = 0; s < Deck::numSampleSlots; ++s)
            banks[(size_t) b][(size_t) s] = { resolve (keys::bankSample (b, s)),
                                              juce::jlimit (0, 2, readInt (root, keys::bankSampleMode (b, s), 0)) };
    deck.restoreSampleBanks (banks, juce::jlimit (0, Deck::numBanks - 1, readInt (root, "deckSampleBank", 0)));
}

void BrimzaPlugKORVANEAudioProcessor::restoredSongArrived (const brimza::StandaloneDeck::SongLoadOutcome& outcome)
{
    juce::String path, identity;
    if (outcome.ok)
    {
        path = loadedSongPathFromDeck();
        const auto loaded = deck.getLoadedSongIdentity();
        identity = loaded.path == path && loaded.identity.isNotEmpty() ? loaded.identity
                                                                       : cueIdentityForFile (juce::File (path));
    }
    setActiveSong (path, identity);
    restoreActiveSongCues (true);
}
