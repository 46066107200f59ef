#include "fxrack/Vst3Inventory.h"
#include "platform/DataFolders.h"
#include "support/StderrCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace
{
using brimza::Vst3Inventory;

juce::File dataFolder() { return brimza::folders::performanceDataDirectory(); }
juce::File catalogueFile() { return dataFolder().getChildFile ("Vst3Inventory.xml"); }
juce::File quarantineFile() { return dataFolder().getChildFile ("PluginScanQuarantine.txt"); }
juce::File pedalFile() { return dataFolder().getChildFile ("PluginScanDeadMansPedal.txt"); }
juce::File userVst3Folder() { return brimza::test::homeFolder().getChildFile (".vst3"); }

const juce::File systemVst3Folder ("/usr/lib/vst3");

juce::String bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data.toString();
}

// The quarantine file is plain 8-bit text; the framework's scanner writes the
// crash marker file as Unicode text with a byte-order mark.
void writeQuarantine (const juce::String& text)
{
    ASSERT_TRUE (dataFolder().createDirectory());
    ASSERT_TRUE (quarantineFile().replaceWithText (text, false, false, nullptr));
}

void writePedal (const juce::String& text)
{
    ASSERT_TRUE (dataFolder().createDirectory());
    ASSERT_TRUE (pedalFile().replaceWithText (text, true, true, "\r\n"));
}

juce::PluginDescription describe (const juce::String& path, int uid)
{
    juce::PluginDescription d;
    d.name = juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension();
    d.pluginFormatName = "VST3";
    d.manufacturerName = "Test Maker";
    d.category = "Fx";
    d.fileOrIdentifier = path;
    d.uniqueId = uid;
    return d;
}

// Saves a catalogue as a finished scan would have left it.
void writeInventoryCatalogue (const juce::StringArray& paths)
{
    juce::KnownPluginList list;
    int uid = 1000;
    for (const auto& p : paths)
        list.addType (describe (p, uid++));
    ASSERT_TRUE (dataFolder().createDirectory());
    ASSERT_TRUE (catalogueFile().replaceWithText (list.createXml()->toString()));
}

juce::StringArray identifiersOf (const juce::Array<juce::PluginDescription>& list)
{
    juce::StringArray ids;
    for (const auto& d : list)
        ids.add (d.fileOrIdentifier);
    ids.sort (false);
    return ids;
}

bool scanToEnd (Vst3Inventory& inventory, int timeoutMs = 30000)
{
    return brimza::test::pumpMessagesUntil ([&] { return ! inventory.isScanning(); }, timeoutMs);
}

// Every bundle that Debian's zam-plugins installs, by identifier.
juce::StringArray zamBundles()
{
    juce::StringArray ids;
    for (const auto& f : systemVst3Folder.findChildFiles (juce::File::findDirectories, false, "Za*.vst3"))
        ids.add (f.getFullPathName());
    ids.sort (false);
    return ids;
}

// Every test starts without data folder and without user plug-ins, also when
// the tests share one process.
class Vst3InventoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dataFolder().deleteRecursively();
        userVst3Folder().deleteRecursively();
    }
};

std::map<juce::String, juce::Time> infoTimes (const Vst3Inventory& inventory)
{
    std::map<juce::String, juce::Time> times;
    for (const auto& d : inventory.getPlugins())
        times[d.fileOrIdentifier] = d.lastInfoUpdateTime;
    return times;
}
} // namespace

