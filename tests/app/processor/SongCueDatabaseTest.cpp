#include "platform/DataFolders.h"
#include "support/AllocationCounter.h"
#include "support/AudioSynthesis.h"
#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
using Cues = std::array<double, 9>;

struct SongCueDatabase : ::testing::Test
{
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> p = brimza::test::makeStandaloneProcessor();
    juce::File folder = brimza::test::homeFolder().getChildFile ("songs");

    juce::File makeFile (const juce::String& name, const juce::String& content)
    {
        folder.createDirectory();
        auto f = folder.getChildFile (name);
        f.replaceWithText (content);
        return f;
    }

    void setLiveCues (const Cues& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            p->performanceState.cues[i] = values[i];
    }

    Cues liveCues() const
    {
        Cues c {};
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = p->performanceState.cues[i].load();
        return c;
    }
};

const Cues empty { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
} // namespace

TEST_F (SongCueDatabase, IdentityIsTheContentHashWithOurStartingValueAndTheSize)
{
    EXPECT_EQ (p->cueIdentityForFile (makeFile ("abc.wav", "abc")), "fnv64:e16801510db89efd:3");
    EXPECT_EQ (p->cueIdentityForFile (makeFile ("empty.wav", "")), "fnv64:14650fb0739d0383:0");
    EXPECT_EQ (p->cueIdentityForFile (folder), "");
    EXPECT_EQ (p->cueIdentityForFile (folder.getChildFile ("missing.wav")), "");
    EXPECT_EQ (p->cueIdentityForFile (juce::File()), "");

    // Moving or renaming a song keeps its identity; one changed byte does not.
    const auto a = makeFile ("a.wav", "the same bytes");
    const auto b = makeFile ("renamed copy.wav", "the same bytes");
    const auto c = makeFile ("c.wav", "the same byteS");
    EXPECT_EQ (p->cueIdentityForFile (a), p->cueIdentityForFile (b));
    EXPECT_NE (p->cueIdentityForFile (a), p->cueIdentityForFile (c));
}

TEST_F (SongCueDatabase, LargeFilesAreHashedAcrossChunkBoundaries)
{
    // 20000 bytes spans several read chunks; compare with a straight fold.
    juce::MemoryBlock data (20000);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 31 + 7);
    folder.createDirectory();
    const auto f = folder.getChildFile ("big.bin");
    ASSERT_TRUE (f.replaceWithData (data.getData(), data.getSize()));

    juce::uint64 h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < data.getSize(); ++i)
        h = (h ^ (juce::uint8) data[i]) * 0x100000001B3ull;
    EXPECT_EQ (p->cueIdentityForFile (f), "fnv64:" + juce::String::toHexString ((juce::int64) h) + ":20000");
}

TEST_F (SongCueDatabase, StoreAndRestoreFollowTheActiveKey)
{
    const Cues mine { 1, 2, 3, -1, -1, -1, -1, -1, 9 };
    p->setActiveSong ("/music/song.wav", "fnv64:abc:3");
    setLiveCues (mine);
    p->storeActiveSongCues();
    EXPECT_TRUE (p->songCuesDirty.load());
    EXPECT_EQ (p->songCues["fnv64:abc:3"], mine);

    // A song never seen before: restoring without storeIfMissing empties the cues.
    p->setActiveSong ("/music/other.wav", "fnv64:def:3");
    p->restoreActiveSongCues (false);
    EXPECT_EQ (liveCues(), empty);
    EXPECT_EQ (p->songCues.count ("fnv64:def:3"), 0u);

    // With storeIfMissing (a restored state) the live cues stay and are stored.
    setLiveCues (mine);
    p->restoreActiveSongCues (true);
    EXPECT_EQ (liveCues(), mine);
    EXPECT_EQ (p->songCues["fnv64:def:3"], mine);

    // No path and no identity: storing does nothing, restoring empties.
    p->setActiveSong ("", "");
    const auto before = p->songCues.size();
    p->storeActiveSongCues();
    EXPECT_EQ (p->songCues.size(), before);
    p->restoreActiveSongCues (true);
    EXPECT_EQ (liveCues(), empty);

    // A song that cannot be hashed is keyed by its path.
    p->setActiveSong ("/gone/song.wav", "");
    setLiveCues (mine);
    p->storeActiveSongCues();
    EXPECT_EQ (p->songCues["/gone/song.wav"], mine);
}

