// Finding the audio files a saved state or set names, after files and sets
// were moved around.
#include "support/ProcessorFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Case
{
    const char* what;
    std::vector<const char*> files; // "$work/..." or "$data/..."; a trailing "/" makes a folder
    juce::String stored;            // with the same markers, or a URL of them
    const char* assets;             // the set's assets folder, "" for none
    const char* expected;           // "" for no result
};

struct SetAssetResolution : ::testing::Test
{
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> p = brimza::test::makeStandaloneProcessor();
    juce::File work = brimza::test::testFolder ("set-assets");
    juce::File data = p->getPerformanceDataDirectory();

    juce::String expand (const juce::String& text) const
    {
        return text.replace ("$work", work.getFullPathName()).replace ("$data", data.getFullPathName());
    }

    // An empty data folder with only the folders made at start-up, and an
    // empty work folder.
    void reset()
    {
        work.deleteRecursively();
        work.createDirectory();
        data.deleteRecursively();
        for (auto* name : { "Performance Sets", "Imported Audio", "Recorded Tags", "MIDI", "Stem Cache" })
            data.getChildFile (name).createDirectory();
    }

    void make (const juce::String& marked) const
    {
        const auto path = expand (marked);
        if (path.endsWith ("/"))
        {
            ASSERT_TRUE (juce::File (path.dropLastCharacters (1)).createDirectory());
            return;
        }
        const juce::File file (path);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("audio"));
    }
};

juce::String fileUrl (const juce::String& markedPath, const juce::String& scheme = "file://")
{
    return scheme + markedPath.replace (" ", "%20");
}
} // namespace

TEST_F (SetAssetResolution, StoredPathsAreFoundWhereTheyWereOrWhereTheyWentByName)
{
    const Case cases[] = {
        { "empty stored path", { "$work/a.wav" }, "", "", "" },
        { "stored path without a name", {}, "/", "", "" },
        { "stored path still there beats an assets copy",
          { "$work/music/a.wav", "$work/Live Assets/a.wav" }, "$work/music/a.wav", "$work/Live Assets",
          "$work/music/a.wav" },
        { "file URL", { "$work/music/My Song.wav" }, fileUrl ("$work/music/My Song.wav"), "",
          "$work/music/My Song.wav" },
        { "file URL with an upper-case scheme", { "$work/music/b.wav" }, fileUrl ("$work/music/b.wav", "FILE://"), "",
          "$work/music/b.wav" },
        { "file URL of a moved file, found by its unescaped name", { "$data/Imported Audio/My Song.wav" },
          fileUrl ("/gone/My Song.wav"), "", "$data/Imported Audio/My Song.wav" },
        { "set moved with its assets: directly in the folder", { "$work/moved/Live Assets/a.wav" },
          "/old/place/a.wav", "$work/moved/Live Assets", "$work/moved/Live Assets/a.wav" },
        { "set moved with its assets: deeper in the folder", { "$work/moved/Live Assets/drums/b.wav" },
          "/old/place/b.wav", "$work/moved/Live Assets", "$work/moved/Live Assets/drums/b.wav" },
        { "assets folder before Imported Audio", { "$work/Live Assets/c.wav", "$data/Imported Audio/c.wav" },
          "/gone/c.wav", "$work/Live Assets", "$work/Live Assets/c.wav" },
        { "moved into Imported Audio", { "$data/Imported Audio/2024/c.wav" }, "/gone/c.wav", "",
          "$data/Imported Audio/2024/c.wav" },
        { "Imported Audio before Recorded Tags",
          { "$data/Recorded Tags/Beta1_Tag_1.wav", "$data/Imported Audio/x/Beta1_Tag_1.wav" },
          "/gone/Beta1_Tag_1.wav", "", "$data/Imported Audio/x/Beta1_Tag_1.wav" },
        { "moved into Recorded Tags", { "$data/Recorded Tags/Beta1_Tag_2.wav" }, "/gone/Beta1_Tag_2.wav", "",
          "$data/Recorded Tags/Beta1_Tag_2.wav" },
        { "in another set's assets", { "$data/Performance Sets/Old Assets/d.wav" }, "/gone/d.wav", "",
          "$data/Performance Sets/Old Assets/d.wav" },
        { "beside the set whose assets folder is gone", { "$work/sets/e.wav" }, "/gone/e.wav",
          "$work/sets/Missing Assets", "$work/sets/e.wav" },
        { "anywhere in the data folder", { "$data/MIDI/deep/down/f.wav" }, "/gone/f.wav", "",
          "$data/MIDI/deep/down/f.wav" },
        { "a relative stored path is looked for by name", { "$data/Imported Audio/g.wav" }, "somewhere/g.wav", "",
          "$data/Imported Audio/g.wav" },
        { "a comma in the name is part of the name", { "$data/Imported Audio/x/Artist, Title.wav" },
          "/gone/Artist, Title.wav", "", "$data/Imported Audio/x/Artist, Title.wav" },
        { "exact case wins", { "$data/Imported Audio/a/SONG.wav", "$data/Imported Audio/b/Song.wav" },
          "/gone/Song.wav", "", "$data/Imported Audio/b/Song.wav" },
        { "another case when nothing matches exactly", { "$data/Imported Audio/a/SONG.WAV" }, "/gone/Song.wav", "",
          "$data/Imported Audio/a/SONG.WAV" },
        { "a question mark is part of the name, not a pattern", { "$data/Imported Audio/Take1.wav" }, "/gone/Take?.wav",
          "", "" },
        { "an asterisk is part of the name, not a pattern", { "$work/Live Assets/Any.wav", "$data/Imported Audio/b.wav" },
          "/gone/*.wav", "$work/Live Assets", "" },
        { "a name with pattern characters is found as it is",
          { "$data/Imported Audio/x/Take1.wav", "$data/Imported Audio/y/Take?.wav" }, "/gone/Take?.wav", "",
          "$data/Imported Audio/y/Take?.wav" },
        { "a folder of that name is not a file", { "$data/Imported Audio/h.wav/" }, "/gone/h.wav", "", "" },
        { "a stored folder is not a file", { "$work/music/" }, "$work/music", "", "" },
        { "nowhere to be found", { "$work/elsewhere/i.wav" }, "/gone/i.wav", "$work/sets/Live Assets", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        reset();
        for (auto* f : c.files)
            make (f);

        const auto found = p->resolveSetAsset (expand (c.stored), expand (c.assets));
        const auto expected = juce::String (c.expected).isEmpty() ? juce::File() : juce::File (expand (c.expected));
        EXPECT_EQ (found.getFullPathName(), expected.getFullPathName());
    }
}
