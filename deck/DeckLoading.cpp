// How audio files enter the deck: one player's decode chain, the song with
// its overview, lead-in and cover art, the tags, the bank samples and the
// reload of the sample players when the bank changes.
#include "deck/CoverArt.h"
#include "deck/DeckSongLoad.h"
#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"

#include <algorithm>
#include <cmath>

namespace brimza
{
void StandaloneDeck::computeOverview (juce::AudioFormatReader* reader, Overview& overview,
                                      const std::function<bool (float)>& progress)
{
    overview.fill (0.0f);
    if (reader == nullptr)
        return;

    const juce::int64 length = std::max<juce::int64> (1, reader->lengthInSamples);
    const int channels = (int) std::min<unsigned int> (2, reader->numChannels);
    if (channels < 1)
        return;

    const auto sliceStart = [length] (juce::int64 i) { return length * i / overviewSize; };

    if (length < 4 * (juce::int64) overviewSize)
    {
        // Short files: slices may be a single sample and overlap their
        // neighbour, so read the whole file and apply the slice rule directly.
        juce::AudioBuffer<float> audio (channels, (int) length);
        audio.clear();
        reader->read (audio.getArrayOfWritePointers(), channels, 0, (int) length);

        for (juce::int64 i = 0; i < overviewSize; ++i)
        {
            const auto start = sliceStart (i);
            const auto count = std::max<juce::int64> (1, sliceStart (i + 1) - start);
            float peak = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                const float* x = audio.getReadPointer (c);
                for (auto s = start; s < start + count && s < length; ++s)
                    peak = std::max (peak, std::abs (x[s]));
            }
            overview[(size_t) i] = peak;
        }
        return;
    }

    // Longer files: every slice holds at least one sample and the slices
    // partition the file, so one pass in order gives the same values.
    constexpr int chunk = 65536;
    juce::AudioBuffer<float> audio (channels, chunk);
    juce::int64 slice = 0;
    juce::int64 sliceEnd = sliceStart (1);
    float peak = 0.0f;

    for (juce::int64 pos = 0; pos < length; pos += chunk)
    {
        if (progress && ! progress ((float) ((double) pos / (double) length)))
            return;
        const int n = (int) std::min<juce::int64> (chunk, length - pos);
        audio.clear();
        if (! reader->read (audio.getArrayOfWritePointers(), channels, pos, n))
            return; // the rest stays silent

        for (int i = 0; i < n; ++i)
        {
            const auto s = pos + i;
            while (s >= sliceEnd && slice < overviewSize - 1)
            {
                overview[(size_t) slice] = peak;
                peak = 0.0f;
                ++slice;
                sliceEnd = sliceStart (slice + 1);
            }
            for (int c = 0; c < channels; ++c)
                peak = std::max (peak, std::abs (audio.getSample (c, i)));
        }
    }
    overview[(size_t) slice] = peak;
}

double StandaloneDeck::leadInFromOverview (const Overview& overview, juce::int64 lengthInSamples, double sampleRate)
{
    if (! (sampleRate > 0.0))
        return 0.0;

    const float peak = *std::max_element (overview.begin(), overview.end());
    const float threshold = std::max (0.01f * peak, 0.002f);
    const auto first = std::find_if (overview.begin(), overview.end(), [threshold] (float v) { return v >= threshold; });
    if (first == overview.end())
        return 0.0;

    const auto index = (double) std::distance (overview.begin(), first);
    return index / overviewSize * ((double) std::max<juce::int64> (1, lengthInSamples) / sampleRate);
}