TEST_F (Vst3InventoryTest, UnsafeTargetsAreJudgedByTheBundleNameAlone)
{
    struct Case
    {
        const char* identifier;
        bool unsafe;
    };
    const Case cases[] = {
        { "/Library/Audio/Plug-Ins/VST3/Foo-ARA.vst3", true },
        { "/usr/lib/vst3/foo_ara.vst3", true },
        { "/usr/lib/vst3/WaveShell1-VST3 14.12.vst3", true },
        { "/usr/lib/vst3/WAVESHELL.vst3", true },
        { "/usr/lib/vst3/Melodyne-ARA.vst3/", true },
        { "Foo_Ara", true },
        { "C:\\VST3\\Bar-ARA.vst3", true },
        { "/usr/lib/vst3/ZamDelay.vst3", false },
        { "/usr/lib/vst3/Paraphrase.vst3", false },
        // A folder of the user's that carries the pattern hides nothing.
        { "/home/dj/Studio_ARA_Picks/ZamDelay.vst3", false },
        { "/home/dj/my-ara-stuff/ZamVerb.vst3", false },
        { "/home/dj/WaveShell leftovers/ZamComp.vst3", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brimza::shouldSkipUnsafeVst3DiscoveryTarget (c.identifier), c.unsafe) << c.identifier;
}

TEST_F (Vst3InventoryTest, QuarantineAndCrashMarkerAreHonouredFromConstructionWithoutWritingAnything)
{
    writeInventoryCatalogue ({ "/Library/Audio/Plug-Ins/VST3/Shaky.vst3",
                      "/Library/Audio/Plug-Ins/VST3/Steady.vst3",
                      "/opt/quarantined-folder/Inside.vst3",
                      "/home/dj/.vst3/Crashed.vst3",
                      "/home/dj/.vst3/Foo-ARA.vst3",
                      "/home/dj/.vst3/WaveShell-VST3.vst3",
                      "/home/dj/Studio_ARA_Picks/Kept.vst3" });
    writeQuarantine ("/LIBRARY/Audio/Plug-Ins/VST3/shaky.VST3\r\n  /opt/quarantined-folder  \r\n");
    writePedal ("/home/dj/.vst3/Crashed.vst3");
    const auto quarantineBefore = bytesOf (quarantineFile());

    Vst3Inventory inventory;

    EXPECT_EQ (identifiersOf (inventory.getPlugins()),
               juce::StringArray ({ "/Library/Audio/Plug-Ins/VST3/Steady.vst3", "/home/dj/Studio_ARA_Picks/Kept.vst3" }));

    struct Case
    {
        const char* identifier;
        bool quarantined;
    };
    const Case cases[] = {
        { "/Library/Audio/Plug-Ins/VST3/Shaky.vst3", true },
        { "/library/audio/plug-ins/vst3/shaky.vst3", true },
        { "/Library/Audio/Plug-Ins/VST3/Steady.vst3", false },
        { "/opt/quarantined-folder/Inside.vst3", true },  // a folder entry covers what lies below it
        { "/opt/quarantined-folder/Deeper/Any.vst3", true },
        { "/opt/quarantined", true },                      // and containment counts both ways
        { "/home/dj/.vst3/Crashed.vst3", true },           // left in the crash marker by a crashed scan
        { "/home/dj/.vst3/Foo-ARA.vst3", false },          // unsafe is not the same as quarantined
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (inventory.isCrashQuarantined (c.identifier), c.quarantined) << c.identifier;

    EXPECT_FALSE (inventory.isScanning());
    EXPECT_EQ (inventory.getScanTarget(), "");
    EXPECT_EQ (bytesOf (quarantineFile()), quarantineBefore);
}

TEST_F (Vst3InventoryTest, ScanStartRewritesTheQuarantineByTheLineRules)
{
    struct Case
    {
        const char* name;
        const char* quarantine; // nullptr: no file
        const char* pedal;      // nullptr: no file
        const char* expected;   // nullptr: no file afterwards
    };
    const Case cases[] = {
        { "one entry", "/a/One.vst3\r\n", nullptr, "/a/One.vst3\r\n" },
        { "blank and white-space lines, no final line end",
          "  /a/One.vst3  \n\n   \t\n/b/Two.vst3", nullptr, "/a/One.vst3\r\n/b/Two.vst3\r\n" },
        { "crash marker entries are appended, duplicates in any case kept once",
          "/a/One.vst3\r\n", "/A/ONE.VST3\r\n\r\n/c/Three.vst3\r\n/c/three.vst3", "/a/One.vst3\r\n/c/Three.vst3\r\n" },
        { "crash marker alone", nullptr, "  /c/Crashed.vst3  ", "/c/Crashed.vst3\r\n" },
        { "nothing at all", nullptr, nullptr, nullptr },
        { "only blank lines: the file is left alone", "  \r\n\t\r\n", "\r\n", "  \r\n\t\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        dataFolder().deleteRecursively();
        if (c.quarantine != nullptr)
            writeQuarantine (c.quarantine);
        if (c.pedal != nullptr)
            writePedal (c.pedal);

        {
            Vst3Inventory inventory;
            inventory.startScan (false);
            // The first tick announces the first bundle: by then the scan has started.
            ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return inventory.getScanTarget().isNotEmpty(); }));
            EXPECT_TRUE (inventory.isScanning());
        }

        if (c.expected == nullptr)
            EXPECT_FALSE (quarantineFile().exists());
        else
            EXPECT_EQ (bytesOf (quarantineFile()), juce::String (c.expected));
        EXPECT_FALSE (catalogueFile().exists()) << "an unfinished scan commits nothing";
    }
}

