// The makers left out of the automatic effect choice: the list of makers
// offered, and the file the exclusions are kept in.
#include "fxrack/FxMakerExclusions.h"
#include "platform/DataFolders.h"
#include "support/TestEnvironment.h"

#include "support/JuceStringPrinting.h"

#include <gtest/gtest.h>

using namespace brimza;

namespace
{
juce::PluginDescription fromMaker (const juce::String& maker)
{
    juce::PluginDescription d;
    d.name = "Effect";
    d.manufacturerName = maker;
    return d;
}

juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data.toString();
}

class FxMakerExclusionsTest : public ::testing::Test
{
protected:
    void SetUp() override { folders::korvaneLibraryDirectory().deleteRecursively(); }
    const juce::File file = makers::exclusionsFile();
};
} // namespace

TEST_F (FxMakerExclusionsTest, FileLivesInTheKorvaneLibraryFolder)
{
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("BrimzaPlugKORVANE/fx-manufacturer-exclusions.txt"));
}

TEST_F (FxMakerExclusionsTest, MakersAreListedOnceInTheFirstSpellingAndSortedIgnoringCase)
{
    const juce::Array<juce::PluginDescription> plugins {
        fromMaker ("  zeta Sound "), fromMaker ("Alpha"), fromMaker ("ZETA SOUND"), fromMaker (""),
        fromMaker ("beta"), fromMaker ("\t"), fromMaker ("alpha"),
    };
    EXPECT_EQ (makers::distinctMakers (plugins),
               (juce::StringArray { "Alpha", "beta", "Unknown Manufacturer", "zeta Sound" }));
    EXPECT_TRUE (makers::distinctMakers ({}).isEmpty());
}

TEST_F (FxMakerExclusionsTest, SavedWithCrlfBetweenNamesAndReadBackInOrder)
{
    const juce::StringArray excluded { "Damien Zammit", "alpha Audio", "Damien Zammit" };
    ASSERT_TRUE (makers::saveExclusions (file, excluded));
    EXPECT_EQ (bytesOf (file), "Damien Zammit\r\nalpha Audio\r\nDamien Zammit");
    EXPECT_EQ (makers::loadExclusions (file), excluded);
    EXPECT_TRUE (file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());

    ASSERT_TRUE (makers::saveExclusions (file, {}));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_TRUE (makers::loadExclusions (file).isEmpty());
}

TEST_F (FxMakerExclusionsTest, LineRulesWhenReading)
{
    struct Case
    {
        const char* bytes;
        juce::StringArray expected;
    };
    const Case cases[] = {
        { "Maker One\r\n\n   Maker Two  ", { "Maker One", "Maker Two" } },
        { "A\rB\r\nC\nD\n", { "A", "B", "C", "D" } },
        { "\xef\xbb\xbf" "Bom Maker\r\n", { "Bom Maker" } },
        { "Caf\xc3\xa9 Audio\n \t \nx", { juce::String::fromUTF8 ("Caf\xc3\xa9 Audio"), "x" } },
        { "", {} },
        { "\r\n\r\n", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (c.bytes, strlen (c.bytes)));
        EXPECT_EQ (makers::loadExclusions (file), c.expected);
    }
}

TEST_F (FxMakerExclusionsTest, MissingFileOrAFolderInItsPlaceIsAnEmptyListAndCreatesNothing)
{
    EXPECT_TRUE (makers::loadExclusions (file).isEmpty());
    EXPECT_FALSE (file.getParentDirectory().exists());

    ASSERT_TRUE (file.createDirectory());
    ASSERT_TRUE (file.getChildFile ("inside.txt").replaceWithText ("x"));
    EXPECT_TRUE (makers::loadExclusions (file).isEmpty());
    // A folder with contents in the file's place is set aside whole, and the
    // list can be saved again.
    const auto aside = file.getParentDirectory().findChildFiles (juce::File::findDirectories, false,
                                                                 "fx-manufacturer-exclusions.unreadable-*.txt");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_TRUE (aside[0].getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (makers::saveExclusions (file, { "Maker" }));
    EXPECT_EQ (makers::loadExclusions (file), juce::StringArray { "Maker" });
}

TEST_F (FxMakerExclusionsTest, NamesComeBackAsSavedEvenWithAByteOrderMarkCharacterFirst)
{
    const auto mark = juce::String::charToString (0xfeff);
    const juce::StringArray excluded { mark + "Hidden Mark Audio", "Second" + mark };
    ASSERT_TRUE (makers::saveExclusions (file, excluded));
    EXPECT_EQ (makers::loadExclusions (file), excluded);
}

TEST_F (FxMakerExclusionsTest, AFileWithALineLongerThanANameIsSetAsideWhole)
{
    // One megabyte on one line: read in one pass, refused, kept for a look.
    const auto longLine = std::string ("Maker\n") + std::string (1 << 20, 'm');
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (longLine.data(), longLine.size()));
    EXPECT_TRUE (makers::loadExclusions (file).isEmpty());
    EXPECT_FALSE (file.exists());
    const auto aside = file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                 "fx-manufacturer-exclusions.unreadable-*.txt");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].getSize(), (juce::int64) longLine.size());
}

TEST_F (FxMakerExclusionsTest, UnwritableFolderKeepsTheOldFile)
{
    ASSERT_TRUE (makers::saveExclusions (file, { "Kept" }));
    // The library folder's path blocked by a plain file: the folder cannot be made.
    const auto blocked = folders::korvaneLibraryDirectory();
    ASSERT_TRUE (blocked.deleteRecursively());
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    EXPECT_FALSE (makers::saveExclusions (file, { "New" }));
    EXPECT_EQ (bytesOf (blocked), "not a folder");
}

TEST_F (FxMakerExclusionsTest, ToggleRemovesTheFirstMatchIgnoringCaseOrAppends)
{
    juce::StringArray excluded { "Alpha", "beta", "ALPHA" };
    makers::toggleExclusion (excluded, "alpha");
    EXPECT_EQ (excluded, (juce::StringArray { "beta", "ALPHA" }));
    makers::toggleExclusion (excluded, "Gamma");
    EXPECT_EQ (excluded, (juce::StringArray { "beta", "ALPHA", "Gamma" }));
}
