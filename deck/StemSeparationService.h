#pragma once

#include "deck/SerialWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace brimza
{
// The four stems of one song, in the order of the deck's stem players.
struct StemFiles
{
    juce::File vocals, drums, bass, other;
};

// Separates a song into four stems, one job at a time on its own worker, and
// keeps every result in a cache folder per song version, so an unchanged song
// is never separated twice.
//
// Threads: the message thread starts, cancels, polls and receives the
// completion; the worker runs the job and the back end.
class StemSeparationService
{
public:
    enum State
    {
        idle = 0,
        running = 1,
        ready = 2,
        failed = 3,
        cancelled = 4
    };

    // Performs one separation of `sourceFile` into the four stem files of
    // `outputFolder`. May update `progress` (0..1) and should stop early once
    // `cancelRequested` is set. True on success; otherwise `errorText` says why.
    using Backend = std::function<bool (const juce::File& sourceFile, const juce::File& outputFolder,
                                        std::atomic<bool>& cancelRequested, std::atomic<float>& progress,
                                        juce::String& errorText)>;

    // Called on the message thread when a job ends.
    using Completion = std::function<void (bool ok, const StemFiles& files, const juce::String& message)>;

    StemSeparationService();
    ~StemSeparationService();

    // The back end that runs the stem engine library installed with the
    // program, and one that runs a library and model found elsewhere.
    static Backend createNativeMLXBackend();
    static Backend createNativeMLXBackend (const juce::File& library, const juce::File& model);

    // A job already started keeps the back end it started with.
    void setBackend (Backend newBackend);
    // A back end is set (a split can start at all).
    bool hasBackend() const;

    // A split runs at the machine's idle priority, so that it never takes a
    // core from the performance. A test that waits for a real split on cores
    // that other work keeps busy turns that off: an idle-class thread gets
    // almost no time there. Takes effect from the next job.
    void setLowersPriority (bool shouldLower) { lowersPriority.store (shouldLower); }

    // Starts separating `sourceFile` into its folder under `cacheRoot`.
    // False, with nothing changed, when the file is missing or a folder or a
    // job is running; false with the state `failed` when no back end is set.
    // When it returns false, `whyNot` (if given) says why, for the user.
    bool start (const juce::File& sourceFile, const juce::File& cacheRoot, Completion completion,
                juce::String* whyNot = nullptr);

    bool isRunning() const;
    // Asks the running job to stop; it notices before and after the library
    // call, and during it when the library reports its progress.
    void cancel();

    // The STEM button's caption.
    juce::String getStatusText() const;

    State getState() const { return (State) state.load(); }
    float getProgress() const { return progress.load(); }

    // The cache folder of a song as it is now (its path, size and time), and
    // the four stem files inside such a folder. A job separates into a
    // working folder beside it and renames that into place only when all
    // four stems are written, so the folder exists only for a finished split.
    static juce::File cacheFolderFor (const juce::File& sourceFile, const juce::File& cacheRoot);
    static StemFiles stemFilesIn (const juce::File& folder);

private:
    class Job;

    // Ended at the start of the destructor, so that no job outlives the
    // members it writes.
    std::unique_ptr<SerialWorker> pool;

    juce::CriticalSection backendLock;
    Backend backend;

    std::atomic<int> state { idle };
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> cancelRequested { false };
    std::atomic<bool> lowersPriority { true };

    juce::String lastMessage;
    juce::CriticalSection messageLock;

    // Lives as long as the service; a finished job's completion, queued on
    // the message thread, runs only while it does.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (StemSeparationService)
};
} // namespace brimza
