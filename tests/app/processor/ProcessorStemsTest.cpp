// The processor's stem split of the deck's song: starting it, and loading the
// four stems into the deck's stem players in step with the song.
#include "support/DeckFixture.h"
#include "support/KnownStemSong.h"
#include "support/StemFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using brimza::StemSeparationService;

namespace
{
struct Report
{
    bool ok = false;
    juce::String message;
};

struct ProcessorStems : ::testing::Test, brimza::test::DeckFixture
{
    juce::File folder = brimza::test::testFolder ("processor-stems");
    juce::File song = brimza::test::writeSong (folder.getChildFile ("Loop.wav"), 6.0);
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor>& p = processor;
    std::optional<Report> report;
    int reports = 0;

    void SetUp() override { p->getPerformanceDataDirectory().getChildFile ("Stem Cache").deleteRecursively(); }

    std::function<void (bool, juce::String)> recorder()
    {
        return [this] (bool ok, juce::String message) {
            ++reports;
            report = Report { ok, message };
        };
    }

    // Starts a split and waits for its report.
    Report split()
    {
        p->startStemSeparation (recorder());
        EXPECT_TRUE (brimza::test::pumpMessagesUntil ([&] { return report.has_value(); }, 120000));
        return report.value_or (Report {});
    }

    // Starts a split whose back end runs until it is cancelled (then writes
    // its stems anyway); true once the back end has started.
    bool startSplitThatWaitsForCancel()
    {
        p->stemService.setBackend ([this] (const juce::File&, const juce::File& out, std::atomic<bool>& cancelRequested,
                                           std::atomic<float>&, juce::String&) {
            backendEntered.store (true);
            while (! cancelRequested.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            brimza::test::writeStems (out);
            return true;
        });
        p->startStemSeparation (recorder());
        return brimza::test::pumpMessagesUntil ([this] { return backendEntered.load(); });
    }

    std::atomic<bool> backendEntered { false };

    bool anyStemLoaded() const
    {
        return std::any_of (p->deck.stems.begin(), p->deck.stems.end(),
                            [] (const auto& stem) { return stem.readerSource != nullptr; });
    }
};
} // namespace

TEST_F (ProcessorStems, StemsFromTheLibraryLoadInOrderAtTheSongsPosition)
{
    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "playing" : "stopped");
        report.reset();
        ASSERT_TRUE (p->deck.loadSong (song));
        p->stemService.setBackend (StemSeparationService::createNativeMLXBackend (brimza::test::stemBridge ("ok"),
                                                                                  brimza::test::stemModelFile()));
        p->deck.song.transport.setPosition (1.5);
        if (playing)
            p->deck.togglePlay();
        p->deck.stemMuted[1].store (true);
        p->deck.stemSolo[2].store (true);

        const auto result = split();
        EXPECT_TRUE (result.ok) << result.message;
        EXPECT_EQ (result.message, "");
        EXPECT_EQ (p->stemService.getStatusText(), "STEMS READY");
        EXPECT_EQ (p->deck.stemCount.load(), 4);

        const double songPosition = p->deck.song.transport.getCurrentPosition();
        EXPECT_NEAR (songPosition, 1.5, 0.001);
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            auto& stem = p->deck.stems[(size_t) i];
            ASSERT_NE (stem.readerSource, nullptr);
            EXPECT_NEAR (stem.transport.getCurrentPosition(), songPosition, 0.001);
            EXPECT_EQ (stem.transport.isPlaying(), playing);
            EXPECT_FALSE (p->deck.stemMuted[(size_t) i].load());
            EXPECT_FALSE (p->deck.stemSolo[(size_t) i].load());

            // The stand-in library writes vocals, drums, bass and other at
            // rising levels: the overview shows which one landed here.
            const auto& overview = p->deck.stemOverviews[(size_t) i];
            EXPECT_NEAR (*std::max_element (overview.begin(), overview.end()), 0.2f * (float) (i + 1), 0.001f);
        }
    }
}

TEST_F (ProcessorStems, AStemThatDoesNotLoadLeavesNoStemsButAValidCache)
{
    ASSERT_TRUE (p->deck.loadSong (song));
    p->stemService.setBackend ([] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>&,
                                   juce::String&) {
        brimza::test::writeStems (out, 3);
        out.getChildFile ("other.wav").replaceWithText ("this is not audio");
        return true;
    });
    p->deck.stemMuted[0].store (true);

    const auto result = split();
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.message, "Stems were created but could not be loaded into the deck.");
    EXPECT_FALSE (anyStemLoaded());
    EXPECT_EQ (p->deck.stemCount.load(), 0);
    EXPECT_FALSE (p->deck.stemMuted[0].load());
    for (const auto& overview : p->deck.stemOverviews)
        EXPECT_EQ (*std::max_element (overview.begin(), overview.end()), 0.0f);
    EXPECT_EQ (p->stemService.getStatusText(), "STEMS READY");
}

