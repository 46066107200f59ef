#include "fxrack/Vst3Inventory.h"

#include "platform/DataFolders.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"
#include "platform/XmlReading.h"

#include <cstdio>
#include <set>

namespace brimza
{
namespace
{
constexpr int scanTickMs = 50;

const char* const catalogueFileName = "Vst3Inventory.xml";
const char* const quarantineFileName = "PluginScanQuarantine.txt";
const char* const pedalFileName = "PluginScanDeadMansPedal.txt";

// The last component of a path, without trailing separators.
juce::String bundleName (const juce::String& identifier)
{
    auto path = identifier.trim();
    while (path.endsWithChar ('/') || path.endsWithChar ('\\'))
        path = path.dropLastCharacters (1);
    return path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false);
}

bool quarantineEntryMatches (const juce::String& entry, const juce::String& identifier)
{
    const auto e = entry.trim();
    if (e.isEmpty() || identifier.isEmpty())
        return false;
    return e.equalsIgnoreCase (identifier) || e.containsIgnoreCase (identifier) || identifier.containsIgnoreCase (e);
}

// The quarantine and the crash marker hold one bundle path per line.
constexpr juce::int64 maxQuarantineFileBytes = 4 * 1024 * 1024;
constexpr int maxQuarantineLineLength = 8192;

// Lines of a quarantine file; nothing when it is missing. One that cannot be
// read within the bounds above is set aside (a scan rewrites it).
juce::StringArray readLines (const juce::File& file)
{
    juce::StringArray lines;
    const auto reading = textfile::read (file, maxQuarantineFileBytes);
    if (reading.outcome == textfile::Outcome::missing)
        return lines;
    if (! reading.wasRead() || ! textfile::splitLines (reading.text, maxQuarantineLineLength, lines))
    {
        files::setAsideUnreadable (file, "is not a readable list of plug-ins that crashed a scan ("
                                             + (reading.wasRead() ? "a line is too long" : reading.problem) + ")");
        return {};
    }
    return lines;
}
} // namespace

bool shouldSkipUnsafeVst3DiscoveryTarget (const juce::String& identifier)
{
    const auto name = bundleName (identifier).toLowerCase();
    return name.contains ("waveshell") || name.contains ("-ara") || name.contains ("_ara");
}

Vst3Inventory::Vst3Inventory()
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    const auto file = settingsFolder().getChildFile (catalogueFileName);
    if (file.existsAsFile())
    {
        if (auto xml = xml::parseFile (file))
        {
            const juce::ScopedLock sl (lock);
            plugins.recreateFromXml (*xml);
        }
        else
        {
            // The catalogue is only a cache of the last scan: the next scan
            // rebuilds it, so starting empty loses nothing. The damaged file
            // is kept aside for a look, like the other global files.
            files::setAsideUnreadable (file, "is not a readable plug-in catalogue; the plug-in list stays empty until the next scan");
        }
    }

    // A bundle that crashed an earlier scan must be refused from the very
    // start, not only once the next scan has begun.
    loadScanQuarantine (false);
}

Vst3Inventory::~Vst3Inventory()
{
    cancelPendingUpdate();
    stopTimer();
    scanner.reset();
    scanList.reset();
}

juce::File Vst3Inventory::settingsFolder() const { return folders::performanceDataDirectory(); }

void Vst3Inventory::startScan (bool fullRescanWanted)
{
    if (scanning.exchange (true))
        return;

    fullRescan = fullRescanWanted;
    progress = 0.0f;
    triggerAsyncUpdate();
}

juce::String Vst3Inventory::getScanTarget() const
{
    const juce::ScopedLock sl (lock);
    return scanTarget;
}

void Vst3Inventory::setScanTarget (const juce::String& target)
{
    const juce::ScopedLock sl (lock);
    scanTarget = target;
}

