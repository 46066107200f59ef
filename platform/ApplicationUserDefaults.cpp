#include "platform/GlobalKeyObserver.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace brimza::platform
{
namespace
{
// The wrapper's own settings object, when the standalone window exists. A
// second object on the same file would have its keys overwritten by the
// wrapper's next save, so it is used directly.
juce::PropertySet* wrapperSettings()
{
    if (auto* holder = juce::StandalonePluginHolder::getInstance())
        return holder->settings.get();
    return nullptr;
}

class PropertiesUserDefaults : public UserDefaults
{
public:
    PropertiesUserDefaults()
    {
        // The place the standalone wrapper keeps its settings file.
        juce::PropertiesFile::Options options;
        options.applicationName = "BrimzaPlugKORVANE";
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        ownFile = std::make_unique<juce::PropertiesFile> (options);
    }

    bool getBool (const juce::String& key) override
    {
        return settings().getBoolValue (key, false);
    }

    void setBool (const juce::String& key, bool value) override
    {
        auto& s = settings();
        s.setValue (key, value);
        if (auto* file = dynamic_cast<juce::PropertiesFile*> (&s))
            file->saveIfNeeded();
    }

private:
    juce::PropertySet& settings()
    {
        if (auto* shared = wrapperSettings())
            return *shared;
        return *ownFile;
    }

    std::unique_ptr<juce::PropertiesFile> ownFile;
};
} // namespace

std::unique_ptr<UserDefaults> applicationUserDefaults()
{
    return std::make_unique<PropertiesUserDefaults>();
}
} // namespace brimza::platform
