// Performance sets: the processor's state in a file that travels with copies
// of its audio, loading it back, and starting a new empty set.
#include "app/processor/PluginProcessor.h"
#include "app/processor/StateKeys.h"
#include "platform/ExactTreeNumbers.h"
#include "platform/FileIdentity.h"
#include "platform/SafeFile.h"
#include "platform/StoredPaths.h"
#include "platform/XmlReading.h"

#include <map>

namespace
{
const juce::Identifier stateType ("STATE");

// The tree inside a state blob, or an invalid tree when the blob holds no
// readable state of this processor.
juce::ValueTree decodeState (const juce::MemoryBlock& blob)
{
    const auto xml = brimza::xml::fromBinary (blob.getData(), blob.getSize());
    if (xml == nullptr || ! xml->hasTagName (stateType.toString()))
        return {};
    return juce::ValueTree::fromXml (*xml);
}

juce::MemoryBlock encodeState (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    auto exact = tree.createCopy();
    brimza::numbers::writeDoublesExactly (exact);
    if (auto xml = exact.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

bool isFileAt (const juce::File& file) { return file != juce::File() && file.existsAsFile(); }

// The names tried, in order, for a copy of a file named prefix + suffix: the
// name itself, then the framework's numbered names (Kick2.wav, Loop1_2.wav,
// Kick (4).wav), as its free-child-name rule with the bracket option off
// would try them.
class CopyNames
{
public:
    CopyNames (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
        : folder (folder), base (prefix), suffix (suffix), original (prefix)
    {
        if (prefix.trim().endsWithChar (')'))
        {
            brackets = true;
            const auto open = prefix.lastIndexOfChar ('(');
            const auto close = prefix.lastIndexOfChar (')');
            if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
            {
                number = prefix.substring (open + 1, close).getIntValue();
                base = prefix.substring (0, open);
            }
        }
    }

    juce::File next()
    {
        if (first)
        {
            first = false;
            return folder.getChildFile (original + suffix);
        }
        auto name = base;
        if (brackets)
            name << '(' << ++number << ')';
        else
            name << (juce::CharacterFunctions::isDigit (base.getLastCharacter()) ? "_" : "") << ++number;
        return folder.getChildFile (name + suffix);
    }

private:
    juce::File folder;
    juce::String base, suffix, original;
    bool brackets = false, first = true;
    int number = 1;
};

// Copies the files a set refers to into its assets folder and points the
// keys at the copies. A file referenced by several keys is copied once, and
// a copy an earlier save of the set made (same name, same content) is used
// again instead of being copied beside itself.
class AssetPackager
{
public:
    explicit AssetPackager (const juce::File& folder) : assets (folder) {}

    // False when the key names a file that cannot be packaged; the key is
    // then left as it was.
    bool package (juce::ValueTree& state, const juce::String& key)
    {
        const auto stored = state.getProperty (key).toString();
        if (stored.isEmpty())
            return true;

        if (const auto known = packaged.find (stored); known != packaged.end())
        {
            state.setProperty (key, known->second, nullptr);
            return true;
        }

        if (! juce::File::isAbsolutePath (stored))
            return false;
        const juce::File source (stored);
        if (! source.existsAsFile())
            return false;

        const auto destination = destinationFor (source);
        if (destination == juce::File())
            return false;

        packaged[stored] = destination.getFullPathName();
        state.setProperty (key, destination.getFullPathName(), nullptr);
        return true;
    }

private:
    // The copy of `source` in the assets folder, made when it is not there
    // yet; an empty file when the copy failed. A file that already lives in
    // the assets folder (a loaded set saved back in place) is its own copy.
    juce::File destinationFor (const juce::File& source) const
    {
        CopyNames names (assets, source.getFileNameWithoutExtension(), source.getFileExtension());
        for (;;)
        {
            const auto candidate = names.next();
            if (! candidate.exists())
                return brimza::files::copyWhole (source, candidate) ? candidate : juce::File();
            if (brimza::files::sameFile (candidate, source))
                return candidate;
            if (candidate.existsAsFile() && candidate.hasIdenticalContentTo (source))
                return candidate;
        }
    }

    juce::File assets;
    std::map<juce::String, juce::String> packaged;
};
} // namespace

juce::File BrimzaPlugKORVANEAudioProcessor::assetsFolderForSet (const juce::File& setFile)
{
    return setFile.getSiblingFile (setFile.getFileNameWithoutExtension() + " Assets");
}

juce::File BrimzaPlugKORVANEAudioProcessor::getDefaultPerformanceSetFile() const
{
    const auto folder = getPerformanceDataDirectory().getChildFile ("Performance Sets");
    folder.createDirectory();
    return folder.getChildFile ("Current Performance Set.brimzaset");
}

//==============================================================================
bool BrimzaPlugKORVANEAudioProcessor::savePerformanceSet (const juce::File& setFile)
{
    if (setFile.getFullPathName().isEmpty())
        return false;

    const auto parent = setFile.getParentDirectory();
    if (! parent.isDirectory() && parent.createDirectory().failed())
        return false;

    juce::MemoryBlock blob;
    getStateInformation (blob);
    if (blob.isEmpty())
        return false;
    auto state = decodeState (blob);
    if (! state.isValid())
        return false;

    const auto assets = assetsFolderForSet (setFile);
    if (assets.createDirectory().failed() && ! assets.isDirectory())
        return false;

    // What an interrupted save of a set here left behind is of no use now.
    brimza::files::removeInterruptedSaves (parent);
    brimza::files::removeInterruptedSaves (assets);

    // Every key is tried, so that one missing file still packages the rest.
    AssetPackager packager (assets);
    bool allPackaged = true;
    for (const auto& key : brimza::statekeys::audioFileKeys())
        allPackaged = packager.package (state, key) && allPackaged;

    state.setProperty ("performanceSetVersion", 3, nullptr);
    state.setProperty ("performanceSetAssets", assets.getFullPathName(), nullptr);

    if (! allPackaged)
        return false;

    const auto setData = encodeState (state);
    if (setData.isEmpty() || ! brimza::files::replaceWithData (setFile, setData.getData(), setData.getSize()))
        return false;
    return setFile.existsAsFile() && setFile.getSize() > 0;
}

bool BrimzaPlugKORVANEAudioProcessor::loadPerformanceSet (const juce::File& setFile)
{
    // Only a regular file of a bounded size is read: a device in its place
    // (/dev/zero) would never end. A set holds the state, cue library
    // included, not the audio.
    constexpr juce::int64 maxSetFileBytes = 256 * 1024 * 1024;
    if (! brimza::paths::isRegularFile (setFile) || setFile.getSize() > maxSetFileBytes)
        return false;

    juce::MemoryBlock data;
    if (! setFile.loadFileAsData (data) || data.isEmpty())
        return false;

    // Anything but a state of this processor is refused before anything
    // changes (applying it would only reset the deck and the effects).
    auto state = decodeState (data);
    if (! state.isValid())
        return false;

    // A set moved together with its assets folder looks in that folder first.
    if (const auto assets = assetsFolderForSet (setFile); assets.isDirectory())
    {
        state.setProperty ("performanceSetAssets", assets.getFullPathName(), nullptr);
        data = encodeState (state);
    }

    const auto assetsPath = state.getProperty ("performanceSetAssets").toString();
    for (const auto& key : brimza::statekeys::audioFileKeys())
    {
        const auto stored = state.getProperty (key).toString();
        if (stored.isNotEmpty() && ! isFileAt (resolveSetAsset (stored, assetsPath)))
            return false;
    }

    engine.stopPerformancePlayback();
    if (isStandaloneApplication())
        deck.stop();
    setStateInformation (data.getData(), (int) data.getSize());
    return true;
}

void BrimzaPlugKORVANEAudioProcessor::startNewPerformanceSet()
{
    storeActiveSongCues();

    engine.stopPerformancePlayback();
    engine.requestReset();

    auto& ps = performanceState;
    ps.sceneIndex.store (0);
    ps.holdMode.store (0);
    ps.cueBank.store (0);
    ps.gestureHoldA.store (0);
    ps.gestureHoldB.store (0);
    for (auto& active : ps.fxActive)
        active.store (false);
    for (auto& preset : ps.fxPreset)
        preset.store (0);
    for (auto& cue : ps.cues)
        cue.store (-1.0);
    ps.snapshotValid.store (false);

    heldSampleSlot.store (-1);
    pendingSongTrigger.store (-1.0);

    for (auto& bus : fxRack.buses)
        bus.engaged.store (false);

    if (isStandaloneApplication())
    {
        deck.clearSet();
        // The song's cues were stored above and have been cleared since: the
        // change to the empty deck must not store the empty ones over them.
        setActiveSong ({}, {});
        songDidChange();
    }

    if (auto* master = parameters.getParameter ("masterOutput"))
        master->setValueNotifyingHost (master->getDefaultValue());
}