TEST_F (Vst3InventoryTest, DamagedCatalogueStartsEmptyAndIsSetAsideWhole)
{
    // A cut-off file, and damage on which the framework's XML parser never
    // returned (the application never opened).
    for (const char* damaged : { "<KNOWNPLUGINS><PLUGIN name=\"Zam", "<K><??>t" })
    {
        SCOPED_TRACE (damaged);
        dataFolder().deleteRecursively();
        ASSERT_TRUE (dataFolder().createDirectory());
        ASSERT_TRUE (catalogueFile().replaceWithText (damaged));

        brimza::test::StderrCapture capture;
        Vst3Inventory inventory;
        const auto err = capture.text();
        capture.restore();

        EXPECT_TRUE (inventory.getPlugins().isEmpty());
        EXPECT_NE (err.find ("Vst3Inventory.xml is not a readable plug-in catalogue"), std::string::npos) << err;
        EXPECT_FALSE (catalogueFile().exists());
        const auto aside = dataFolder().findChildFiles (juce::File::findFiles, false, "Vst3Inventory.unreadable-*.xml");
        ASSERT_EQ (aside.size(), 1);
        EXPECT_EQ (bytesOf (aside[0]), juce::String (damaged));
    }
}

TEST_F (Vst3InventoryTest, MissingCatalogueIsAnEmptyListWithoutMessage)
{
    brimza::test::StderrCapture capture;
    Vst3Inventory inventory;
    const auto err = capture.text();
    capture.restore();

    EXPECT_TRUE (inventory.getPlugins().isEmpty());
    EXPECT_EQ (err, "");
    EXPECT_FALSE (dataFolder().exists());
}