TEST_F (SongCueDatabase, PathEntriesMigrateToIdentityAndBothAreSaved)
{
    const Cues old { 4, 5, 6, -1, -1, -1, -1, -1, -1 };
    p->songCues["/music/legacy.wav"] = old;
    p->songCuesDirty = false;
    p->setActiveSong ("/music/legacy.wav", "fnv64:1234:10");
    p->restoreActiveSongCues (false);

    EXPECT_EQ (liveCues(), old);
    EXPECT_EQ (p->songCues["fnv64:1234:10"], old);
    EXPECT_EQ (p->songCues["/music/legacy.wav"], old);

    // The next asynchronous update writes both entries to the file.
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([this] { return ! p->songCuesDirty.load(); }));
    const auto json = juce::JSON::parse (p->getCueDatabaseFile().loadFileAsString());
    EXPECT_TRUE (json.hasProperty ("fnv64:1234:10"));
    EXPECT_TRUE (json.hasProperty ("/music/legacy.wav"));
}

TEST_F (SongCueDatabase, CuesSurviveARestartAndFollowTheSongsContentWhenRenamed)
{
    // A real song file, and a second one with other content.
    brimza::test::DrumPattern pattern;
    pattern.seconds = 3.0;
    const auto song = folder.getChildFile ("loop.wav");
    const auto other = folder.getChildFile ("other.wav");
    folder.createDirectory();
    ASSERT_TRUE (brimza::test::writeWav (song, brimza::test::synthesiseDrums (pattern), pattern.sampleRate));
    pattern.bpm = 97.0;
    ASSERT_TRUE (brimza::test::writeWav (other, brimza::test::synthesiseDrums (pattern), pattern.sampleRate));

    const Cues mine { 0.5, 1.25, -1, 2, -1, -1, -1, -1, 2.75 };
    p->songDidChangeTo (song.getFullPathName());
    EXPECT_EQ (p->activeSongIdentity, p->cueIdentityForFile (song));
    EXPECT_EQ (liveCues(), empty);   // never seen before
    setLiveCues (mine);
    p->heldSampleSlot = 3;

    // Changing the song stores the live cues for the song that was playing.
    p->songDidChangeTo (other.getFullPathName());
    EXPECT_EQ (p->heldSampleSlot.load(), -1);
    EXPECT_EQ (liveCues(), empty);
    EXPECT_EQ (p->songCues[p->cueIdentityForFile (song)], mine);
    p.reset();   // writes "Cue Points.json"

    // Renamed and moved: a new processor finds the cues by the content.
    const auto moved = brimza::test::homeFolder().getChildFile ("elsewhere").getChildFile ("renamed loop.wav");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (song.moveFileTo (moved));

    p = brimza::test::makeStandaloneProcessor();
    p->songDidChangeTo (moved.getFullPathName());
    EXPECT_EQ (p->activeSongPath, moved.getFullPathName());
    EXPECT_EQ (liveCues(), mine);

    p->songDidChangeTo (other.getFullPathName());
    EXPECT_EQ (liveCues(), empty);

    // A deck without a song has no active key: the cues empty.
    p->songDidChangeTo (moved.getFullPathName());
    p->songDidChangeTo ({});
    EXPECT_EQ (p->activeCueKey(), "");
    EXPECT_EQ (liveCues(), empty);
}

TEST_F (SongCueDatabase, SongsThatCannotBeHashedKeepTheirCuesUnderTheirPath)
{
    const Cues mine { 3, -1, -1, -1, -1, -1, -1, -1, -1 };
    const auto missing = folder.getChildFile ("gone.wav").getFullPathName();
    p->songDidChangeTo (missing);
    EXPECT_EQ (p->activeSongIdentity, "");
    setLiveCues (mine);
    p->songDidChangeTo ({});
    EXPECT_EQ (p->songCues[missing], mine);

    p->songDidChangeTo (missing);
    EXPECT_EQ (liveCues(), mine);
}