TEST_F (ProcessorStems, ACancelledSplitLeavesTheDeckAlone)
{
    ASSERT_TRUE (p->deck.loadSong (song));
    ASSERT_TRUE (startSplitThatWaitsForCancel());
    p->stemService.cancel();
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return report.has_value(); }));

    EXPECT_FALSE (report->ok);
    EXPECT_EQ (report->message, "Stem separation cancelled.");
    EXPECT_FALSE (anyStemLoaded());
    EXPECT_EQ (p->deck.stemCount.load(), 0);
    EXPECT_EQ (p->stemService.getStatusText(), "STEM CANCELLED");
}

TEST_F (ProcessorStems, RefusedSplitsReportAtOnce)
{
    // A plug-in build has a deck but never uses it.
    {
        auto plugin = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
        ASSERT_FALSE (plugin->isStandaloneApplication());
        ASSERT_TRUE (plugin->deck.loadSong (song));
        plugin->startStemSeparation (recorder());
        ASSERT_EQ (reports, 1);
        EXPECT_FALSE (report->ok);
        EXPECT_EQ (report->message, "Load a song before Stem Split.");
    }

    p->startStemSeparation (recorder());
    ASSERT_EQ (reports, 2) << "no song on the deck";
    EXPECT_EQ (report->message, "Load a song before Stem Split.");

    ASSERT_TRUE (p->deck.loadSong (song));
    p->stemService.setBackend ({});
    p->startStemSeparation (recorder());
    ASSERT_EQ (reports, 3) << "no back end";
    EXPECT_FALSE (report->ok);
    EXPECT_EQ (report->message, "Native stem engine is not installed in this build.");
    EXPECT_EQ (p->stemService.getStatusText(), "STEM ERROR");

    std::atomic<bool> release { false };
    p->stemService.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>&,
                                    std::atomic<float>& progress, juce::String&) {
        progress.store (0.05f);
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        brimza::test::writeStems (out);
        return true;
    });
    p->startStemSeparation (recorder());
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return p->stemService.getProgress() > 0.0f; }));
    p->startStemSeparation (recorder());
    ASSERT_EQ (reports, 4) << "a split already runs";
    EXPECT_FALSE (report->ok);
    EXPECT_EQ (report->message, "A stem split is already running.");
    EXPECT_EQ (p->stemService.getStatusText(), "STEM 5%");

    release.store (true);
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return reports == 5; }));
    EXPECT_TRUE (report->ok);
}

TEST_F (ProcessorStems, OnLinuxWithoutTheLibraryTheSplitFailsNamingIt)
{
    ASSERT_TRUE (p->deck.loadSong (song));
    const auto result = split(); // the back end the processor set itself
    EXPECT_FALSE (result.ok);
    EXPECT_TRUE (result.message.startsWith ("Native MLX M3 sandbox runtime is incomplete. Bridge=")) << result.message;
    EXPECT_TRUE (result.message.contains ("BrimzaStemBridge.so [MISSING]")) << result.message;
    EXPECT_EQ (p->stemService.getStatusText(), "STEM ERROR");
    EXPECT_FALSE (anyStemLoaded());
}

TEST_F (ProcessorStems, AProcessorDestroyedDuringASplitGetsNoReport)
{
    ASSERT_TRUE (p->deck.loadSong (song));
    ASSERT_TRUE (startSplitThatWaitsForCancel());
    p.reset();
    brimza::test::pumpMessages (100);
    EXPECT_EQ (reports, 0);
}

TEST_F (ProcessorStems, StemsOfASongReplacedDuringTheSplitAreNotLoadedUnderTheNewOne)
{
    const auto other = brimza::test::writeSong (folder.getChildFile ("Other.wav"), 4.0);
    ASSERT_TRUE (p->deck.loadSong (song));

    std::atomic<bool> release { false };
    std::atomic<int> calls { 0 };
    p->stemService.setBackend ([&] (const juce::File&, const juce::File& out, std::atomic<bool>&, std::atomic<float>&,
                                    juce::String&) {
        ++calls;
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        brimza::test::writeStems (out);
        return true;
    });

    p->startStemSeparation (recorder());
    ASSERT_TRUE (p->deck.loadSong (other));
    release.store (true);
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return report.has_value(); }));

    EXPECT_FALSE (report->ok);
    EXPECT_EQ (report->message, "The song changed before its stems were ready.");
    EXPECT_FALSE (anyStemLoaded());
    EXPECT_EQ (p->deck.stemCount.load(), 0);

    // Back on the first song, its stems come from the cache.
    report.reset();
    ASSERT_TRUE (p->deck.loadSong (song));
    EXPECT_TRUE (split().ok);
    EXPECT_EQ (calls.load(), 1);
    EXPECT_EQ (p->deck.stemCount.load(), 4);
}

