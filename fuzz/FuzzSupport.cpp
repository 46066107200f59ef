#include "fuzz/FuzzSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace brimza::fuzz
{
namespace
{
std::string& homePath()
{
    static std::string path;
    return path;
}

// Audio with a click every quarter second, enough for tempo and chop analysis.
void writeSong (const juce::File& file, juce::AudioFormat& format, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (44100 * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, (i % 11025) < 400 ? 0.5f * std::sin (0.2f * (float) i) : 0.0f);

    // Runs side by side share the folder: each writes a file of its own and
    // renames it over the song, so that no run reads a half-written one.
    const auto temporary = file.getSiblingFile (file.getFileName() + "." + juce::String (getpid()) + ".part");
    temporary.deleteFile();
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::FileOutputStream (temporary), 44100.0, 2, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            std::fprintf (stderr, "cannot write %s\n", temporary.getFullPathName().toRawUTF8());
            std::exit (2);
        }
    }
    std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8());
}

// Where this run's temporary folders go: the folder the fuzzing script makes
// for one run (and removes when the run ends, also after a crash), else /tmp.
juce::String runParent (const char* variable)
{
    const char* value = std::getenv (variable);
    return value != nullptr && *value != 0 ? juce::String (value) : juce::String ("/tmp");
}

// A run that crashed left its folders behind: the names carry the process
// id, and those of processes that are gone are removed.
void sweepFoldersOfEndedRuns (const juce::File& parent, const juce::String& prefix)
{
    for (const auto& folder : parent.findChildFiles (juce::File::findDirectories, false, prefix + "*"))
    {
        const auto pid = folder.getFileName().substring (prefix.length()).upToFirstOccurrenceOf ("-", false, false);
        if (pid.isEmpty() || ! pid.containsOnly ("0123456789") || pid.getIntValue() == (int) getpid())
            continue;
        if (::kill ((pid_t) pid.getIntValue(), 0) != 0 && errno == ESRCH)
            folder.deleteRecursively();
    }
}

void writeSongs()
{
    const auto folder = songsFolder();
    folder.createDirectory();
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    writeSong (folder.getChildFile ("song.wav"), wav, 1.0);
    writeSong (folder.getChildFile ("tag.flac"), flac, 0.5);

    const auto assets = setsFolder().getChildFile ("input Assets");
    assets.createDirectory();
    for (const auto* name : { "song.wav", "tag.flac" })
        folder.getChildFile (name).copyFileTo (assets.getChildFile (name));
}
} // namespace

void startSandbox()
{
    if (! homePath().empty())
        return;

    const auto homeParent = runParent ("TMPDIR");
    sweepFoldersOfEndedRuns (homeParent, "brimza-fuzz-home-");
    sweepFoldersOfEndedRuns (setsFolder().getParentDirectory(), "brimza-fuzz-sets-");

    std::string pattern = (homeParent + "/brimza-fuzz-home-" + juce::String (getpid()) + "-XXXXXX").toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("mkdtemp");
        std::exit (2);
    }
    homePath() = pattern;
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv ("DISPLAY", "brimza-headless", 1);

    // The framework runs until the process ends: shutting it down from a
    // static destructor would run after other statics are gone. The
    // temporary home is removed at exit.
    juce::initialiseJuce_GUI();
    std::atexit ([] {
        juce::File (juce::String (homePath())).deleteRecursively();
        setsFolder().deleteRecursively();
    });
    writeSongs();
}

juce::File home() { return juce::File (juce::String (homePath())); }

juce::File songsFolder() { return juce::File ("/tmp/brimza-fuzz-songs"); }

juce::File setsFolder()
{
    return juce::File (runParent ("BRIMZA_FUZZ_SETS_PARENT") + "/brimza-fuzz-sets-" + juce::String (getpid()));
}

std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> makeProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto p = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return p;
}

BrimzaPlugKORVANEAudioProcessor& processor()
{
    static auto* made = [] {
        auto* p = makeProcessor().release();
        p->prepareToPlay (44100.0, 512);
        return p;
    }();
    return *made;
}

void runOneBlock()
{
    auto& p = processor();
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    // A restored set or state opens its files in the background: each input
    // ends once they have landed (or a minute has passed), so that none is
    // still being read into the next input or while the program exits.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000u;
    while (p.deck.hasPendingLoads() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void removeSetAside (const juce::File& folder)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.unreadable-*"))
        file.deleteFile();
}

juce::File writeInput (const juce::File& file, const std::uint8_t* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
    return file;
}
} // namespace brimza::fuzz

// Every target starts the same way: the sandbox, then the processor (made
// before the first input, so that its start-up is not part of any input).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    brimza::fuzz::startSandbox();
    brimza::fuzz::processor();
    return 0;
}