namespace
{
juce::File cueFile() { return brimza::folders::performanceDataDirectory().getChildFile ("Cue Points.json"); }

void writeCueFile (const juce::String& text)
{
    ASSERT_TRUE (cueFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (cueFile().replaceWithText (text));
}
} // namespace

TEST (SongCueDatabaseFile, LenientLoaderCases)
{
    struct Case
    {
        const char* key;
        const char* value;          // JSON text of the entry's value
        std::optional<Cues> cues;   // nothing: the entry is skipped
    };
    const Case cases[] = {
        { "text", R"(["3.5s", "abc", "-2", 1, 2, 3, 4, 5, 6])", Cues { 3.5, 0, -2, 1, 2, 3, 4, 5, 6 } },
        { "false and containers", R"([false, [7], {"a": 7}, 1, 2, 3, 4, 5, 6])", Cues { 0, 0, 0, 1, 2, 3, 4, 5, 6 } },
        { "all zero", R"([0, 0, 0, 0, 0, 0, 0, 0, 0])", Cues { 0, 0, 0, 0, 0, -1, -1, -1, -1 } },
        { "zeros of old files as text", R"([1, 2, 3, 4, 5, "0", false, null, 0.0])", Cues { 1, 2, 3, 4, 5, -1, -1, -1, -1 } },
        { "last cue set keeps zeros", R"([1, 2, 3, 4, 5, 0, 0, 0, 7])", Cues { 1, 2, 3, 4, 5, 0, 0, 0, 7 } },
        { "nine nulls", R"([null, null, null, null, null, null, null, null, null])", Cues { 0, 0, 0, 0, 0, -1, -1, -1, -1 } },
        { "empty array", "[]", std::nullopt },
        { "object", R"({"0": 1})", std::nullopt },
        { "text value", R"("1, 2, 3, 4, 5, 6, 7, 8, 9")", std::nullopt },
        { "null value", "null", std::nullopt },
    };

    juce::String json = "{";
    for (const auto& c : cases)
        json << juce::JSON::toString (c.key) << ": " << c.value << ", ";
    // A later duplicate name overwrites an earlier one.
    json << R"("dup": [1, 1, 1, 1, 1, 1, 1, 1, 1], "dup": [2, 2, 2, 2, 2, 2, 2, 2, 2]})";
    writeCueFile (json);

    auto p = brimza::test::makeStandaloneProcessor();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto it = p->songCues.find (c.key);
        if (! c.cues)
            EXPECT_TRUE (it == p->songCues.end());
        else if (it == p->songCues.end())
            ADD_FAILURE() << "not read";
        else
            EXPECT_EQ (it->second, *c.cues);
    }
    EXPECT_EQ (p->songCues["dup"], (Cues { 2, 2, 2, 2, 2, 2, 2, 2, 2 }));
    EXPECT_FALSE (p->songCuesDirty.load());
}

TEST (SongCueDatabaseFile, FilesThatAreNotAnObjectAreKeptAsideAndTheMapStartsEmpty)
{
    for (const auto* text : { "[[1, 2, 3, 4, 5, 6, 7, 8, 9]]", "42", "\"fnv64:1:1\"", "" })
    {
        SCOPED_TRACE (text);
        const auto folder = cueFile().getParentDirectory();
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "Cue Points*"))
            f.deleteFile();
        writeCueFile (text);

        auto p = brimza::test::makeStandaloneProcessor();
        EXPECT_TRUE (p->songCues.empty());
        const auto aside = folder.findChildFiles (juce::File::findFiles, false, "Cue Points.unreadable-*.json");
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (aside[0].loadFileAsString(), text);
    }
}