//==============================================================================
bool StandaloneDeck::loadPlayer (Player& player, const juce::File& file, bool analyse, const std::function<void()>& beforeStop)
{
    juce::String whyNot;
    auto reader = filetags::createReader (formatManager, file, whyNot);
    if (reader == nullptr)
    {
        const juce::ScopedLock sl (lock);
        loadProblem = whyNot;
        return false;
    }

    if (! readAheadThread.isThreadRunning())
        readAheadThread.startThread (juce::Thread::Priority::normal);

    double bpm = player.bpm.load();
    double offset = player.beatOffset.load();
    if (analyse)
        bpm = detectBpm (*reader, &offset);

    if (beforeStop)
        beforeStop();
    player.transport.stop();
    player.transport.setSource (nullptr);
    player.readAhead.reset(); // off the thread before its reader goes

    if (isSong (player))
    {
        resetRequest.store (true);
        // Analysed here (or keeping its tempo): a background analysis of
        // the song this one replaces no longer applies.
        ++songGeneration;
        songAnalysed.store (true);
    }

    player.sourceSampleRate = reader->sampleRate;
    player.readerSource.reset (new juce::AudioFormatReaderSource (reader.release(), true));
    player.readAhead = std::make_unique<ReadAheadSource> (player.readerSource.get(), readAheadThread, readAheadSamples,
                                                          preparedChannels, &readAheadCounts);
    if (isSongOrStem (player))
        player.readAhead->setPrerollTimes (&cueStarts, player.sourceSampleRate,
                                           juce::jlimit (8192, 65536, juce::roundToInt (cueStartSeconds * player.sourceSampleRate)));

    if (isSong (player))
        pitchPercent.store (0.0f);

    if (player.resampler != nullptr)
    {
        player.resampler->setResamplingRatio (1.0);
        player.resampler->flushBuffers();
    }

    player.transport.setSource (player.readAhead.get(), 0, nullptr, player.sourceSampleRate, preparedChannels);

    if (player.resampler == nullptr)
        player.resampler = std::make_unique<DeckResampler> (&player.transport, preparedChannels, maxPitchRatio);

    // While a device is prepared the audio thread may be pulling from this
    // resampler, and re-preparing it would reallocate its buffer under the
    // audio thread; the transport has prepared the new source by itself.
    if (! devicePrepared)
        prepareResampler (player);

    player.bpm.store (bpm);
    player.beatOffset.store (juce::jlimit (0.0, 240.0 / std::max (bpm, 1.0), offset));
    return true;
}

void StandaloneDeck::clearStems()
{
    // The stems belong to the previous song.
    for (auto& stem : stems)
        clearPlayer (stem);
    for (int s = 0; s < numStems; ++s)
    {
        stemMuted[(size_t) s].store (false);
        stemSolo[(size_t) s].store (false);
    }
    stemCount.store (0);
    const juce::ScopedLock sl (lock);
    for (auto& overview : stemOverviews)
        overview.fill (0.0f);
}

bool StandaloneDeck::loadSong (const juce::File& file, const std::function<void()>& windDown)
{
    return commands.runInOrder ([&] {
        // A file that cannot be opened changes nothing: the playing song and
        // its stems stay, and the reason is kept for the status line.
        juce::String whyNot;
        auto reader = filetags::createReader (formatManager, file, whyNot);
        if (reader == nullptr)
        {
            const juce::ScopedLock sl (lock);
            loadProblem = whyNot;
            return false;
        }

        pendingTrigger.store (-1.0);
        pendingSeek.store (-1.0);
        songSlots.store (0);

        clearStems();

        auto overview = std::make_unique<Overview>();
        computeOverview (reader.get(), *overview);
        const double leadIn = leadInFromOverview (*overview, reader->lengthInSamples, reader->sampleRate);
        reader.reset();

        if (! loadPlayer (song, file, true, windDown))
            return false;

        const juce::ScopedLock sl (lock);
        loadedIdentity = {};
        song.name = file.getFileNameWithoutExtension();
        song.path.exchange (file.getFullPathName());
        updateSongSlots();
        songOverview = *overview;
        leadInSeconds = leadIn;
        artwork = findCoverArt (file);
        return true;
    });
}

