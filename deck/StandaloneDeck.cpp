// The deck's model, construction and transport: play and pause, stop, jumps
// and seeks, clearing, and the device preparation of its audio-thread state.
#include "deck/DeckSongLoad.h"
#include "deck/StandaloneDeck.h"

#include <algorithm>
#include <cmath>
#include "platform/SongFormats.h"

namespace brimza
{
namespace
{
struct QuantizeSetting
{
    const char* name;
    double beats;
};

constexpr QuantizeSetting quantizeTable[StandaloneDeck::numQuantizeSettings] {
    { "OFF", 0.0 }, { "1/32", 0.125 }, { "1/16", 0.25 },  { "1/8", 0.5 },    { "1/4", 1.0 },
    { "1/2", 2.0 }, { "1 BEAT", 1.0 }, { "2 BEAT", 2.0 }, { "1 BAR", 4.0 },
};

const QuantizeSetting& quantizeSetting (int index)
{
    return quantizeTable[juce::jlimit (0, StandaloneDeck::numQuantizeSettings - 1, index)];
}
} // namespace

StandaloneDeck::StandaloneDeck()
    : commands ([this] (const DeckCommandQueue::Command& command) { runCommand (command); })
{
    brimza::songformats::registerSongFormats (formatManager);

    // Every player gets its resampler now, before any audio can run, so the
    // audio thread never sees one appear.
    forEachPlayer ([this] (Player& player) {
        player.resampler = std::make_unique<DeckResampler> (&player.transport, preparedChannels, maxPitchRatio);
    });
    resamplerChannels = preparedChannels;
    disposal = std::make_unique<SerialWorker> ("BrimzaPlug deck disposal");
    // Made now: a bank change from any thread hands its loads to it.
    songLoadInstaller = std::make_unique<SongLoadInstaller> (*this);
}

StandaloneDeck::~StandaloneDeck()
{
    // No more commands: a bank change would hand work to the installer.
    commands.shutdown();
    // A load still running finishes first (it uses the players and the
    // read-ahead thread); only then may the installer go.
    songLoad.reset();
    songAnalysis.reset();
    abandonedLoads.clear();
    for (auto& bank : sampleLoads)
        for (auto& job : bank)
            job.reset();
    for (auto& job : bankLoads)
        job.reset();
    for (auto& job : tagLoads)
        job.reset();
    abandonedSampleLoads.clear();
    songLoadInstaller.reset();
    // What it still has to free goes now, while the read-ahead thread runs.
    disposal.reset();
    commands.shutdown();
    release();
    readAheadThread.stopThread (2000);
}

template <typename Fn>
void StandaloneDeck::forEachPlayer (Fn&& fn)
{
    fn (song);
    for (auto& p : samples)
        fn (p);
    for (auto& p : tags)
        fn (p);
    for (auto& p : stems)
        fn (p);
}

//==============================================================================
void StandaloneDeck::togglePlay() { commands.submit ({ DeckCommandQueue::Command::Type::togglePlay }); }
void StandaloneDeck::stop() { commands.submit ({ DeckCommandQueue::Command::Type::stop }); }
void StandaloneDeck::stopSongAndRewind() { commands.submit ({ DeckCommandQueue::Command::Type::stopSongAndRewind }); }
void StandaloneDeck::triggerAt (double time) { commands.submit ({ DeckCommandQueue::Command::Type::triggerAt, time }); }
void StandaloneDeck::seekTo (double time) { commands.submit ({ DeckCommandQueue::Command::Type::seekTo, time }); }
void StandaloneDeck::setSampleBank (int bank) { commands.submit ({ DeckCommandQueue::Command::Type::setSampleBank, 0.0, bank }); }

void StandaloneDeck::runCommand (const DeckCommandQueue::Command& command)
{
    using Type = DeckCommandQueue::Command::Type;
    switch (command.type)
    {
        case Type::togglePlay: togglePlayNow(); break;
        case Type::stop: stopNow(); break;
        case Type::stopSongAndRewind: stopSongAndRewindNow(); break;
        case Type::triggerAt: triggerAtNow (command.time); break;
        case Type::seekTo: seekToNow (command.time); break;
        case Type::setSampleBank: setSampleBankNow (command.value); break;
    }
}

void StandaloneDeck::resetSongResamplers()
{
    resetRequest.store (true);
    const auto reset = [] (Player& player) {
        if (player.resampler != nullptr)
        {
            player.resampler->setResamplingRatio (1.0);
            player.resampler->flushBuffers();
        }
    };
    reset (song);
    for (auto& stem : stems)
        reset (stem);
}

void StandaloneDeck::stopAndRewind (Player& player)
{
    player.transport.stop();
    player.transport.setPosition (0.0); // does nothing while the transport has no sample rate
}

void StandaloneDeck::togglePlayNow()
{
    if (song.readerSource == nullptr)
        return;

    resetSongResamplers();

    if (! song.transport.isPlaying())
    {
        // Stems follow the song's position, not their own.
        const double position = song.transport.getCurrentPosition();
        for (auto& stem : stems)
        {
            stem.transport.setPosition (position);
            stem.transport.start();
        }
        song.transport.start();
    }
    else
    {
        pendingTrigger.store (-1.0);
        song.transport.stop();
        for (auto& stem : stems)
            stem.transport.stop();
    }
}

void StandaloneDeck::stopSongAndRewindNow()
{
    resetSongResamplers();
    pendingTrigger.store (-1.0);
    pendingSeek.store (-1.0);

    stopAndRewind (song);
    for (auto& stem : stems)
        stopAndRewind (stem);
}

void StandaloneDeck::stopNow()
{
    resetSongResamplers();
    pendingTrigger.store (-1.0);
    pendingSeek.store (-1.0);

    // A running recording ends here and is handed over as finished.
    if (recording.exchange (false))
        recordDoneSlot.store (recordSlot.load());

    stopAndRewind (song);
    for (auto& stem : stems)
        stopAndRewind (stem);
    for (auto& sample : samples)
        stopAndRewind (sample);
    for (int t = 0; t < numTags; ++t)
    {
        stopAndRewind (tags[(size_t) t]);
        tagRemaining[(size_t) t].store (0);
        tagStartDelay[(size_t) t].store (-1);
    }
}

double StandaloneDeck::clampToSong (double time) const
{
    if (! (time > 0.0)) // negative or not a number
        return 0.0;
    return std::min (time, getLength());
}

void StandaloneDeck::triggerAtNow (double time)
{
    if (song.readerSource == nullptr)
        return;

    resetRequest.store (true);
    pendingSeek.store (-1.0);
    pendingTrigger.store (clampToSong (time));
}

void StandaloneDeck::seekToNow (double time)
{
    if (song.readerSource == nullptr)
        return;

    resetRequest.store (true);
    pendingSeek.store (clampToSong (time));
}

double StandaloneDeck::getPosition() const
{
    if (scratching.load())
        return scratchTime.load();
    return song.transport.getCurrentPosition();
}

double StandaloneDeck::getLength() const
{
    return song.transport.getLengthInSeconds();
}

//==============================================================================
void StandaloneDeck::clearPlayer (Player& player)
{
    if (&player == &song)
        songSlots.store (0);
    if (player.resampler != nullptr)
    {
        player.resampler->setResamplingRatio (1.0);
        player.resampler->flushBuffers();
    }

    player.transport.stop();
    player.transport.setSource (nullptr);
    retireAudio (player);
    if (&player == &song)
    {
        ++songGeneration;
        songAnalysed.store (true); // nothing left to analyse
    }

    player.sourceSampleRate = 44100.0;
    player.beatOffset.store (0.0);
    player.name = {};
    player.path.exchange ({});
}

void StandaloneDeck::clearSet()
{
    // Nothing still on its way may land in the emptied deck.
    abandonPendingLoads();
    commands.runInOrder ([this] {
        pendingTrigger.store (-1.0);
        pendingSeek.store (-1.0);
        recording.store (false);
        recordDoneSlot.store (-1);
        recordSlot.store (-1);
        recordWritePos.store (0);
        for (int t = 0; t < numTags; ++t)
        {
            tagRemaining[(size_t) t].store (0);
            tagStartDelay[(size_t) t].store (-1);
        }

        const juce::ScopedLock sl (lock);
        forEachPlayer ([this] (Player& player) { clearPlayer (player); });

        // The stem players were just emptied: no stems to show or play.
        stemCount.store (0);
        for (int s = 0; s < numStems; ++s)
        {
            stemMuted[(size_t) s].store (false);
            stemSolo[(size_t) s].store (false);
        }

        for (int b = 0; b < numBanks; ++b)
            for (int s = 0; s < numSampleSlots; ++s)
            {
                bankFiles[(size_t) b][(size_t) s] = juce::File();
                bankBpm[(size_t) b][(size_t) s] = 120.0;
                bankModes[(size_t) b][(size_t) s].store (0);
            }
        updateSongSlots();
        for (auto& mode : slotModes)
            mode.store (0);

        for (int t = 0; t < numTags; ++t)
        {
            tagTrimStart[(size_t) t].store (0.0);
            tagTrimEnd[(size_t) t].store (-1.0);
            tagOverviews[(size_t) t].fill (0.0f);
        }

        activeBank.store (0);
        artwork = juce::Image();
        songOverview.fill (0.0f);
        for (auto& overview : stemOverviews)
            overview.fill (0.0f);
        activityLevel.store (0.0f);
        scratching.store (false);
        pitchPercent.store (0.0f);
    });
}

//==============================================================================
void StandaloneDeck::prepareResampler (Player& player)
{
    // Preparing the resampler prepares the transport behind it too. The
    // expected block leaves room for the highest pitch ratio.
    const int expectedBlock = (int) std::ceil (preparedBlock * maxPitchRatio) + 8;
    player.resampler->setResamplingRatio (1.0);
    player.resampler->prepareToPlay (expectedBlock, preparedRate);
    player.resampler->flushBuffers();
}

void StandaloneDeck::prepare (double sampleRate, int samplesPerBlock, int numChannels)
{
    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    preparedRate = sampleRate;
    preparedBlock = std::max (samplesPerBlock, 1);
    preparedChannels = std::max (numChannels, 1);

    renderBuffer.setSize (preparedChannels, preparedBlock, false, false, true);

    for (auto& window : scratchBuffers)
        if (window.getNumChannels() != 2 || window.getNumSamples() != scratchWindowSamples)
            window.setSize (2, scratchWindowSamples);

    recordBuffer.setSize (preparedChannels, juce::roundToInt (6.0 * sampleRate));

    // A resampler's channel count is fixed when it is made; no audio runs
    // while the device is prepared, so this is the one moment to remake them.
    if (resamplerChannels != preparedChannels)
    {
        forEachPlayer ([this] (Player& player) {
            player.resampler = std::make_unique<DeckResampler> (&player.transport, preparedChannels, maxPitchRatio);
        });
        resamplerChannels = preparedChannels;
    }

    forEachPlayer ([&] (Player& player) { player.transport.prepareToPlay (samplesPerBlock, sampleRate); });

    prepareResampler (song);
    for (auto& stem : stems)
        prepareResampler (stem);

    devicePrepared = true;
}

void StandaloneDeck::release()
{
    devicePrepared = false;

    if (song.resampler != nullptr)
        song.resampler->releaseResources();
    for (auto& stem : stems)
        if (stem.resampler != nullptr)
            stem.resampler->releaseResources();

    forEachPlayer ([] (Player& player) { player.transport.releaseResources(); });
}

//==============================================================================
juce::String StandaloneDeck::getQuantizeName() const
{
    return quantizeSetting (quantizeIndex.load()).name;
}

double StandaloneDeck::getQuantizeBeats() const
{
    return quantizeSetting (quantizeIndex.load()).beats;
}
} // namespace brimza
