#include "deck/StemSeparationService.h"
#include "support/StemFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using brimza::StemSeparationService;

namespace
{
struct StemService : ::testing::Test
{
    juce::File folder = brimza::test::testFolder ("stem-service");
    juce::File cacheRoot = folder.getChildFile ("Stem Cache");
    juce::File song = brimza::test::writeSong (folder.getChildFile ("Song.wav"), 2.0);
    StemSeparationService service;
    std::atomic<int> calls { 0 };

    // A back end that writes the four stems (leaving one out when told).
    StemSeparationService::Backend writingBackend (int leaveOut = -1)
    {
        return [this, leaveOut] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>&,
                                 juce::String&) {
            ++calls;
            brimza::test::writeStems (out, leaveOut);
            return true;
        };
    }
};

// The cache folder name, worked out independently: h = h * 101 + code point,
// wrapping in 64 bits, shown as a signed decimal number.
juce::String expectedCacheFolderName (const juce::File& songFile)
{
    const auto key = songFile.getFullPathName() + "|" + juce::String (songFile.getSize()) + "|"
                     + juce::String (songFile.getLastModificationTime().toMilliseconds());
    std::uint64_t h = 0;
    for (auto p = key.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t) p.getAndAdvance();
    return juce::String ((juce::int64) h);
}
} // namespace

TEST_F (StemService, CaptionFollowsAJobThatKeepsTheBackEndItStartedWith)
{
    EXPECT_EQ (service.getStatusText(), "STEM SPLIT");

    std::atomic<bool> release { false };
    std::atomic<int> laterBackendCalls { 0 };
    service.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>& progress,
                             juce::String&) {
        progress.store (0.37f);
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        brimza::test::writeStems (out);
        return true;
    });

    brimza::test::StemOutcome outcome;
    ASSERT_TRUE (service.start (song, cacheRoot, [&] (bool ok, const brimza::StemFiles& files, const juce::String& m) {
        outcome = { true, ok, files, m };
    }));
    EXPECT_TRUE (service.isRunning());
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return service.getStatusText() == "STEM 37%"; }));

    // A new back end set now is for the next job.
    service.setBackend ([&] (const juce::File&, const juce::File&, std::atomic<bool>&, std::atomic<float>&,
                             juce::String&) {
        ++laterBackendCalls;
        return false;
    });
    release.store (true);
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return outcome.called; }));

    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.message, "");
    EXPECT_EQ (service.getStatusText(), "STEMS READY");
    EXPECT_FALSE (service.isRunning());
    EXPECT_EQ (service.getProgress(), 1.0f);
    EXPECT_EQ (laterBackendCalls.load(), 0);

    const auto folder = StemSeparationService::cacheFolderFor (song, cacheRoot);
    EXPECT_EQ (outcome.files.vocals, folder.getChildFile ("vocals.wav"));
    EXPECT_EQ (outcome.files.drums, folder.getChildFile ("drums.wav"));
    EXPECT_EQ (outcome.files.bass, folder.getChildFile ("bass.wav"));
    EXPECT_EQ (outcome.files.other, folder.getChildFile ("other.wav"));
}