bool StandaloneDeck::loadTag (int index, const juce::File& file)
{
    if (index < 0 || index >= numTags)
        return false;
    // Loaded now, it takes the place of one still on its way.
    cancelTagLoad (index);

    return commands.runInOrder ([&] {
        auto overview = std::make_unique<Overview>();
        {
            auto reader = filetags::createReader (formatManager, file);
            computeOverview (reader.get(), *overview);
        }

        auto& tag = tags[(size_t) index];
        if (! loadPlayer (tag, file, true))
            return false;

        const juce::ScopedLock sl (lock);
        tag.name = file.getFileNameWithoutExtension();
        tag.path.exchange (file.getFullPathName());
        tagOverviews[(size_t) index] = *overview;
        tagTrimStart[(size_t) index].store (0.0);
        tagTrimEnd[(size_t) index].store (-1.0);
        return true;
    });
}

void StandaloneDeck::loadSample (int slot, const juce::File& file)
{
    if (slot < 0 || slot >= numSampleSlots)
        return;

    commands.runInOrder ([&] {
        songSlots.store (0);
        auto& player = samples[(size_t) slot];
        if (! loadPlayer (player, file, true))
        {
            const juce::ScopedLock sl (lock);
            updateSongSlots();
            return;
        }

        const juce::ScopedLock sl (lock);
        const auto bank = (size_t) juce::jlimit (0, numBanks - 1, activeBank.load());
        bankFiles[bank][(size_t) slot] = file;
        updateSongSlots();
        bankBpm[bank][(size_t) slot] = player.bpm.load();
        player.name = file.getFileNameWithoutExtension();
        player.path.exchange (file.getFullPathName());
    });
}

void StandaloneDeck::updateSongSlots()
{
    const auto songPath = song.readerSource != nullptr ? song.path.load() : juce::String();
    juce::uint32 slots = 0;
    if (songPath.isNotEmpty())
        for (int b = 0; b < numBanks; ++b)
            for (int s = 0; s < numSampleSlots; ++s)
                if (songPath.equalsIgnoreCase (bankFiles[(size_t) b][(size_t) s].getFullPathName()))
                    slots |= 1u << (b * numSampleSlots + s);
    songSlots.store (slots);
}

void StandaloneDeck::setSampleBankNow (int bank)
{
    // Any thread but the audio thread: the modes change at once, the files
    // are opened in the background by the message thread's leave.
    activeBank.store (juce::jlimit (0, numBanks - 1, bank));
    const auto b = (size_t) activeBank.load();
    for (size_t slot = 0; slot < (size_t) numSampleSlots; ++slot)
        slotModes[slot].store (bankModes[b][slot].load());
    bankReloadWanted.store (true);
    songLoadInstaller->triggerAsyncUpdate();
}

void StandaloneDeck::setSampleBankAndWait (int bank)
{
    bankReloadWanted.store (false);
    for (auto& job : bankLoads)
        abandonSampleLoad (job);
    retireFinishedLoads();
    commands.runInOrder ([&] { reloadSampleBankNow (bank); });
}

void StandaloneDeck::reloadSampleBankNow (int bank)
{
    activeBank.store (juce::jlimit (0, numBanks - 1, bank));
    const auto b = (size_t) activeBank.load();

    for (size_t slot = 0; slot < (size_t) numSampleSlots; ++slot)
    {
        auto& player = samples[slot];
        player.transport.stop();

        juce::File file;
        {
            const juce::ScopedLock sl (lock);
            file = bankFiles[b][slot];
        }

        if (file != juce::File() && file.existsAsFile())
        {
            const double tempo = bankBpm[b][slot];
            player.bpm.store (tempo > 0.0 ? tempo : 120.0);
            loadPlayer (player, file, false); // a failed load keeps the old audio under the new name

            const juce::ScopedLock sl (lock);
            player.name = file.getFileNameWithoutExtension();
            player.path.exchange (file.getFullPathName());
        }
        else
        {
            const juce::ScopedLock sl (lock);
            clearPlayer (player);
        }

        slotModes[slot].store (bankModes[b][slot].load());
    }
}
} // namespace brimza