juce::Array<juce::PluginDescription> Vst3Inventory::getPlugins() const
{
    juce::Array<juce::PluginDescription> all;
    {
        const juce::ScopedLock sl (lock);
        all = plugins.getTypes();
    }

    juce::Array<juce::PluginDescription> offered;
    for (const auto& d : all)
        if (! shouldSkipUnsafeVst3DiscoveryTarget (d.fileOrIdentifier) && ! isCrashQuarantined (d.fileOrIdentifier))
            offered.add (d);
    return offered;
}

bool Vst3Inventory::isCrashQuarantined (const juce::String& identifier) const
{
    for (const auto& entry : quarantine)
        if (quarantineEntryMatches (entry, identifier))
            return true;
    return false;
}

void Vst3Inventory::loadScanQuarantine (bool persist)
{
    quarantine.clear();

    const auto folder = settingsFolder();
    if (persist)
        folder.createDirectory();

    // Duplicates (ignoring case) are dropped through a set: a long file must
    // not cost a search of the list for every line.
    std::set<juce::String> seen;
    const auto quarantined = folder.getChildFile (quarantineFileName);
    for (const auto& file : { quarantined, folder.getChildFile (pedalFileName) })
    {
        for (const auto& line : readLines (file))
        {
            const auto entry = line.trim();
            if (entry.isNotEmpty() && seen.insert (entry.toLowerCase()).second)
                quarantine.add (entry);
        }
    }

    if (persist && ! quarantine.isEmpty())
        files::replaceWithText (quarantined, quarantine.joinIntoString ("\n") + "\n");
}

void Vst3Inventory::handleAsyncUpdate()
{
    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : formatManager.getFormats())
    {
        if (format->getName().containsIgnoreCase ("VST3"))
        {
            vst3 = format;
            break;
        }
    }

    if (vst3 == nullptr)
    {
        finishScan();
        return;
    }

    scanList = std::make_unique<juce::KnownPluginList>();
    {
        const juce::ScopedLock sl (lock);
        if (auto xml = plugins.createXml())
            scanList->recreateFromXml (*xml);
        scanTarget.clear();
    }

    loadScanQuarantine (true);

    scanner = std::make_unique<juce::PluginDirectoryScanner> (*scanList, *vst3, vst3->getDefaultLocationsToSearch(),
                                                              true, settingsFolder().getChildFile (pedalFileName),
                                                              false);
    targetAnnounced = false;
    startTimer (scanTickMs);
}

void Vst3Inventory::timerCallback()
{
    if (scanner == nullptr || scanList == nullptr)
    {
        finishScan();
        return;
    }

    if (! targetAnnounced)
    {
        // Announce tick: show the bundle before the risky load in the next tick.
        const auto candidate = scanner->getNextPluginFileThatWillBeScanned();
        setScanTarget (candidate);

        if (shouldSkipUnsafeVst3DiscoveryTarget (candidate) || isCrashQuarantined (candidate))
        {
            scanner->skipNextFile();
            setScanTarget ({});
            progress = scanner->getProgress();
        }
        else
        {
            targetAnnounced = true;
        }
        return;
    }

    // Examine tick: the scanner notes the bundle in the crash marker file,
    // loads it here, and strikes it from the file again once it survived.
    juce::String examined;
    const bool more = scanner->scanNextFile (! fullRescan, examined);
    progress = scanner->getProgress();
    setScanTarget (examined);
    targetAnnounced = false;

    if (! more)
        finishScan();
}

void Vst3Inventory::finishScan()
{
    stopTimer();

    {
        const juce::ScopedLock sl (lock);
        if (scanList != nullptr)
            if (auto xml = scanList->createXml())
                plugins.recreateFromXml (*xml);
        scanTarget.clear();
    }

    scanner.reset();
    scanList.reset();

    const auto folder = settingsFolder();
    folder.createDirectory();

    std::unique_ptr<juce::XmlElement> xml;
    {
        const juce::ScopedLock sl (lock);
        xml = plugins.createXml();
    }
    if (xml != nullptr)
        files::replaceWithText (folder.getChildFile (catalogueFileName), xml->toString());

    progress = 1.0f;
    scanning = false;
}
} // namespace brimza
