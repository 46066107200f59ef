#include "platform/WrapperSettingsCheck.h"
#include "platform/SafeFile.h"
#include "platform/TextFileReading.h"
#include "platform/XmlReading.h"

namespace brimza::platform
{
namespace
{
// The saved processor state travels inside this file, cue library included.
constexpr juce::int64 maxSettingsBytes = 256 * 1024 * 1024;

// Why the file cannot be given to the framework's reader, or "" when it can.
juce::String problemWith (const juce::File& file)
{
    const auto reading = textfile::read (file, maxSettingsBytes);
    if (reading.isUnreadable())
        return reading.problem;

    const auto text = reading.text.toStdString();
    const auto document = xml::parse (text.data(), text.size());
    if (document == nullptr)
        return "is not a well-formed XML document (or is nested too deeply)";
    if (! document->hasTagName ("PROPERTIES"))
        return "is not a settings document";

    // Values that hold XML as text (the audio device setup) are parsed by the
    // framework's parser when they are asked for.
    for (auto* value : document->getChildWithTagNameIterator ("VALUE"))
    {
        const auto held = value->getStringAttribute ("val").trimStart();
        if (held.startsWithChar ('<'))
        {
            const auto heldText = held.toStdString();
            if (xml::parse (heldText.data(), heldText.size()) == nullptr)
                return "holds a value that is not well-formed XML";
        }
    }
    return {};
}
} // namespace

// The same options the standalone wrapper gives its properties file.
juce::PropertiesFile::Options wrapperSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "BrimzaPlugKORVANE";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #endif
    return options;
}

juce::File wrapperSettingsFile() { return wrapperSettingsOptions().getDefaultFile(); }

bool setAsideUnreadableWrapperSettings (const juce::File& file)
{
    if (! file.exists())
        return false;
    const auto problem = problemWith (file);
    if (problem.isEmpty())
        return false;
    files::setAsideUnreadable (file, "is not a readable settings file (" + problem + ")");
    return true;
}
} // namespace brimza::platform
