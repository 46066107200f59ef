// Loading a song while the window, the pads and the playing song go on: the
// file is opened, its overview decoded, its tempo analysed, its cover read
// and its first audio buffered on a thread of its own; the message thread
// only swaps the ready player in.
#include "deck/CoverArt.h"
#include "deck/DeckSongLoad.h"
#include "platform/FileTags.h"

namespace brimza
{
void StandaloneDeck::SongLoadJob::run()
{
    work();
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
    auto overviewReader = reader != nullptr ? filetags::createReader (deck.formatManager, file, whyNot) : nullptr;
    if (reader == nullptr || overviewReader == nullptr)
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

    overview = std::make_unique<Overview>();
    computeOverview (overviewReader.get(), *overview, [this] (float done) {
        fraction.store (done);
        return ! threadShouldExit();
    });
    overviewReader.reset();
    if (threadShouldExit())
        return;
    fraction.store (1.0f);
    leadIn = leadInFromOverview (*overview, reader->lengthInSamples, reader->sampleRate);

    stage.store ((int) LoadProgress::Stage::analysing);
    bpm = detectBpm (*reader, &beatOffset);
    if (threadShouldExit())
        return;
    artwork = findCoverArt (file);
    if (deck.songIdentifier)
        identity = deck.songIdentifier (file);
    if (threadShouldExit())
        return;

    // The player's chain, prepared so that its first blocks are buffered
    // (and its cue starts decoding) before it is swapped in.
    sampleRate = reader->sampleRate;
    readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    readAhead = std::make_unique<ReadAheadSource> (readerSource.get(), deck.readAheadThread, readAheadSamples,
                                                   channels, &deck.readAheadCounts);
    readAhead->setPrerollTimes (&deck.cueStarts, sampleRate,
                                juce::jlimit (8192, 65536, juce::roundToInt (cueStartSeconds * sampleRate)));
    feed = deck.song.transport.prepareSource (readAhead.get(), sampleRate, channels);
}

//==============================================================================
void StandaloneDeck::loadSongInBackground (const juce::File& file, std::function<void (const SongLoadOutcome&)> done)
{
    if (songLoadInstaller == nullptr)
        songLoadInstaller = std::make_unique<SongLoadInstaller> (*this);
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    cancelSongLoad();
    loadFailure = {};
    songLoad = std::make_unique<SongLoadJob> (*this, file, std::move (done));
    songLoad->startThread (juce::Thread::Priority::normal);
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
    abandonedLoads.erase (std::remove_if (abandonedLoads.begin(), abandonedLoads.end(),
                                          [] (const std::unique_ptr<SongLoadJob>& job) { return job->finished.load(); }),
                          abandonedLoads.end());
}

StandaloneDeck::LoadProgress StandaloneDeck::getLoadProgress() const
{
    LoadProgress progress;
    if (songLoad != nullptr && ! songLoad->finished.load())
    {
        progress.stage = (LoadProgress::Stage) songLoad->stage.load();
        progress.name = songLoad->file.getFileNameWithoutExtension();
        progress.fraction = songLoad->fraction.load();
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

void StandaloneDeck::installLoadedSong (SongLoadJob& job)
{
    SongLoadOutcome outcome;
    outcome.file = job.file;

    if (job.feed == nullptr)
    {
        outcome.error = job.error.isNotEmpty() ? job.error : juce::String ("it could not be read");
        loadFailure = "CANNOT OPEN " + job.file.getFileName() + ": " + outcome.error;
        loadFailureAt = juce::Time::getMillisecondCounter();
    }
    else
    {
        commands.runInOrder ([&] {
            pendingTrigger.store (-1.0);
            pendingSeek.store (-1.0);
            songSlots.store (0);

            // The song and its stems fade out together in one block.
            song.transport.requestStop();
            for (auto& stem : stems)
                stem.transport.requestStop();
            song.transport.waitUntilStopped();
            for (auto& stem : stems)
                stem.transport.waitUntilStopped();

            clearStems();
            resetRequest.store (true);
            song.transport.setPreparedSource (std::move (job.feed));
            {
                // The old read-ahead leaves its thread before its reader goes.
                auto oldReadAhead = std::move (song.readAhead);
                song.readAhead = std::move (job.readAhead);
                oldReadAhead.reset();
            }
            song.readerSource.reset (job.readerSource.release());
            song.sourceSampleRate = job.sampleRate;
            pitchPercent.store (0.0f);
            if (song.resampler != nullptr)
            {
                song.resampler->setResamplingRatio (1.0);
                song.resampler->flushBuffers();
            }
            song.bpm.store (job.bpm);
            song.beatOffset.store (juce::jlimit (0.0, 240.0 / std::max (job.bpm, 1.0), job.beatOffset));

            const juce::ScopedLock sl (lock);
            song.name = job.file.getFileNameWithoutExtension();
            song.path.exchange (job.file.getFullPathName());
            loadedIdentity = { job.file.getFullPathName(), job.identity };
            updateSongSlots();
            songOverview = *job.overview;
            leadInSeconds = job.leadIn;
            artwork = job.artwork;
        });
        outcome.ok = true;
    }

    if (job.done)
        job.done (outcome);
}
} // namespace brimza
