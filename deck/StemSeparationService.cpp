#include "deck/StemSeparationService.h"

#include "platform/BackgroundPriority.h"
#include "platform/StemEngineLibrary.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <optional>

namespace brimza
{
namespace
{
const char* const cancelledMessage = "Stem separation cancelled.";

bool allStemsPresent (const StemFiles& files)
{
    for (const auto* file : { &files.vocals, &files.drums, &files.bass, &files.other })
        if (! file->existsAsFile())
            return false;
    return true;
}

// One call into the stem engine library. The library is loaded for this call
// only and closed on every way out. The four files are checked by the job.
bool runStemEngine (const juce::File& library, const juce::File& model, const juce::File& sourceFile,
                    const juce::File& outputFolder, std::atomic<bool>& cancelRequested, std::atomic<float>& progress,
                    juce::String& errorText)
{
    const bool haveLibrary = library.existsAsFile();
    const bool haveModel = model.existsAsFile();
    if (! haveLibrary || ! haveModel)
    {
        errorText = "Native MLX M3 sandbox runtime is incomplete. Bridge=" + library.getFullPathName()
                    + (haveLibrary ? " [OK]" : " [MISSING]") + " | Model=" + model.getFullPathName()
                    + (haveModel ? " [OK]" : " [MISSING]");
        return false;
    }

    if (cancelRequested.load())
    {
        errorText = cancelledMessage;
        return false;
    }

    platform::StemEngineLibrary engine;
    juce::String loaderError;
    if (! engine.open (library, loaderError))
    {
        errorText = "Could not load in-process MLX stem bridge: " + loaderError;
        return false;
    }

    if (! engine.findEntryPoint (loaderError))
    {
        errorText = "In-process MLX bridge symbol is unavailable: "
                    + (loaderError.isNotEmpty() ? loaderError : juce::String ("unknown dlsym error"));
        return false;
    }

    // A library that reports its progress moves the caption between 5% and
    // 95%, and stops soon after a cancel instead of running to the end.
    progress.store (0.05f);
    char errorBuffer[platform::StemEngineLibrary::errorBufferSize] = {};
    const auto result = engine.separate (model, sourceFile, outputFolder, errorBuffer, [&] (float fractionDone) {
        progress.store (0.05f + 0.9f * juce::jlimit (0.0f, 1.0f, fractionDone));
        return cancelRequested.load();
    });
    progress.store (0.95f);

    if (cancelRequested.load())
    {
        errorText = cancelledMessage;
        return false;
    }

    if (result == 0)
        return true;

    // The library may fill the whole buffer without a terminating NUL: read
    // no further than the buffer.
    const auto length = strnlen (errorBuffer, sizeof (errorBuffer));
    errorText = juce::String::fromUTF8 (errorBuffer, (int) length).trim();
    if (errorText.isEmpty())
        errorText = "Native MLX M3 in-process separation failed (code " + juce::String (result) + ").";
    return false;
}
} // namespace

//==============================================================================
class StemSeparationService::Job
{
public:
    Job (StemSeparationService& ownerIn, const juce::String& sourcePathIn, const juce::File& cacheRootIn,
         Backend backendIn, Completion completionIn)
        : owner (&ownerIn),
          sourcePath (sourcePathIn),
          cacheRoot (cacheRootIn),
          backend (std::move (backendIn)),
          completion (std::move (completionIn))
    {
    }

    void run()
    {
        // The split shares the machine with the performance: it takes only
        // time no other thread wants, on this one worker thread.
        std::optional<platform::ScopedBackgroundPriority> background;
        if (owner->lowersPriority.load())
            background.emplace();

        const juce::File source (sourcePath);
        const auto folder = cacheFolderFor (source, cacheRoot);
        const auto files = stemFilesIn (folder);

        juce::String errorText;
        // A song split before, and unchanged since, is not split again.
        bool ok = allStemsPresent (files) || separateIntoCache (source, folder, errorText);
        if (ok)
        {
            owner->progress.store (1.0f);
            errorText = {};
        }

        if (! ok && errorText.isEmpty() && ! owner->cancelRequested.load())
            errorText = "Stem engine did not create all four output files.";

        const bool wasCancelled = owner->cancelRequested.load();
        owner->state.store (wasCancelled ? cancelled : (ok ? ready : failed));
        {
            const juce::ScopedLock sl (owner->messageLock);
            owner->lastMessage = errorText;
        }

        std::weak_ptr<bool> serviceAlive = owner->alive;
        juce::MessageManager::callAsync ([serviceAlive, done = std::move (completion), files,
                                          reportOk = ok && ! wasCancelled,
                                          message = wasCancelled ? juce::String (cancelledMessage) : errorText] {
            if (serviceAlive.lock() != nullptr && done)
                done (reportOk, files, message);
        });
    }

private:
    // Runs the back end into a working folder and renames it to `folder`
    // once it holds all four stems and nobody cancelled, so that a failed,
    // cancelled or interrupted split never passes for a cached one.
    bool separateIntoCache (const juce::File& source, const juce::File& folder, juce::String& errorText)
    {
        const auto work = cacheRoot.getNonexistentChildFile (folder.getFileName() + "-partial", {}, false);
        if (! work.createDirectory())
        {
            errorText = "Could not create the stem cache folder " + work.getFullPathName() + ".";
            return false;
        }

        bool ok = backend (source, work, owner->cancelRequested, owner->progress, errorText)
                  && allStemsPresent (stemFilesIn (work)) && ! owner->cancelRequested.load();
        if (ok)
        {
            folder.deleteRecursively(); // what an interrupted split of older versions left
            ok = work.moveFileTo (folder);
            if (! ok)
                errorText = "Could not store the stems in " + folder.getFullPathName() + ".";
        }
        work.deleteRecursively();
        return ok;
    }

