// Every text file read at start-up, damaged in each way a crash, a disk or a
// hand can damage it: reading gives an empty start, the file is set aside
// whole (never read into a crash or a minute-long stall, never overwritten
// later), and the files beside it stay as they were.
#include "fxrack/FxMakerExclusions.h"
#include "platform/DataFolders.h"
#include "platform/WrapperSettingsCheck.h"
#include "support/ProcessorFixture.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
juce::File performanceDataFolder() { return brimza::folders::performanceDataDirectory(); }

struct Damage
{
    const char* name;
    std::function<std::string (const std::string& goodText)> bytes; // unused for the folder
    bool isFolder = false;
};

std::string binaryBytes()
{
    std::string b;
    for (int i = 0; i < 4096; ++i)
        b += (char) ((i * 7919) & 0xff);
    return b;
}

const Damage damages[] = {
    { "100,000 opening brackets", [] (const std::string&) { return std::string (100000, '['); } },
    { "one line of a megabyte", [] (const std::string&) { return std::string (1 << 20, 'x'); } },
    { "truncated", [] (const std::string& good) { return good.substr (0, good.size() / 2); } },
    { "invalid UTF-8", [] (const std::string& good) { return good.substr (0, 3) + "\xc3\x28\xff" + good.substr (3); } },
    { "binary", [] (const std::string&) { return binaryBytes(); } },
    { "a folder in the file's place", nullptr, true },
};

struct DataFile
{
    const char* name;
    std::function<juce::File()> location;
    std::string goodText;
    bool truncatedIsReadable; // a file of lines cut short is still a file of lines
    // Reads the file as start-up does; true when nothing of it was taken.
    std::function<bool()> readsNothing;
};

const DataFile dataFiles[] = {
    { "cue database", [] { return performanceDataFolder().getChildFile ("Cue Points.json"); },
      R"({"fnv64:1:3": [1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0]})", false,
      [] { return brimza::test::makeStandaloneProcessor()->songCues.empty(); } },
    { "global MIDI mappings", [] { return performanceDataFolder().getChildFile ("GlobalMidiMappings.json"); },
      R"({"schemaVersion": 1, "mappings": [{"targetParameterId": "brimza.pad.1", "type": 1, "channel": 2, "number": 36}]})",
      false, [] { return brimza::test::makeStandaloneProcessor()->midiMappings.numUsed() == 0; } },
    { "scan quarantine", [] { return performanceDataFolder().getChildFile ("PluginScanQuarantine.txt"); },
      "/usr/lib/vst3/Crashy.vst3\n/usr/lib/vst3/Other.vst3\n", true,
      [] { return ! brimza::test::makeStandaloneProcessor()->vst3Inventory.isCrashQuarantined ("/usr/lib/vst3/Crashy.vst3"); } },
    { "maker exclusions", [] { return brimza::makers::exclusionsFile(); }, "Maker One\r\nMaker Two", true,
      [] { return brimza::makers::loadExclusions (brimza::makers::exclusionsFile()).isEmpty(); } },
    { "wrapper settings", [] { return brimza::platform::wrapperSettingsFile(); },
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n</PROPERTIES>\n",
      false,
      [] { return brimza::platform::setAsideUnreadableWrapperSettings (brimza::platform::wrapperSettingsFile()); } },
};

juce::String hexBytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return juce::String::toHexString (data.getData(), (int) data.getSize(), 0); // hex: exact, whatever the bytes
}

juce::Array<juce::File> setAside (const juce::File& original)
{
    return original.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                         original.getFileNameWithoutExtension() + ".unreadable-*");
}

void clearEverything()
{
    for (const auto& f : { performanceDataFolder(), brimza::folders::korvaneLibraryDirectory(),
                           brimza::platform::wrapperSettingsFile().getParentDirectory() })
        f.deleteRecursively();
}
} // namespace

TEST (DamagedDataFiles, EachDamagedFileIsSetAsideWholeAndTheStartIsEmpty)
{
    for (const auto& file : dataFiles)
    {
        for (const auto& damage : damages)
        {
            SCOPED_TRACE (juce::String (file.name) + ", " + damage.name);
            clearEverything();

            // The good versions of all the others lie beside it.
            for (const auto& other : dataFiles)
            {
                const auto f = other.location();
                ASSERT_TRUE (f.getParentDirectory().createDirectory());
                ASSERT_TRUE (f.replaceWithData (other.goodText.data(), other.goodText.size()));
            }

            const auto target = file.location();
            std::string damaged;
            ASSERT_TRUE (target.deleteFile());
            if (damage.isFolder)
            {
                ASSERT_TRUE (target.getChildFile ("inside.txt").create());
            }
            else
            {
                damaged = damage.bytes (file.goodText);
                ASSERT_TRUE (target.replaceWithData (damaged.data(), damaged.size()));
            }

            brimza::test::StderrCapture quiet;
            const bool readable = file.truncatedIsReadable && juce::String (damage.name) == "truncated";
            EXPECT_EQ (file.readsNothing(), ! readable);
            quiet.restore();

            const auto aside = setAside (target);
            if (readable)
            {
                EXPECT_TRUE (aside.isEmpty());
                continue;
            }
            ASSERT_EQ (aside.size(), 1);
            if (damage.isFolder)
                EXPECT_TRUE (aside[0].getChildFile ("inside.txt").existsAsFile());
            else
                EXPECT_EQ (hexBytesOf (aside[0]), juce::String::toHexString (damaged.data(), (int) damaged.size(), 0));

            // The others were read, not set aside. (The processor writes its
            // two global files again when it goes: the application test
            // compares their bytes.)
            for (const auto& other : dataFiles)
                if (&other != &file)
                {
                    EXPECT_TRUE (setAside (other.location()).isEmpty()) << other.name;
                    EXPECT_TRUE (other.location().existsAsFile()) << other.name;
                }
        }
    }
}

TEST (DamagedDataFiles, WrapperSettingsWithXmlInsideAValueAreCheckedToo)
{
    const auto file = brimza::platform::wrapperSettingsFile();
    const juce::String deep = juce::String::repeatedString ("&lt;a&gt;", 100000);
    struct Case
    {
        const char* what;
        juce::String text;
        bool setAside;
    };
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";
    const Case cases[] = {
        { "device setup as a child element", head + "<VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\"/></VALUE></PROPERTIES>", false },
        { "device setup as escaped text", head + "<VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP/&gt;\"/></PROPERTIES>", false },
        { "a plain value with a bracket inside", head + "<VALUE name=\"lastStateFile\" val=\"/sets/a&lt;b.xml\"/></PROPERTIES>", false },
        { "deep XML held as text", head + "<VALUE name=\"audioSetup\" val=\"" + deep + "\"/></PROPERTIES>", true },
        { "damaged XML held as text", head + "<VALUE name=\"audioSetup\" val=\"&lt;K&gt;&lt;??&gt;t\"/></PROPERTIES>", true },
        { "another document", "<?xml version=\"1.0\"?><SOMETHING/>", true },
        { "empty", "", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearEverything();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (c.text));

        brimza::test::StderrCapture quiet;
        EXPECT_EQ (brimza::platform::setAsideUnreadableWrapperSettings (file), c.setAside);
        quiet.restore();
        EXPECT_EQ (file.existsAsFile(), ! c.setAside);
        EXPECT_EQ (setAside (file).size(), c.setAside ? 1 : 0);
    }
}
