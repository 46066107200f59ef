// Loading sample slots, bank changes and tags without blocking the message
// thread: each file is opened and analysed on a thread of its own, and the
// message thread swaps the ready player in once the old file has faded.
#include "deck/DeckSongLoad.h"
#include "platform/FileTags.h"

#include <algorithm>

namespace brimza
{
void StandaloneDeck::PlayerLoadJob::run()
{
    auto reader = deck.openForLoading (file, error);
    if (reader != nullptr && isTag())
    {
        // The tag's display shows its whole file.
        overview = std::make_unique<Overview>();
        computeOverview (reader.get(), *overview, [this] (float) { return ! threadShouldExit(); });
    }
    if (reader != nullptr && ! threadShouldExit())
    {
        if (! reload)
            bpm = detectBpm (*reader, &beatOffset);
        sampleRate = reader->sampleRate;
        readerSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
        readAhead = std::make_unique<ReadAheadSource> (readerSource.get(), deck.readAheadThread, readAheadSamples,
                                                       channels, &deck.readAheadCounts);
        feed = target().transport.prepareSource (readAhead.get(), sampleRate, channels);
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

    const int bank = juce::jlimit (0, numBanks - 1, activeBank.load());
    auto& running = sampleLoads[(size_t) bank][(size_t) slot];
    abandonSampleLoad (running);
    retireFinishedLoads();
    running = std::make_unique<PlayerLoadJob> (*this, slot, bank, file, std::move (done));
    running->startThread (juce::Thread::Priority::normal);
}

void StandaloneDeck::abandonSampleLoad (std::unique_ptr<PlayerLoadJob>& job)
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
            running = std::make_unique<PlayerLoadJob> (*this, slot, bank, file, std::function<void (bool)>(), tempo);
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

bool StandaloneDeck::installSample (PlayerLoadJob& job)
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
            double tempo = job.bpm;
            if (job.reload)
            {
                // The slot's file analysed since the reopening began (a
                // restored set's) brings its tempo.
                const juce::ScopedLock sl (lock);
                if (bankBpm[(size_t) job.bank][(size_t) job.slot] > 0.0)
                    tempo = bankBpm[(size_t) job.bank][(size_t) job.slot];
            }
            takeLoadedAudio (player, job);
            player.bpm.store (tempo);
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

void StandaloneDeck::takeLoadedAudio (Player& player, PlayerLoadJob& job)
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
}

//==============================================================================
StandaloneDeck::TagTrim StandaloneDeck::trimInside (TagTrim trim, double lengthSeconds)
{
    TagTrim kept;
    kept.start = std::min (std::max (lengthSeconds - 0.01, 0.0), std::max (trim.start, 0.0));
    if (trim.end > kept.start)
        kept.end = trim.end < kept.start + 0.01 ? kept.start + 0.01 : std::min ({ kept.start + 15.0, lengthSeconds, trim.end });
    return kept;
}

void StandaloneDeck::loadTagInBackground (int index, const juce::File& file, std::function<void (bool)> done,
                                          std::optional<TagTrim> keptTrim)
{
    if (index < 0 || index >= numTags)
        return;
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    loadFailure = {};
    auto& running = tagLoads[(size_t) index];
    abandonSampleLoad (running);
    retireFinishedLoads();
    running = PlayerLoadJob::forTag (*this, index, file, std::move (done), keptTrim);
    running->startThread (juce::Thread::Priority::normal);
}

bool StandaloneDeck::isLoadingTag (int index) const noexcept
{
    return index >= 0 && index < numTags && tagLoads[(size_t) index] != nullptr;
}

void StandaloneDeck::cancelTagLoad (int index)
{
    if (index < 0 || index >= numTags)
        return;
    abandonSampleLoad (tagLoads[(size_t) index]);
    retireFinishedLoads();
}

bool StandaloneDeck::installTag (PlayerLoadJob& job)
{
    const auto t = (size_t) job.tag;
    auto& player = tags[t];
    return commands.runInOrder ([&] {
        if (stillFadingOut (job.fadeDeadline, { &player }))
            return false;

        // A start the old file was waiting for is not the new one's.
        tagStartDelay[t].store (-1);
        tagRemaining[t].store (0);
        takeLoadedAudio (player, job);
        player.bpm.store (job.bpm);
        player.beatOffset.store (juce::jlimit (0.0, 240.0 / std::max (job.bpm, 1.0), job.beatOffset));

        const auto trim = job.trim.has_value() ? trimInside (*job.trim, player.transport.getLengthInSeconds()) : TagTrim {};
        const juce::ScopedLock sl (lock);
        player.name = job.file.getFileNameWithoutExtension();
        player.path.exchange (job.file.getFullPathName());
        if (job.overview != nullptr)
            tagOverviews[t] = *job.overview;
        tagTrimStart[t].store (trim.start);
        tagTrimEnd[t].store (trim.end);
        return true;
    });
}

//==============================================================================
void StandaloneDeck::restoreSampleBanks (const BankTable& banks, int selectedBank)
{
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    abandonSlotLoads();

    const int active = juce::jlimit (0, numBanks - 1, selectedBank);
    commands.runInOrder ([&] {
        // The table names the files at once, so that a set saved before they
        // are open loses none; each slot's tempo follows its analysis.
        songSlots.store (0);
        const juce::ScopedLock sl (lock);
        activeBank.store (active);
        for (size_t b = 0; b < (size_t) numBanks; ++b)
            for (size_t s = 0; s < (size_t) numSampleSlots; ++s)
            {
                bankFiles[b][s] = banks[b][s].file;
                bankBpm[b][s] = 0.0;
                bankModes[b][s].store (juce::jlimit (0, 2, banks[b][s].mode));
            }
        for (size_t s = 0; s < (size_t) numSampleSlots; ++s)
        {
            slotModes[s].store (bankModes[(size_t) active][s].load());
            clearPlayer (samples[s]);
        }
        updateSongSlots();
    });

    for (int b = 0; b < numBanks; ++b)
        for (int s = 0; s < numSampleSlots; ++s)
            if (const auto& file = banks[(size_t) b][(size_t) s].file; file != juce::File())
            {
                auto& job = sampleLoads[(size_t) b][(size_t) s];
                job = std::make_unique<PlayerLoadJob> (*this, s, b, file, std::function<void (bool)>());
                job->startThread (juce::Thread::Priority::normal);
            }
    retireFinishedLoads();
}

juce::String StandaloneDeck::songPathToSave() const
{
    if (songLoad != nullptr)
        return songLoad->file.getFullPathName();
    const juce::ScopedLock sl (lock);
    return song.path.load();
}

StandaloneDeck::TagToSave StandaloneDeck::tagToSave (int index) const
{
    TagToSave saved;
    if (index < 0 || index >= numTags)
        return saved;
    if (const auto& job = tagLoads[(size_t) index]; job != nullptr)
    {
        saved.path = job->file.getFullPathName();
        saved.trim = job->trim.value_or (TagTrim {});
        return saved;
    }
    const juce::ScopedLock sl (lock);
    saved.path = tags[(size_t) index].path.load();
    saved.trim = { tagTrimStart[(size_t) index].load(), tagTrimEnd[(size_t) index].load() };
    return saved;
}
} // namespace brimza
