#include "support/ProcessorFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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