TEST_F (StemService, AnUnchangedSongIsSplitOnceAndATouchedOneAgainInANewFolder)
{
    // A name beyond ASCII: the hash runs over code points, not bytes.
    const auto named = brimza::test::writeSong (folder.getChildFile (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x99\xab.wav")), 2.0);
    service.setBackend (writingBackend());

    const auto first = brimza::test::runStemJob (service, named, cacheRoot);
    ASSERT_TRUE (first.ok) << first.message;
    EXPECT_EQ (first.files.vocals.getParentDirectory(), cacheRoot.getChildFile (expectedCacheFolderName (named)));

    const auto second = brimza::test::runStemJob (service, named, cacheRoot);
    EXPECT_TRUE (second.ok);
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (second.files.vocals, first.files.vocals);
    EXPECT_EQ (service.getStatusText(), "STEMS READY");

    ASSERT_TRUE (named.setLastModificationTime (named.getLastModificationTime() + juce::RelativeTime::minutes (1)));
    const auto third = brimza::test::runStemJob (service, named, cacheRoot);
    EXPECT_TRUE (third.ok);
    EXPECT_EQ (calls.load(), 2);
    EXPECT_NE (third.files.vocals.getParentDirectory(), first.files.vocals.getParentDirectory());
    EXPECT_EQ (third.files.vocals.getParentDirectory().getFileName(), expectedCacheFolderName (named));
    EXPECT_TRUE (first.files.vocals.existsAsFile()) << "old cache folders stay";
}

TEST_F (StemService, FailedJobsReportTheBackEndsMessageOrTheMissingFiles)
{
    struct Case
    {
        const char* what;
        StemSeparationService::Backend backend;
        const char* message;
    };
    const Case cases[] = {
        { "a stem left out", writingBackend (3), "Stem engine did not create all four output files." },
        { "false with a message",
          [] (const juce::File&, const juce::File&, std::atomic<bool>&, std::atomic<float>&, juce::String& e) {
              e = "The engine gave up.";
              return false;
          },
          "The engine gave up." },
        { "false without a message",
          [] (const juce::File&, const juce::File&, std::atomic<bool>&, std::atomic<float>& progress, juce::String&) {
              progress.store (0.5f);
              return false;
          },
          "Stem engine did not create all four output files." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StemSeparationService::cacheFolderFor (song, cacheRoot).deleteRecursively();
        service.setBackend (c.backend);
        const auto outcome = brimza::test::runStemJob (service, song, cacheRoot);
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_EQ (service.getState(), StemSeparationService::failed);
        EXPECT_EQ (service.getStatusText(), "STEM ERROR");
        EXPECT_LT (service.getProgress(), 1.0f);
    }
}

TEST_F (StemService, AJobThatFailsOrIsCancelledAfterWritingAllFourLeavesNoCacheEntry)
{
    // Each back end writes all four stems, then the job ends badly: the next
    // start must split again instead of taking those files for a result.
    struct Case
    {
        const char* what;
        bool cancel;
        const char* message;
    };
    const Case cases[] = {
        { "cancelled while the library runs", true, "Stem separation cancelled." },
        { "the library reports a failure", false, "The engine crashed halfway." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        cacheRoot.deleteRecursively();
        calls.store (0);
        service.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>& cancelRequested,
                                 std::atomic<float>&, juce::String& errorText) {
            ++calls;
            while (c.cancel && ! cancelRequested.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            brimza::test::writeStems (out);
            if (c.cancel)
                return true;
            errorText = c.message;
            return false;
        });

        brimza::test::StemOutcome outcome;
        ASSERT_TRUE (service.start (song, cacheRoot, [&] (bool ok, const brimza::StemFiles& files, const juce::String& m) {
            outcome = { true, ok, files, m };
        }));
        if (c.cancel)
            service.cancel();
        ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return outcome.called; }));

        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.message, c.message);
        EXPECT_EQ (service.getStatusText(), c.cancel ? "STEM CANCELLED" : "STEM ERROR");
        EXPECT_FALSE (StemSeparationService::cacheFolderFor (song, cacheRoot).exists());
        EXPECT_EQ (cacheRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
            << "no working folder left behind";

        service.setBackend (writingBackend());
        const auto again = brimza::test::runStemJob (service, song, cacheRoot);
        EXPECT_TRUE (again.ok) << again.message;
        EXPECT_EQ (calls.load(), 2) << "the second start split again";
        EXPECT_TRUE (again.files.other.existsAsFile());
    }
}

TEST_F (StemService, RefusedStartsChangeNothingAndCallNoCompletion)
{
    std::atomic<bool> release { false };
    service.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>&,
                             juce::String&) {
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        brimza::test::writeStems (out);
        return true;
    });

    int completions = 0;
    auto count = [&] (bool, const brimza::StemFiles&, const juce::String&) { ++completions; };

    const auto missing = folder.getChildFile ("missing.wav");
    const std::pair<juce::File, juce::String> refused[] {
        { juce::File(), "The song has no file to split." },
        { missing, "The song file could not be found: " + missing.getFullPathName() },
        { folder, "The song's path is a folder, not a file: " + folder.getFullPathName() },
    };
    for (const auto& [source, reason] : refused)
    {
        SCOPED_TRACE (source.getFullPathName());
        juce::String whyNot;
        EXPECT_FALSE (service.start (source, cacheRoot, count, &whyNot));
        EXPECT_EQ (whyNot, reason);
        EXPECT_EQ (service.getStatusText(), "STEM SPLIT");
    }
    EXPECT_FALSE (cacheRoot.exists());

    ASSERT_TRUE (service.start (song, cacheRoot, count));
    juce::String whyNot;
    EXPECT_FALSE (service.start (song, cacheRoot, count, &whyNot)) << "one job at a time";
    EXPECT_EQ (whyNot, "A stem split is already running.");
    EXPECT_TRUE (service.isRunning());

    release.store (true);
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return completions > 0; }));
    brimza::test::pumpMessages (50);
    EXPECT_EQ (completions, 1);
}

