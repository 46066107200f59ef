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

void StandaloneDeck::SongLoadJob::work()
{
    if (! file.existsAsFile())
    {
        error = file.exists() ? "it is a folder" : "the file is missing";
        return;
    }
    if (file.getSize() == 0)
    {
        error = "the file is empty";
        return;
    }

    // Both readers pass the same checks of what the header declares.
    juce::String whyNot;
    auto reader = filetags::createReader (deck.formatManager, file, whyNot);
    analysisReader = reader != nullptr ? filetags::createReader (deck.formatManager, file, whyNot) : nullptr;
    if (reader == nullptr || analysisReader == nullptr)
    {
        // The reason without its "Cannot open <file>: ", which the caller adds.
        const auto reason = whyNot.fromFirstOccurrenceOf (": ", false, false);
        error = reason.isNotEmpty() ? reason : juce::String ("it is not audio this deck can read");
        return;
    }
    if (! (reader->sampleRate > 0.0) || reader->numChannels < 1)
    {
        error = "it declares no sample rate or channels";
        return;
    }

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
    for (const auto* jobs : { &sampleLoads, &bankLoads })
        for (const auto& job : *jobs)
            if (job != nullptr)
                return true;
    return false;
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

    for (auto& job : sampleLoads)
    {
        if (job == nullptr || ! job->finished.load())
            continue;
        if (job->feed == nullptr)
        {
            {
                const juce::ScopedLock sl (lock);
                loadProblem = job->error;
            }
            auto done = std::move (job->done);
            dispose (std::move (job));
            if (done)
                done (false);
        }
        else if (installSample (*job))
        {
            auto done = std::move (job->done);
            dispose (std::move (job));
            if (done)
                done (true);
        }
        else if (songLoadInstaller != nullptr)
        {
            songLoadInstaller->comeBackSoon();
        }
    }

    for (auto& job : bankLoads)
    {
        if (job == nullptr || ! job->finished.load())
            continue;
        if (job->feed == nullptr)
        {
            // The slot keeps its old audio under the new file's name.
            const juce::ScopedLock sl (lock);
            loadProblem = job->error;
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

void StandaloneDeck::failSongLoad (std::unique_ptr<SongLoadJob> job)
{
    SongLoadOutcome outcome;
    outcome.file = job->file;
    outcome.error = job->error.isNotEmpty() ? job->error : juce::String ("it could not be read");
    loadFailure = "CANNOT OPEN " + job->file.getFileName() + ": " + outcome.error;
    loadFailureAt = juce::Time::getMillisecondCounter();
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

void StandaloneDeck::SampleLoadJob::run()
{
    juce::String whyNot;
    auto reader = filetags::createReader (deck.formatManager, file, whyNot);
    if (reader == nullptr)
    {
        error = whyNot;
    }
    else if (! threadShouldExit())
    {
        if (! reload)
            bpm = detectBpm (*reader, &beatOffset);
        sampleRate = reader->sampleRate;
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        readAhead = std::make_unique<ReadAheadSource> (readerSource.get(), deck.readAheadThread, readAheadSamples,
                                                       channels, &deck.readAheadCounts);
        feed = deck.samples[(size_t) slot].transport.prepareSource (readAhead.get(), sampleRate, channels);
    }
    finished.store (true);
    deck.songLoadInstaller->triggerAsyncUpdate();
}

void StandaloneDeck::loadSampleInBackground (int slot, const juce::File& file, std::function<void (bool)> done)
{
    if (slot < 0 || slot >= numSampleSlots)
        return;
    if (songLoadInstaller == nullptr)
        songLoadInstaller = std::make_unique<SongLoadInstaller> (*this);
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    auto& running = sampleLoads[(size_t) slot];
    abandonSampleLoad (running);
    retireFinishedLoads();
    const int bank = juce::jlimit (0, numBanks - 1, activeBank.load());
    running = std::make_unique<SampleLoadJob> (*this, slot, bank, file, std::move (done));
    running->startThread (juce::Thread::Priority::normal);
}

void StandaloneDeck::abandonSampleLoad (std::unique_ptr<SampleLoadJob>& job)
{
    if (job == nullptr)
        return;
    job->signalThreadShouldExit();
    abandonedSampleLoads.push_back (std::move (job));
}

void StandaloneDeck::startBankReload()
{
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    const int bank = juce::jlimit (0, numBanks - 1, activeBank.load());
    for (int slot = 0; slot < numSampleSlots; ++slot)
    {
        auto& running = bankLoads[(size_t) slot];
        abandonSampleLoad (running);

        juce::File file;
        double tempo = 120.0;
        {
            const juce::ScopedLock sl (lock);
            file = bankFiles[(size_t) bank][(size_t) slot];
            if (bankBpm[(size_t) bank][(size_t) slot] > 0.0)
                tempo = bankBpm[(size_t) bank][(size_t) slot];
        }

        if (file != juce::File() && file.existsAsFile())
        {
            running = std::make_unique<SampleLoadJob> (*this, slot, bank, file, std::function<void (bool)>(), tempo);
            running->startThread (juce::Thread::Priority::normal);
        }
        else
        {
            commands.runInOrder ([&] {
                const juce::ScopedLock sl (lock);
                clearPlayer (samples[(size_t) slot]);
            });
        }
    }
    retireFinishedLoads();
}

bool StandaloneDeck::installSample (SampleLoadJob& job)
{
    auto& player = samples[(size_t) job.slot];
    return commands.runInOrder ([&] {
        const bool bankActive = juce::jlimit (0, numBanks - 1, activeBank.load()) == job.bank;
        if (job.reload)
        {
            // Reopened for a bank that has gone again, or for a slot that
            // has been given another file since: nothing to put in place.
            const juce::ScopedLock sl (lock);
            if (! bankActive || bankFiles[(size_t) job.bank][(size_t) job.slot] != job.file)
                return true;
        }
        if (bankActive && stillFadingOut (job.fadeDeadline, { &player }))
            return false;

        if (! job.reload)
            songSlots.store (0);
        if (bankActive)
        {
            player.transport.setPreparedSource (std::move (job.feed));
            retireAudio (player);
            player.readAhead = std::move (job.readAhead);
            player.readerSource.reset (job.readerSource.release());
            player.sourceSampleRate = job.sampleRate;
            if (player.resampler != nullptr)
            {
                player.resampler->setResamplingRatio (1.0);
                player.resampler->flushBuffers();
            }
            player.bpm.store (job.bpm);
            if (! job.reload) // a reopened file keeps the offset the slot had
                player.beatOffset.store (juce::jlimit (0.0, 240.0 / std::max (job.bpm, 1.0), job.beatOffset));
        }

        // Chosen for a bank that is no longer active: only its table takes
        // the file, for when that bank comes back.
        const juce::ScopedLock sl (lock);
        if (! job.reload)
        {
            bankFiles[(size_t) job.bank][(size_t) job.slot] = job.file;
            bankBpm[(size_t) job.bank][(size_t) job.slot] = job.bpm;
            updateSongSlots();
        }
        if (bankActive)
        {
            player.name = job.file.getFileNameWithoutExtension();
            player.path.exchange (job.file.getFullPathName());
        }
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