    StemSeparationService* owner;
    juce::String sourcePath;
    juce::File cacheRoot;
    Backend backend;
    Completion completion;
};

//==============================================================================
StemSeparationService::StemSeparationService()
    : pool (std::make_unique<SerialWorker> ("BrimzaPlug stem separation"))
{
}

StemSeparationService::~StemSeparationService()
{
    cancelRequested.store (true);
    pool.reset(); // waits for a running split to notice the cancel
    alive.reset();
}

StemSeparationService::Backend StemSeparationService::createNativeMLXBackend()
{
    return [] (const juce::File& sourceFile, const juce::File& outputFolder, std::atomic<bool>& cancelRequested,
               std::atomic<float>& progress, juce::String& errorText) {
        const auto install = platform::findStemEngineInstall();
        return runStemEngine (install.library, install.model, sourceFile, outputFolder, cancelRequested, progress,
                              errorText);
    };
}

StemSeparationService::Backend StemSeparationService::createNativeMLXBackend (const juce::File& library,
                                                                               const juce::File& model)
{
    return [library, model] (const juce::File& sourceFile, const juce::File& outputFolder,
                             std::atomic<bool>& cancelRequested, std::atomic<float>& progress,
                             juce::String& errorText) {
        return runStemEngine (library, model, sourceFile, outputFolder, cancelRequested, progress, errorText);
    };
}

void StemSeparationService::setBackend (Backend newBackend)
{
    const juce::ScopedLock sl (backendLock);
    backend = std::move (newBackend);
}

bool StemSeparationService::hasBackend() const
{
    const juce::ScopedLock sl (backendLock);
    return backend != nullptr;
}

bool StemSeparationService::start (const juce::File& sourceFile, const juce::File& cacheRoot, Completion completion,
                                   juce::String* whyNot)
{
    const auto refuse = [whyNot] (const juce::String& reason) {
        if (whyNot != nullptr)
            *whyNot = reason;
        return false;
    };

    const auto path = sourceFile.getFullPathName();
    if (path.isEmpty())
        return refuse ("The song has no file to split.");
    if (sourceFile.isDirectory())
        return refuse ("The song's path is a folder, not a file: " + path);
    if (! sourceFile.existsAsFile())
        return refuse ("The song file could not be found: " + path);
    if (isRunning())
        return refuse ("A stem split is already running.");

    Backend jobBackend;
    {
        const juce::ScopedLock sl (backendLock);
        jobBackend = backend;
    }

    if (! jobBackend)
    {
        const juce::String message ("Native stem engine is not installed in this build.");
        {
            const juce::ScopedLock sl (messageLock);
            lastMessage = message;
            state.store (failed);
        }
        return refuse (message);
    }

    cacheRoot.createDirectory();
    cancelRequested.store (false);
    progress.store (0.0f);
    state.store (running);
    {
        const juce::ScopedLock sl (messageLock);
        lastMessage = {};
    }

    auto job = std::make_shared<Job> (*this, sourceFile.getFullPathName(), cacheRoot, std::move (jobBackend),
                                      std::move (completion));
    pool->add ([job] { job->run(); });
    return true;
}

bool StemSeparationService::isRunning() const { return state.load() == running; }

void StemSeparationService::cancel() { cancelRequested.store (true); }

juce::String StemSeparationService::getStatusText() const
{
    switch (state.load())
    {
        case running:
            return "STEM " + juce::String (juce::roundToInt (progress.load() * 100.0f)) + "%";
        case ready:
            return "STEMS READY";
        case failed:
        {
            const juce::ScopedLock sl (messageLock);
            return lastMessage.isNotEmpty() ? "STEM ERROR" : "STEM FAILED";
        }
        case cancelled:
            return "STEM CANCELLED";
        default:
            return "STEM SPLIT";
    }
}

juce::File StemSeparationService::cacheFolderFor (const juce::File& sourceFile, const juce::File& cacheRoot)
{
    // Size and time are 0 for a file whose attributes cannot be read.
    const auto key = sourceFile.getFullPathName() + "|" + juce::String (sourceFile.getSize()) + "|"
                     + juce::String (sourceFile.getLastModificationTime().toMilliseconds());
    return cacheRoot.getChildFile (juce::String (key.hashCode64()));
}

StemFiles StemSeparationService::stemFilesIn (const juce::File& folder)
{
    return { folder.getChildFile ("vocals.wav"), folder.getChildFile ("drums.wav"), folder.getChildFile ("bass.wav"),
             folder.getChildFile ("other.wav") };
}
} // namespace brimza
