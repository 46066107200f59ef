// The song cue database file "Cue Points.json".
#include "app/processor/PluginProcessor.h"
#include "engine/AudioBlockScope.h"
#include "platform/JsonText.h"
#include "platform/SafeFile.h"
#include "platform/StoredPaths.h"
#include "platform/TextFileReading.h"

#include <algorithm>
#include <memory>

namespace
{
// An entry takes about 250 bytes: this is room for a quarter of a million
// songs, and a bound on what start-up reads.
constexpr juce::int64 maxCueDatabaseBytes = 64 * 1024 * 1024;

// The JSON writer escapes a character beyond the BMP as a UTF-16 surrogate
// pair, but the framework's parser reads each half as a character of its own.
// Joins them again so that a song path with such a character keeps its cues.
juce::String joinSurrogatePairs (const juce::String& text)
{
    auto isHigh = [] (juce::juce_wchar c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isLow = [] (juce::juce_wchar c) { return c >= 0xDC00 && c <= 0xDFFF; };

    const auto utf32 = text.toUTF32();
    if (std::none_of (utf32.getAddress(), utf32.getAddress() + utf32.length(), isHigh))
        return text;

    juce::String result;
    for (auto t = utf32; ! t.isEmpty();)
    {
        auto c = t.getAndAdvance();
        if (isHigh (c) && isLow (*t))
            c = 0x10000 + ((c - 0xD800) << 10) + (t.getAndAdvance() - 0xDC00);
        result += juce::String::charToString (c);
    }
    return result;
}
} // namespace

void BrimzaPlugKORVANEAudioProcessor::loadGlobalCueDatabase()
{
    const auto file = getCueDatabaseFile();
    const auto reading = brimza::textfile::read (file, maxCueDatabaseBytes);
    if (reading.outcome == brimza::textfile::Outcome::missing)
        return;

    juce::var parsed;
    auto problem = reading.problem;
    if (reading.wasRead())
    {
        const auto result = brimza::json::parse (reading.text, parsed);
        problem = result.failed() ? result.getErrorMessage() : juce::String ("not a JSON object");
    }
    auto* obj = parsed.getDynamicObject();
    if (obj == nullptr)
    {
        // Never let a later save replace cues we could not read with an empty map.
        if (! brimza::files::setAsideUnreadable (file, "is not a readable cue database (" + problem + ")").existsAsFile())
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

        songCues[joinSurrogatePairs (property.name.toString())] = cues;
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
    const auto text = brimza::json::toString (juce::var (root.release()));
    if (text == savedCueDatabaseText && file.existsAsFile())
        return;
    if (brimza::files::replaceWithText (file, text))
        savedCueDatabaseText = text;
}

juce::String BrimzaPlugKORVANEAudioProcessor::cueIdentityForFile (const juce::File& file) const
{
    return identityOfFile (file);
}

juce::String BrimzaPlugKORVANEAudioProcessor::identityOfFile (const juce::File& file)
{
    // Only a regular file has an identity: a device such as /dev/zero never
    // ends. The hash covers the length the file has now, so a file that grows
    // while it is read cannot keep the loop going either.
    if (! brimza::paths::isRegularFile (file))
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return file.getFullPathName();
    auto remaining = juce::jmax ((juce::int64) 0, file.getSize());
    const auto length = remaining;

    // FNV-1a over the file's bytes, read in chunks so that a long song never
    // has to fit in memory. The starting value is our own, not the published
    // offset basis: identities already stored in users' files depend on it.
    constexpr int chunkBytes = 8192;
    juce::uint64 h = 0x14650FB0739D0383ull;
    juce::HeapBlock<juce::uint8> chunk (chunkBytes);
    for (;;)
    {
        const auto n = in.read (chunk.get(), (int) juce::jmin ((juce::int64) chunkBytes, remaining));
        if (n < 1)
            break;
        remaining -= n;
        for (int i = 0; i < n; ++i)
            h = (h ^ chunk[i]) * 0x100000001B3ull;
    }

    return "fnv64:" + juce::String::toHexString (h) + ":" + juce::String (length);
}

juce::String BrimzaPlugKORVANEAudioProcessor::activeCueKey() const
{
    const juce::ScopedLock sl (songCuesLock);
    return activeSongIdentity.isNotEmpty() ? activeSongIdentity : activeSongPath;
}

void BrimzaPlugKORVANEAudioProcessor::setActiveSong (const juce::String& path, const juce::String& identity)
{
    const juce::ScopedLock sl (songCuesLock);
    activeSongPath = path;
    activeSongIdentity = identity;
    ++activeSongGeneration;
}

void BrimzaPlugKORVANEAudioProcessor::storeActiveSongCues()
{
    if (! onMessageThread())
    {
        // The store allocates in the map and takes its lock: not on the audio
        // thread. The live cues are read when it runs, unless the song has
        // changed by then (the change stored them under the old song).
        callOnMessageThread ([] (BrimzaPlugKORVANEAudioProcessor& p, int generation, int) {
            if (p.activeSongGeneration.load() == generation)
                p.storeActiveSongCues();
        }, activeSongGeneration.load());
        return;
    }

    const auto key = activeCueKey();
    if (key.isEmpty())
        return;

    std::array<double, 9> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = performanceState.cues[i].load();

    {
        const juce::ScopedLock sl (songCuesLock);
        songCues[key] = values;
    }
    songCuesDirty = true;
    triggerAsyncUpdate();
}

void BrimzaPlugKORVANEAudioProcessor::songDidChange()
{
    if (! onMessageThread())
    {
        // Hashing the song reads the whole file: never on the audio thread.
        callOnMessageThread ([] (BrimzaPlugKORVANEAudioProcessor& p, int, int) { p.songDidChange(); });
        return;
    }

    songDidChangeTo (loadedSongPathFromDeck());
}

void BrimzaPlugKORVANEAudioProcessor::songDidChangeTo (const juce::String& songPath)
{
    heldSampleSlot = -1;

    // The live cues still belong to the previous song.
    storeActiveSongCues();

    // Hashed with no lock held; only the assignment takes the cue map's lock.
    // A song the deck loaded in the background was hashed there already.
    const auto file = juce::File::isAbsolutePath (songPath) ? juce::File (songPath) : juce::File();
    const auto loaded = deck.getLoadedSongIdentity();
    const bool hashed = loaded.path == songPath && loaded.identity.isNotEmpty();
    setActiveSong (songPath, hashed ? loaded.identity : cueIdentityForFile (file));

    restoreActiveSongCues (false);
}

juce::String BrimzaPlugKORVANEAudioProcessor::loadedSongPathFromDeck()
{
    const juce::ScopedLock sl (deck.lock);
    return deck.song.path.load();
}

// Without a message loop there is no other thread to hand work to.
bool BrimzaPlugKORVANEAudioProcessor::onMessageThread()
{
    // Asking the framework which thread this is takes a lock: an audio block
    // knows it is not the message thread.
    if (brimza::AudioBlockScope::isActive())
        return false;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

bool BrimzaPlugKORVANEAudioProcessor::callOnMessageThread (MessageThreadCall call, int a, int b)
{
    if (onMessageThread())
    {
        runQueuedMessageThreadCalls();
        call (*this, a, b);
        return true;
    }
    if (! messageThreadCalls.post (call, a, b))
        return false;
    messageThreadWaker.wake();
    return true;
}

void BrimzaPlugKORVANEAudioProcessor::runQueuedMessageThreadCalls()
{
    messageThreadCalls.runAll (*this);
}

void BrimzaPlugKORVANEAudioProcessor::restoreActiveSongCues (bool storeIfMissing)
{
    juce::String identity, path;
    {
        const juce::ScopedLock sl (songCuesLock);
        identity = activeSongIdentity;
        path = activeSongPath;
    }
    const auto key = identity.isNotEmpty() ? identity : path;

    if (key.isEmpty())
    {
        for (auto& c : performanceState.cues)
            c = -1.0;
        return;
    }

    bool found = false, migrated = false;
    std::array<double, 9> values {};
    {
        const juce::ScopedLock sl (songCuesLock);
        auto it = songCues.find (key);
        if (it == songCues.end() && key != path)
        {
            // An entry from before songs were known by their contents.
            it = songCues.find (path);
            if (it != songCues.end())
            {
                songCues[key] = it->second;
                migrated = true;
            }
        }
        if (it != songCues.end())
        {
            values = it->second;
            found = true;
        }
        else if (storeIfMissing)
        {
            for (size_t i = 0; i < values.size(); ++i)
                values[i] = performanceState.cues[i].load();
            songCues[key] = values;
        }
    }

    if (found)
    {
        for (size_t i = 0; i < values.size(); ++i)
            performanceState.cues[i] = values[i];
    }
    else if (! storeIfMissing)
    {
        for (auto& c : performanceState.cues)
            c = -1.0;
    }

    if (migrated || (! found && storeIfMissing))
    {
        songCuesDirty = true;
        triggerAsyncUpdate();
    }
}