TEST_F (Vst3InventoryTest, RealScanListsEveryZamBundleAndANewInventoryRestoresIt)
{
    const auto zam = zamBundles();
    ASSERT_GE (zam.size(), 10) << "zam-plugins must be installed in /usr/lib/vst3";

    Vst3Inventory inventory;
    inventory.startScan (false);
    EXPECT_TRUE (inventory.isScanning());
    EXPECT_EQ (inventory.getScanProgress(), 0.0f);

    // Each bundle is shown before it is loaded; nothing is committed early.
    juce::StringArray announced;
    float lastProgress = 0.0f;
    bool progressWentBack = false;
    ASSERT_TRUE (brimza::test::pumpMessagesUntil (
        [&] {
            const auto target = inventory.getScanTarget();
            if (target.isNotEmpty())
                announced.addIfNotAlreadyThere (target);
            progressWentBack = progressWentBack || inventory.getScanProgress() < lastProgress;
            lastProgress = inventory.getScanProgress();
            if (inventory.isScanning())
                EXPECT_FALSE (catalogueFile().exists());
            return ! inventory.isScanning();
        },
        30000));

    EXPECT_EQ (inventory.getScanProgress(), 1.0f);
    EXPECT_FALSE (progressWentBack);
    EXPECT_EQ (inventory.getScanTarget(), "");
    announced.sort (false);
    EXPECT_EQ (announced, zam);

    const auto plugins = inventory.getPlugins();
    EXPECT_EQ (identifiersOf (plugins), zam);
    for (const auto& d : plugins)
    {
        SCOPED_TRACE (d.fileOrIdentifier.toStdString());
        EXPECT_EQ (d.name, juce::File (d.fileOrIdentifier).getFileNameWithoutExtension());
        EXPECT_EQ (d.pluginFormatName, "VST3");
        EXPECT_TRUE (d.manufacturerName.isNotEmpty());
        EXPECT_TRUE (d.category.startsWith ("Fx|")) << d.category;
    }

    // Written whole, in the framework's XML text form.
    const auto text = bytesOf (catalogueFile());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 80);
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (dataFolder().findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());

    Vst3Inventory restored;
    const auto again = restored.getPlugins();
    ASSERT_EQ (again.size(), plugins.size());
    for (const auto& d : plugins)
    {
        const auto* match = std::find_if (again.begin(), again.end(), [&] (const juce::PluginDescription& r) {
            return r.fileOrIdentifier == d.fileOrIdentifier;
        });
        ASSERT_NE (match, again.end()) << d.fileOrIdentifier;
        EXPECT_TRUE (match->isDuplicateOf (d));
        EXPECT_EQ (match->name, d.name);
        EXPECT_EQ (match->manufacturerName, d.manufacturerName);
        EXPECT_EQ (match->category, d.category);
    }
}

TEST_F (Vst3InventoryTest, NormalScanSkipsUpToDateBundlesAndFullRescanReloadsThem)
{
    // A copy of a real effect in a user folder whose name carries an unsafe
    // pattern: the bundle's own name is harmless, so it is scanned and offered.
    const auto userCopy = userVst3Folder().getChildFile ("Studio_ARA_Picks").getChildFile ("ZamDelay.vst3");
    ASSERT_TRUE (userCopy.getParentDirectory().createDirectory());
    ASSERT_TRUE (systemVst3Folder.getChildFile ("ZamDelay.vst3").copyDirectoryTo (userCopy));

    Vst3Inventory inventory;
    inventory.startScan (false);
    ASSERT_TRUE (scanToEnd (inventory));
    const auto first = infoTimes (inventory);
    ASSERT_EQ (first.count (userCopy.getFullPathName()), 1u);
    ASSERT_EQ (first.size(), (size_t) zamBundles().size() + 1);

    // A second request while the first is pending is ignored with its choice.
    inventory.startScan (false);
    inventory.startScan (true);
    ASSERT_TRUE (scanToEnd (inventory));
    EXPECT_EQ (infoTimes (inventory), first) << "up-to-date bundles were loaded again";

    // A bundle that disappeared keeps its entry.
    ASSERT_TRUE (userCopy.getParentDirectory().deleteRecursively());
    inventory.startScan (true);
    ASSERT_TRUE (scanToEnd (inventory));
    const auto full = infoTimes (inventory);
    ASSERT_EQ (full.size(), first.size());
    for (const auto& [id, time] : full)
    {
        if (id == userCopy.getFullPathName())
            EXPECT_EQ (time, first.at (id)) << id;
        else
            EXPECT_GT (time, first.at (id)) << id << " was not examined again";
    }
}