TEST_F (StemService, WithoutABackEndAStartFailsUntilOneIsSet)
{
    int completions = 0;
    EXPECT_FALSE (service.start (song, cacheRoot, [&] (bool, const brimza::StemFiles&, const juce::String&) {
        ++completions;
    }));
    EXPECT_EQ (service.getState(), StemSeparationService::failed);
    EXPECT_EQ (service.getStatusText(), "STEM ERROR");

    service.setBackend (writingBackend());
    EXPECT_TRUE (brimza::test::runStemJob (service, song, cacheRoot).ok);
    EXPECT_EQ (completions, 0);
}

TEST_F (StemService, DestructionCancelsTheJobAndDropsItsQueuedCompletion)
{
    auto owned = std::make_unique<StemSeparationService>();
    std::atomic<bool> backendEntered { false }, backendSawCancel { false };
    owned->setBackend ([&] (const juce::File&, const juce::File&, std::atomic<bool>& cancelRequested,
                            std::atomic<float>&, juce::String&) {
        backendEntered.store (true);
        while (! cancelRequested.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        backendSawCancel.store (true);
        return false;
    });

    bool completed = false;
    ASSERT_TRUE (owned->start (song, cacheRoot, [&] (bool, const brimza::StemFiles&, const juce::String&) {
        completed = true;
    }));
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return backendEntered.load(); }));

    // The backend only returns once it sees the cancel: a destructor that
    // did not cancel would never return, one that did not wait would leave
    // the backend running.
    owned.reset();
    EXPECT_TRUE (backendSawCancel.load());

    brimza::test::pumpMessages (100);
    EXPECT_FALSE (completed);
}

TEST_F (StemService, TheSplitRunsAtIdlePriorityOnOneWorkerThatGetsItsPriorityBackAfterwards)
{
    // A split runs while the performance plays: it may use only CPU time
    // that nothing else wants, or it takes cores from the audio thread.
    struct Seen
    {
        int policy = -1, nice = -100;
        pid_t thread = 0;
    };
    const auto look = [] {
        Seen seen;
        seen.policy = sched_getscheduler (0); // 0: the calling thread
        seen.thread = (pid_t) syscall (SYS_gettid);
        errno = 0;
        seen.nice = getpriority (PRIO_PROCESS, (id_t) seen.thread);
        return seen;
    };
    std::vector<Seen> inJob;
    service.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>&,
                             juce::String&) {
        inJob.push_back (look());
        brimza::test::writeStems (out);
        return true;
    });
    ASSERT_TRUE (brimza::test::runStemJob (service, song, cacheRoot).ok);
    const auto second = brimza::test::writeSong (folder.getChildFile ("Second.wav"), 1.0);
    ASSERT_TRUE (brimza::test::runStemJob (service, second, cacheRoot).ok);

    ASSERT_EQ (inJob.size(), 2u);
    for (const auto& seen : inJob)
    {
        EXPECT_EQ (seen.policy, SCHED_IDLE);
        EXPECT_EQ (seen.nice, 19);
    }
    EXPECT_EQ (inJob[0].thread, inJob[1].thread) << "one worker thread runs every split";
    EXPECT_NE (inJob[0].thread, look().thread);

    // Between jobs the worker is back at normal priority. Raising a thread
    // again takes the privilege CI runs with; users keep a worker that only
    // ever runs splits at the low priority.
    // "Normal" is the niceness the worker was started with, the same as
    // this thread's: a test run under `nice` starts every thread above 0.
    if (geteuid() != 0)
        return;
    const auto worker = inJob[0].thread;
    const int startedAt = look().nice;
    EXPECT_TRUE (brimza::test::pumpMessagesUntil (
        [&] { return sched_getscheduler (worker) == SCHED_OTHER && getpriority (PRIO_PROCESS, (id_t) worker) == startedAt; }, 10000));
}