TEST_F (SongCueDatabase, SavedFileIsOneLineInByteOrderOfTheKeys)
{
    // Upper case before lower case, '/' before letters, then multi-byte
    // characters by their UTF-8 bytes (a character beyond the BMP last).
    const auto emoji = juce::String (juce::CharPointer_UTF8 ("/music/\xf0\x9f\x8e\xb5.wav"));
    const auto accent = juce::String (juce::CharPointer_UTF8 ("/music/\xc3\xa9t\xc3\xa9.wav"));
    const auto replacement = juce::String (juce::CharPointer_UTF8 ("/music/\xef\xbf\xbd.wav"));
    for (const auto& key : { emoji, replacement, accent, juce::String ("fnv64:ab:2"), juce::String ("/music/zed.wav"),
                             juce::String ("/Music/Zed.wav") })
        p->songCues[key] = { 1, 2.5, -1, -1, -1, -1, -1, -1, 0.125 };

    p->saveGlobalCueDatabase();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (p->getCueDatabaseFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    // The writer escapes every character outside ASCII, beyond the BMP as a
    // surrogate pair.
    const juce::String values = "[1.0, 2.5, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, 0.125]";
    juce::String expected = "{";
    for (const auto* key : { "/Music/Zed.wav", "/music/zed.wav", "/music/\\u00e9t\\u00e9.wav", "/music/\\ufffd.wav",
                             "/music/\\ud83c\\udfb5.wav", "fnv64:ab:2" })
        expected << (expected.length() > 1 ? ", " : "") << "\"" << key << "\": " << values;
    expected << "}";
    EXPECT_EQ (text, expected);

    // And it reads back as it was, the surrogate pair as one character.
    const auto saved = p->songCues;
    p.reset();
    p = brimza::test::makeStandaloneProcessor();
    EXPECT_EQ (p->songCues, saved);
}

TEST_F (SongCueDatabase, EveryCueTimeReadsBackExactly)
{
    // Times the framework's writer shortens (it keeps sixteen significant
    // digits), next to ordinary ones that must keep their usual text.
    const Cues extreme { 1e18 + 256.0, 1.2345678901234567e19, 12.345678901234567, 1.0000000000000002,
                         0.1 + 0.2, 1.0 / 3.0, 2.2250738585072014e-308, -1.0, 123456.78901234567 };
    const Cues ordinary { 1.5, 2.0, 0.125, -1, -1, -1, -1, -1, 60.25 };
    p->songCues["fnv64:a:1"] = extreme;
    p->songCues["fnv64:b:1"] = ordinary;
    p->saveGlobalCueDatabase();

    const auto text = p->getCueDatabaseFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("[1.5, 2.0, 0.125, -1.0, -1.0, -1.0, -1.0, -1.0, 60.25]")) << text;

    p.reset();
    p = brimza::test::makeStandaloneProcessor();
    for (const auto& [key, cues] : { std::pair { "fnv64:a:1", extreme }, std::pair { "fnv64:b:1", ordinary } })
    {
        SCOPED_TRACE (key);
        ASSERT_EQ (p->songCues.count (key), 1u);
        for (size_t i = 0; i < cues.size(); ++i)
            EXPECT_EQ (std::memcmp (&p->songCues[key][i], &cues[i], sizeof (double)), 0) << i << ": " << p->songCues[key][i];
    }

    // Earlier versions read the file with the framework's parser alone.
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed.isObject());
    for (size_t i = 0; i < extreme.size(); ++i)
        EXPECT_EQ ((double) parsed["fnv64:a:1"][(int) i], extreme[i]) << i;
}

namespace
{
// Lowers the process's file size limit for the lifetime of the object, so
// that writes fail the way they do on a full disk (root is not exempt).
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace

TEST_F (SongCueDatabase, AFailedSaveLeavesThePreviousFileWhole)
{
    p->songCues["fnv64:1:1"] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    p->saveGlobalCueDatabase();
    const auto file = p->getCueDatabaseFile();
    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.startsWith ("{\"fnv64:1:1\""));

    for (int i = 0; i < 20; ++i)
        p->songCues["fnv64:" + juce::String (i) + ":9"] = { 9, 8, 7, 6, 5, 4, 3, 2, 1 };

    struct Failure
    {
        const char* what;
        rlim_t limit;
    };
    for (const auto& failure : { Failure { "write refused", 0 }, Failure { "short write", 40 } })
    {
        SCOPED_TRACE (failure.what);
        {
            ScopedFileSizeLimit limit (failure.limit);
            p->saveGlobalCueDatabase();
        }
        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "Cue Points*").size(), 1);
    }

    p->saveGlobalCueDatabase();
    EXPECT_EQ (juce::JSON::parse (file.loadFileAsString()).getDynamicObject()->getProperties().size(), 21);
}