namespace
{
struct DriverRun
{
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    juce::String output;
};

// Runs the scan driver as a child process with this test's HOME, so its data
// folder and user VST3 folder are this test's. Exit status and signal are
// told apart, which the framework's child-process class cannot do.
DriverRun runScanDriver (bool fullRescan)
{
    const auto out = brimza::test::testFolder ("driver").getNonexistentChildFile ("stdout", ".txt");
    const auto err = out.withFileExtension ("err");
    std::string driver = BRIMZA_INVENTORY_SCAN_DRIVER;
    std::string full = "--full";
    std::vector<char*> argv { driver.data() };
    if (fullRescan)
        argv.push_back (full.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, out.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen (&actions, 2, err.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    DriverRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, driver.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    EXPECT_EQ (spawned, 0) << driver;
    if (spawned != 0)
        return run;

    int status = 0;
    EXPECT_EQ (waitpid (pid, &status, 0), pid);
    run.exited = WIFEXITED (status);
    run.exitCode = run.exited ? WEXITSTATUS (status) : -1;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.output = out.loadFileAsString();
    return run;
}

// Lays out a copy of the crashing module as a VST3 bundle of the given name.
juce::File installCrashingBundle (const juce::String& name)
{
    const juce::File module (BRIMZA_CRASHING_VST3_LIBRARY);
    const auto bundle = userVst3Folder().getChildFile (name + ".vst3");
    const auto target = bundle.getChildFile ("Contents")
                            .getChildFile (module.getParentDirectory().getFileName())
                            .getChildFile (name + ".so");
    EXPECT_TRUE (target.getParentDirectory().createDirectory());
    EXPECT_TRUE (module.copyFileTo (target));
    return bundle;
}

juce::StringArray listedIdentifiers (const juce::String& output)
{
    juce::StringArray ids;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("PLUGIN\t"))
            ids.add (line.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false));
    ids.sort (false);
    return ids;
}
} // namespace

TEST_F (Vst3InventoryTest, ABundleThatCrashesAScanIsQuarantinedAndNeverLoadedAgain)
{
    const auto crashing = installCrashingBundle ("BrimzaCrashingFx");
    // An unsafe name is skipped without loading, or the driver would die on it too.
    const auto unsafe = installCrashingBundle ("Shaky-ARA");
    const auto zam = zamBundles();

    // First run: the examination takes the process down and the crash marker
    // keeps the bundle's name; nothing is committed.
    const auto crashed = runScanDriver (false);
    EXPECT_FALSE (crashed.exited);
    EXPECT_EQ (crashed.signal, SIGABRT);
    juce::StringArray marked;
    pedalFile().readLines (marked);
    marked.removeEmptyStrings();
    EXPECT_EQ (marked, juce::StringArray (crashing.getFullPathName()));
    EXPECT_FALSE (catalogueFile().exists());
    EXPECT_FALSE (quarantineFile().exists());

    // The next start already refuses it, before any scan.
    {
        Vst3Inventory atStart;
        EXPECT_TRUE (atStart.isCrashQuarantined (crashing.getFullPathName()));
        EXPECT_FALSE (atStart.isCrashQuarantined (zam[0]));
    }

    // Second run: quarantined at scan start, skipped, scan finished and saved.
    const auto second = runScanDriver (false);
    EXPECT_TRUE (second.exited);
    EXPECT_EQ (second.exitCode, 0);
    EXPECT_TRUE (second.output.contains ("SCAN FINISHED")) << second.output;
    EXPECT_EQ (listedIdentifiers (second.output), zam);
    EXPECT_EQ (bytesOf (quarantineFile()), crashing.getFullPathName() + "\r\n");
    EXPECT_TRUE (catalogueFile().existsAsFile());

    // A full rescan skips it as well.
    const auto third = runScanDriver (true);
    EXPECT_TRUE (third.exited);
    EXPECT_EQ (third.exitCode, 0);
    EXPECT_EQ (listedIdentifiers (third.output), zam);
    EXPECT_EQ (bytesOf (quarantineFile()), crashing.getFullPathName() + "\r\n");

    Vst3Inventory afterwards;
    EXPECT_EQ (identifiersOf (afterwards.getPlugins()), zam);
    EXPECT_TRUE (afterwards.isCrashQuarantined (crashing.getFullPathName()));
    EXPECT_FALSE (afterwards.isCrashQuarantined (unsafe.getFullPathName()));
}