TEST_F (ProcessorStems, TheProjectsEngineSplitsTheSongInStepAndMuteAndSoloChangeWhatIsHeard)
{
    const auto known = brimza::test::KnownStemSong::make (10.0);
    const auto file = folder.getChildFile ("Known Parts.wav");
    known.writeMix (file);
    ASSERT_TRUE (p->deck.loadSong (file));
    p->deck.inputMode.store (0);
    p->stemService.setBackend (StemSeparationService::createNativeMLXBackend (brimza::test::stemEngineLibrary(),
                                                                              brimza::test::stemEngineSettings()));
    // The priority is checked on its own; here the split must not starve
    // behind other work on a busy machine.
    p->stemService.setLowersPriority (false);
    p->deck.song.transport.setPosition (2.0);
    p->deck.togglePlay();

    const auto result = split();
    ASSERT_TRUE (result.ok) << result.message;
    ASSERT_EQ (p->deck.stemCount.load(), 4);
    const double songPosition = p->deck.song.transport.getCurrentPosition();
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        auto& stem = p->deck.stems[(size_t) i];
        ASSERT_NE (stem.readerSource, nullptr);
        EXPECT_EQ (stem.readerSource->getTotalLength(), p->deck.song.readerSource->getTotalLength());
        EXPECT_NEAR (stem.transport.getCurrentPosition(), songPosition, 0.001);
        EXPECT_TRUE (stem.transport.isPlaying());
    }

    // What comes out of the processor: its level, and the share of it below
    // 120 Hz (the bass and kick live there, the voice does not).
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    struct Heard
    {
        double rms, lowShare;
    };
    const auto listen = [&] (unsigned solo, unsigned mute) {
        for (int s = 0; s < 4; ++s)
        {
            p->deck.stemSolo[(size_t) s].store (((solo >> s) & 1) != 0);
            p->deck.stemMuted[(size_t) s].store (((mute >> s) & 1) != 0);
        }
        juce::IIRFilter lowPass[2];
        for (auto& f : lowPass)
            f.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 120.0, 0.7071));
        double all = 0.0, low = 0.0;
        int samples = 0;
        for (int b = 0; b < 60; ++b)
        {
            buffer.clear();
            p->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // the read-ahead keeps up
            if (b < 20)
                continue; // level ramps settle
            juce::AudioBuffer<float> filtered (buffer);
            for (auto& f : lowPass)
                f.processSamples (filtered.getWritePointer (0), block);
            for (int i = 0; i < block; ++i)
            {
                all += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
                low += (double) filtered.getSample (0, i) * filtered.getSample (0, i);
            }
            samples += block;
        }
        return Heard { std::sqrt (all / samples), all > 0.0 ? low / all : 0.0 };
    };

    const auto everything = listen (0x0, 0x0);
    EXPECT_GT (everything.rms, 0.02);
    EXPECT_GT (everything.lowShare, 0.2);
    EXPECT_LT (everything.lowShare, 0.95);

    struct Case
    {
        const char* what;
        unsigned solo, mute;
        double minRms, maxRms, minLowShare, maxLowShare;
    };
    const Case cases[] = {
        { "every stem muted", 0x0, 0xF, 0.0, 1.0e-4, 0.0, 1.0 },
        { "bass soloed", 0x4, 0x0, 0.005, 1.0, 0.6, 1.0 },
        { "vocals soloed", 0x1, 0x0, 0.005, 1.0, 0.0, 0.1 },
        { "drums and bass muted", 0x0, 0x6, 0.005, 1.0, 0.0, 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto heard = listen (c.solo, c.mute);
        EXPECT_GE (heard.rms, c.minRms);
        EXPECT_LE (heard.rms, c.maxRms);
        if (heard.rms > 1.0e-3)
        {
            EXPECT_GE (heard.lowShare, c.minLowShare);
            EXPECT_LE (heard.lowShare, c.maxLowShare);
        }
    }
}