namespace
{
std::vector<int> ranCalls;
bool ranOffTheMessageThread = false;

void recordCall (BrimzaPlugKORVANEAudioProcessor&, int a, int)
{
    ranCalls.push_back (a);
    ranOffTheMessageThread |= ! juce::MessageManager::existsAndIsCurrentThread();
}

std::uint64_t onAudioThread (const std::function<void()>& work)
{
    return brimza::test::allocationsOnOwnThread (work);
}
} // namespace

TEST_F (SongCueDatabase, CallsFromTheAudioThreadRunOnTheMessageThreadInOrder)
{
    ranCalls.clear();
    int accepted = 0;
    const auto allocations = onAudioThread ([&] {
        for (int i = 0; i < 300; ++i)
            accepted += p->callOnMessageThread (recordCall, i) ? 1 : 0;
    });
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (accepted, 256);   // the rest are refused, not waited for
    EXPECT_TRUE (ranCalls.empty());

    // A call made on the message thread runs after the queued ones.
    p->callOnMessageThread (recordCall, 1000);
    ASSERT_EQ (ranCalls.size(), 257u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (ranCalls[(size_t) i], i);
    EXPECT_EQ (ranCalls.back(), 1000);
    EXPECT_FALSE (ranOffTheMessageThread);

    // Without that, the processor's timer runs them.
    onAudioThread ([&] { p->callOnMessageThread (recordCall, 7); });
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([] { return ranCalls.size() == 258u; }));
    EXPECT_EQ (ranCalls.back(), 7);
}

TEST_F (SongCueDatabase, CueStoreAndSongChangeOnTheAudioThreadDoNoFileWorkThere)
{
    const auto song = makeFile ("song.wav", "song bytes");
    const auto identity = p->cueIdentityForFile (song);
    const Cues mine { 1, -1, -1, -1, -1, -1, -1, -1, -1 };
    p->songDidChangeTo (song.getFullPathName());
    setLiveCues (mine);
    p->songCuesDirty = false;

    const auto allocations = onAudioThread ([this] {
        p->storeActiveSongCues();
        p->songDidChange();
    });
    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (p->songCues.empty());
    EXPECT_FALSE (p->songCuesDirty.load());
    EXPECT_EQ (p->activeSongIdentity, identity);
    EXPECT_EQ (p->messageThreadCalls.numPending(), 2);

    // On the message thread: the store, then the song change to what the
    // deck holds now (no song), and the save that follows.
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([this] {
        return p->messageThreadCalls.numPending() == 0 && p->getCueDatabaseFile().existsAsFile();
    }));
    EXPECT_EQ (p->songCues[identity], mine);
    EXPECT_EQ (p->activeCueKey(), "");
    EXPECT_EQ (liveCues(), empty);
}

TEST_F (SongCueDatabase, AQueuedStoreIsDroppedOnceTheSongHasChanged)
{
    const auto a = makeFile ("a.wav", "song a");
    const auto b = makeFile ("b.wav", "song b");
    const Cues mine { 4, -1, -1, -1, -1, -1, -1, -1, 2 };
    p->songDidChangeTo (a.getFullPathName());
    setLiveCues (mine);

    onAudioThread ([this] { p->storeActiveSongCues(); });
    p->songDidChangeTo (b.getFullPathName());   // the user loads another song first
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([this] { return p->messageThreadCalls.numPending() == 0; }));

    // The change stored the cues for song a; the late store must not give
    // song b the emptied cues it now shows.
    EXPECT_EQ (p->songCues[p->cueIdentityForFile (a)], mine);
    EXPECT_EQ (p->songCues.count (p->cueIdentityForFile (b)), 0u);
}

TEST_F (SongCueDatabase, ACueStoreQueuedAtShutdownStillReachesTheFile)
{
    const auto song = makeFile ("song.wav", "song bytes");
    const auto identity = p->cueIdentityForFile (song);
    p->songDidChangeTo (song.getFullPathName());
    setLiveCues ({ 6, -1, -1, -1, -1, -1, -1, -1, -1 });

    onAudioThread ([this] { p->storeActiveSongCues(); });
    p.reset();

    const auto json = juce::JSON::parse (brimza::folders::performanceDataDirectory().getChildFile ("Cue Points.json").loadFileAsString());
    EXPECT_EQ ((double) json[juce::Identifier (identity)][0], 6.0);
}
