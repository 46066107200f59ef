// Loading a song while the window, the pads and the playing song go on: the
// file is opened and its start buffered on a thread of its own, the message
// thread swaps the ready player in once the old song has faded (never waiting
// for the fade), and the overview, tempo, grid and cover follow when the
// analysis, which goes on in the background, ends.
#include "deck/CoverArt.h"
#include "deck/DeckSongLoad.h"
#include "platform/FileTags.h"

namespace brimza
{
void StandaloneDeck::SongLoadJob::run()
{
    work();
    analysisReader.reset();
    playable.store (true); // also when it failed: the failure is the result
    finished.store (true);
    deck.songLoadInstaller->triggerAsyncUpdate();
}

std::unique_ptr<juce::AudioFormatReader> StandaloneDeck::openForLoading (const juce::File& file, juce::String& reason)
{
    if (! file.existsAsFile())
    {
        reason = file.exists() ? "it is a folder" : "the file is missing";
        return nullptr;
    }
    if (file.getSize() == 0)
    {
        reason = "the file is empty";
        return nullptr;
    }

    juce::String whyNot;
    auto reader = filetags::createReader (formatManager, file, whyNot);
    if (reader == nullptr)
    {
        // The reason without its "Cannot open <file>: ", which the caller adds.
        reason = whyNot.fromFirstOccurrenceOf (": ", false, false);
        if (reason.isEmpty())
            reason = "it is not audio this deck can read";
        return nullptr;
    }
    if (! (reader->sampleRate > 0.0) || reader->numChannels < 1)
    {
        reason = "it declares no sample rate or channels";
        return nullptr;
    }
    return reader;
}

void StandaloneDeck::SongLoadJob::work()
{
    // Both readers pass the same checks of what the header declares.
    auto reader = deck.openForLoading (file, error);
    analysisReader = reader != nullptr ? deck.openForLoading (file, error) : nullptr;
    if (reader == nullptr || analysisReader == nullptr)
        return;

    if (deck.songIdentifier)
        identity = deck.songIdentifier (file);
    if (threadShouldExit())
        return;

    // A song that starts from its first sound as soon as it is in needs its
    // lead-in, which the overview gives, before it can take the old one's
    // place; the old song plays on meanwhile.
    if (options.leadInBeforePlayable)
    {
        if (! findOverview())
            return;
        overviewFirst = true;
    }

    // The player's chain, prepared so that its start (and its cue starts)
    // decode before it is swapped in.
    sampleRate = reader->sampleRate;
    tagBpm = taggedBpm (*reader);
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    readAhead = std::make_unique<ReadAheadSource> (readerSource.get(), deck.readAheadThread, readAheadSamples,
                                                   channels, &deck.readAheadCounts);
    readAhead->setPrerollTimes (&deck.cueStarts, sampleRate,
                                juce::jlimit (8192, 65536, juce::roundToInt (cueStartSeconds * sampleRate)));
    feed = deck.song.transport.prepareSource (readAhead.get(), sampleRate, channels);

    playable.store (true);
    deck.songLoadInstaller->triggerAsyncUpdate();

    if (! overviewFirst && ! findOverview())
        return;

    stage.store ((int) LoadProgress::Stage::analysing);
    bpm = detectBpm (*analysisReader, &beatOffset);
    if (threadShouldExit())
        return;
    artwork = findCoverArt (file);
    analysed = ! threadShouldExit();
}

bool StandaloneDeck::SongLoadJob::findOverview()
{
    auto fresh = std::make_unique<Overview>();
    computeOverview (analysisReader.get(), *fresh, [this] (float done) {
        fraction.store (done);
        return ! threadShouldExit();
    });
    if (threadShouldExit())
        return false;
    fraction.store (1.0f);
    leadIn = leadInFromOverview (*fresh, analysisReader->lengthInSamples, analysisReader->sampleRate);
    overview = std::move (fresh);
    return true;
}

//==============================================================================
template <typename Object>
void StandaloneDeck::dispose (std::unique_ptr<Object> object)
{
    if (object == nullptr)
        return;
    if (disposal == nullptr)
        return; // the deck is going: freed here
    std::shared_ptr<Object> shared (std::move (object));
    disposal->add ([shared]() mutable { shared.reset(); });
}

void StandaloneDeck::retireAudio (Player& player)
{
    struct Retired
    {
        std::unique_ptr<ReadAheadSource> readAhead;
        std::unique_ptr<juce::AudioFormatReaderSource> reader;
        ~Retired()
        {
            readAhead.reset(); // off the read-ahead thread before its reader goes
            reader.reset();
        }
    };
    auto retired = std::make_unique<Retired>();
    retired->readAhead = std::move (player.readAhead);
    retired->reader = player.readerSource.release();
    if (retired->readAhead != nullptr || retired->reader != nullptr)
        dispose (std::move (retired));
}

juce::uint32 StandaloneDeck::loadSongInBackground (const juce::File& file,
                                                  std::function<void (const SongLoadOutcome&)> done,
                                                  SongLoadOptions options)
{
    if (songLoadInstaller == nullptr)
        songLoadInstaller = std::make_unique<SongLoadInstaller> (*this);
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    cancelSongLoad();
    loadFailure = {};
    songLoad = std::make_unique<SongLoadJob> (*this, file, std::move (done), std::move (options), ++songLoadCount);
    songLoad->startThread (juce::Thread::Priority::normal);
    return songLoad->number;
}

juce::uint32 StandaloneDeck::loadSongInBackground (const juce::File& file,
                                                  std::function<void (const SongLoadOutcome&)> done)
{
    return loadSongInBackground (file, std::move (done), SongLoadOptions());
}

juce::uint32 StandaloneDeck::getSongLoadNumber() const noexcept
{
    return songLoad != nullptr ? songLoad->number : 0;
}

bool StandaloneDeck::hasPendingLoads() const noexcept
{
    if (songLoad != nullptr || bankReloadWanted.load())
        return true;
    const auto any = [] (const auto& jobs) {
        return std::any_of (jobs.begin(), jobs.end(), [] (const auto& job) { return job != nullptr; });
    };
    return any (bankLoads) || any (tagLoads)
        || std::any_of (sampleLoads.begin(), sampleLoads.end(), [&any] (const auto& bank) { return any (bank); });
}

void StandaloneDeck::abandonPendingLoads()
{
    cancelSongLoad();
    if (songAnalysis != nullptr)
    {
        songAnalysis->signalThreadShouldExit();
        abandonedLoads.push_back (std::move (songAnalysis));
    }
    songAnalysed.store (true);
    abandonSlotLoads();
    for (auto& job : tagLoads)
        abandonSampleLoad (job);
    retireFinishedLoads();
}

void StandaloneDeck::abandonSlotLoads()
{
    bankReloadWanted.store (false);
    for (auto& bank : sampleLoads)
        for (auto& job : bank)
            abandonSampleLoad (job);
    for (auto& job : bankLoads)
        abandonSampleLoad (job);
}

void StandaloneDeck::cancelSongLoad()
{
    if (songLoad != nullptr)
    {
        songLoad->signalThreadShouldExit();
        abandonedLoads.push_back (std::move (songLoad));
    }
    retireFinishedLoads();
}

void StandaloneDeck::retireFinishedLoads()
{
    // Only those whose thread has ended: deleting one that runs would wait.
    const auto retire = [this] (auto& jobs) {
        for (auto it = jobs.begin(); it != jobs.end();)
        {
            if (! (*it)->finished.load())
            {
                ++it;
                continue;
            }
            dispose (std::move (*it));
            it = jobs.erase (it);
        }
    };
    retire (abandonedLoads);
    retire (abandonedSampleLoads);
}

void StandaloneDeck::advanceSongLoads()
{
    retireFinishedLoads();

    if (songLoad != nullptr && songLoad->playable.load())
    {
        if (songLoad->feed == nullptr)
        {
            failSongLoad (std::move (songLoad));
        }
        else if (installPlayableSong (*songLoad))
        {
            auto job = std::move (songLoad);
            if (songAnalysis != nullptr)
            {
                songAnalysis->signalThreadShouldExit(); // its song has gone
                abandonedLoads.push_back (std::move (songAnalysis));
            }
            auto done = std::move (job->done);
            songAnalysis = std::move (job);

            SongLoadOutcome outcome;
            outcome.ok = true;
            outcome.file = songAnalysis->file;
            if (done)
                done (outcome); // may start another load
        }
        else if (songLoadInstaller != nullptr)
        {
            songLoadInstaller->comeBackSoon();
        }
    }

    if (bankReloadWanted.exchange (false))
        startBankReload();

    for (auto& bank : sampleLoads)
        for (auto& job : bank)
            advancePlayerLoad (job);

    for (auto& job : tagLoads)
        advancePlayerLoad (job);

    for (auto& job : bankLoads)
    {
        if (job == nullptr || ! job->finished.load())
            continue;
        if (job->feed == nullptr)
        {
            // The slot keeps its old audio under the new file's name.
            const juce::ScopedLock sl (lock);
            loadProblem = "Cannot open " + job->file.getFileName() + ": " + job->error;
            if (juce::jlimit (0, numBanks - 1, activeBank.load()) == job->bank)
            {
                auto& player = samples[(size_t) job->slot];
                player.bpm.store (job->bpm);
                player.name = job->file.getFileNameWithoutExtension();
                player.path.exchange (job->file.getFullPathName());
            }
            dispose (std::move (job));
        }
        else if (installSample (*job))
        {
            dispose (std::move (job));
        }
        else if (songLoadInstaller != nullptr)
        {
            songLoadInstaller->comeBackSoon();
        }
    }

    if (songAnalysis != nullptr && songAnalysis->finished.load())
    {
        auto job = std::move (songAnalysis);
        if (job->analysed && job->installedAs == songGeneration.load())
            installSongAnalysis (*job);
        dispose (std::move (job));
    }
}

void StandaloneDeck::advancePlayerLoad (std::unique_ptr<PlayerLoadJob>& job)
{
    if (job == nullptr || ! job->finished.load())
        return;
    bool opened = false;
    if (job->feed == nullptr)
    {
        // The slot or tag keeps what it had.
        if (job->isTag())
            reportLoadFailure (job->file, job->error);
        const juce::ScopedLock sl (lock);
        loadProblem = "Cannot open " + job->file.getFileName() + ": " + job->error;
    }
    else if (job->isTag() ? installTag (*job) : installSample (*job))
    {
        opened = true;
    }
    else
    {
        if (songLoadInstaller != nullptr)
            songLoadInstaller->comeBackSoon();
        return;
    }
    auto done = std::move (job->done);
    dispose (std::move (job));
    if (done)
        done (opened);
}

void StandaloneDeck::failSongLoad (std::unique_ptr<SongLoadJob> job)
{
    SongLoadOutcome outcome;
    outcome.file = job->file;
    outcome.error = job->error.isNotEmpty() ? job->error : juce::String ("it could not be read");
    reportLoadFailure (job->file, outcome.error);
    auto done = std::move (job->done);
    abandonedLoads.push_back (std::move (job));
    if (done)
        done (outcome);
}

StandaloneDeck::LoadProgress StandaloneDeck::getLoadProgress() const
{
    LoadProgress progress;
    const SongLoadJob* job = songLoad.get();
    if (job == nullptr && songAnalysis != nullptr && songAnalysis->installedAs == songGeneration.load())
        job = songAnalysis.get();
    if (job != nullptr && ! job->finished.load())
    {
        progress.stage = (LoadProgress::Stage) job->stage.load();
        progress.name = job->file.getFileNameWithoutExtension();
        progress.fraction = job->fraction.load();
        progress.playable = job == songAnalysis.get();
    }
    return progress;
}

void StandaloneDeck::reportLoadFailure (const juce::File& file, const juce::String& reason)
{
    loadFailure = "CANNOT OPEN " + file.getFileName() + ": " + reason;
    loadFailureAt = juce::Time::getMillisecondCounter();
}

juce::String StandaloneDeck::getLoadFailure() const
{
    // Long enough to read; then the playing song's line comes back.
    if (juce::Time::getMillisecondCounter() - loadFailureAt > (juce::uint32) loadFailureShownMs)
        return {};
    return loadFailure;
}

StandaloneDeck::LoadedIdentity StandaloneDeck::getLoadedSongIdentity() const
{
    const juce::ScopedLock sl (lock);
    return loadedIdentity;
}

bool StandaloneDeck::stillFadingOut (juce::uint32& deadline, std::initializer_list<Player*> players)
{
    const auto now = juce::Time::getMillisecondCounter();
    if (deadline == 0)
        deadline = now + 1000;

    // Asked again on every visit in case a command restarted one meanwhile.
    bool fading = false;
    for (auto* player : players)
    {
        player->transport.requestStop();
        fading = fading || player->transport.isStopping();
    }
    return fading && (juce::int32) (deadline - now) > 0;
}

bool StandaloneDeck::installPlayableSong (SongLoadJob& job)
{
    if (job.options.windingDown && job.options.windingDown())
        return false;

    return commands.runInOrder ([&] {
        // The song and its stems fade out together in one block.
        if (stillFadingOut (job.fadeDeadline, { &song, &stems[0], &stems[1], &stems[2], &stems[3] }))
            return false;

        pendingTrigger.store (-1.0);
        pendingSeek.store (-1.0);
        songSlots.store (0);

        for (auto& stem : stems)
        {
            stem.transport.setPreparedSource (nullptr);
            retireAudio (stem);
        }
        clearStems();

        resetRequest.store (true);
        song.transport.setPreparedSource (std::move (job.feed));
        retireAudio (song);
        song.readAhead = std::move (job.readAhead);
        song.readerSource.reset (job.readerSource.release());
        song.sourceSampleRate = job.sampleRate;
        pitchPercent.store (0.0f);
        if (song.resampler != nullptr)
        {
            song.resampler->setResamplingRatio (1.0);
            song.resampler->flushBuffers();
        }
        // Until the analysis ends: the tagged tempo, and no grid.
        song.bpm.store (job.tagBpm > 0.0 ? job.tagBpm : 120.0);
        song.beatOffset.store (0.0);
        songAnalysed.store (false);
        job.installedAs = ++songGeneration;

        const juce::ScopedLock sl (lock);
        song.name = job.file.getFileNameWithoutExtension();
        song.path.exchange (job.file.getFullPathName());
        loadedIdentity = { job.file.getFullPathName(), job.identity };
        updateSongSlots();
        if (job.overviewFirst && job.overview != nullptr)
        {
            songOverview = *job.overview;
            leadInSeconds = job.leadIn;
        }
        else
        {
            songOverview.fill (0.0f);
            leadInSeconds = 0.0;
        }
        artwork = {};
        return true;
    });
}

void StandaloneDeck::installSongAnalysis (SongLoadJob& job)
{
    commands.runInOrder ([&] {
        song.bpm.store (job.bpm);
        song.beatOffset.store (juce::jlimit (0.0, 240.0 / std::max (job.bpm, 1.0), job.beatOffset));
        const juce::ScopedLock sl (lock);
        songOverview = *job.overview;
        leadInSeconds = job.leadIn;
        artwork = job.artwork;
        songAnalysed.store (true);
    });
}
} // namespace brimza
