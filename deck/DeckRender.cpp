// The deck's audio block: live-input recording, resampler reset and pitch,
// pending jumps, song or stems, bank samples, tags and the timing published
// to the effect engine. The scratch and its crossfade are in DeckScratch.cpp.
#include "deck/DeckRender.h"

#include <algorithm>
#include <cmath>

namespace brimza
{
namespace
{
constexpr double minPitchRatio = 0.84, maxPitchRatio = 1.16;
constexpr double unpitchedTolerance = 0.00001;

bool isLoaded (const StandaloneDeck::Player& player) { return player.readerSource != nullptr; }

void recordLiveInput (StandaloneDeck& deck, const juce::AudioBuffer<float>& buffer, int n)
{
    if (! deck.recording.load())
        return;

    auto& record = deck.recordBuffer;
    const int length = record.getNumSamples();
    const int writePos = juce::jlimit (0, length, deck.recordWritePos.load());
    const int count = std::min (n, length - writePos);
    const int channels = std::min (buffer.getNumChannels(), record.getNumChannels());

    if (count > 0)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            if (buffer.hasBeenCleared())
                record.clear (ch, writePos, count);
            else
                record.copyFrom (ch, writePos, buffer, ch, 0, count);
        }
    }

    deck.recordWritePos.store (writePos + std::max (count, 0));
    if (writePos + std::max (count, 0) >= length)
    {
        deck.recording.store (false);
        deck.recordDoneSlot.store (deck.recordSlot.load());
    }
}

void forEachPitchedPlayer (StandaloneDeck& deck, double ratio, bool flush)
{
    const auto apply = [ratio, flush] (StandaloneDeck::Player& player) {
        if (player.resampler == nullptr)
            return;
        player.resampler->setResamplingRatio (ratio);
        if (flush)
            player.resampler->flushBuffers();
    };
    apply (deck.song);
    for (auto& stem : deck.stems)
        apply (stem);
}

double pitchRatio (const StandaloneDeck& deck)
{
    const float percent = deck.pitchPercent.load();
    if (! std::isfinite (percent))
        return 1.0;
    return juce::jlimit (minPitchRatio, maxPitchRatio, 1.0 + (double) percent / 100.0);
}

void takePendingJump (StandaloneDeck& deck)
{
    // Both requests are consumed even when nothing can be done with them; a
    // trigger wins over a seek queued for the same block.
    const double trigger = deck.pendingTrigger.exchange (-1.0);
    const double seek = deck.pendingSeek.exchange (-1.0);
    const bool isTrigger = trigger >= 0.0;
    double target = isTrigger ? trigger : seek;

    if (! (target >= 0.0) || ! isLoaded (deck.song))
        return;

    target = std::min (target, deck.song.transport.getLengthInSeconds());

    // setPosition does nothing while a transport has no output rate.
    deck.song.transport.setPosition (target);
    deck.stems[0].transport.setPosition (target);

    if (isTrigger)
    {
        deck.stems[0].transport.start();
        for (size_t s = 1; s < deck.stems.size(); ++s)
        {
            deck.stems[s].transport.setPosition (target);
            deck.stems[s].transport.start();
        }
        deck.song.transport.start();
    }
    else
    {
        for (size_t s = 1; s < deck.stems.size(); ++s)
            deck.stems[s].transport.setPosition (target);
    }
}

void renderPlayer (StandaloneDeck::Player& player, juce::AudioBuffer<float>& into, int n, bool pitched)
{
    const juce::AudioSourceChannelInfo info (&into, 0, n);
    if (pitched && player.resampler != nullptr)
        player.resampler->getNextAudioBlock (info);
    else
        player.transport.getNextAudioBlock (info);
}

void addInto (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& source, int n)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.addFrom (ch, 0, source, ch, 0, n);
}

bool stemsPlayInsteadOfSong (const StandaloneDeck& deck, int& count)
{
    count = std::min (deck.stemCount.load(), StandaloneDeck::numStems);
    if (count < 1)
        return false;
    for (int s = 0; s < count; ++s)
        if (! isLoaded (deck.stems[(size_t) s]))
            return false;
    return true;
}

void renderSongOrStems (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n, bool pitched)
{
    auto& work = deck.renderBuffer;
    int count = 0;
    if (! stemsPlayInsteadOfSong (deck, count))
    {
        renderPlayer (deck.song, buffer, n, pitched);
        return;
    }

    // The song keeps running under its stems so that its position stays
    // the deck's position; its audio is not heard.
    work.clear();
    renderPlayer (deck.song, work, n, pitched);

    bool anySolo = false;
    for (int s = 0; s < count; ++s)
        anySolo = anySolo || deck.stemSolo[(size_t) s].load();

    // Silent stems are rendered too, so that they stay in time.
    for (int s = 0; s < count; ++s)
    {
        work.clear();
        renderPlayer (deck.stems[(size_t) s], work, n, pitched);
        const bool audible = anySolo ? deck.stemSolo[(size_t) s].load() : ! deck.stemMuted[(size_t) s].load();
        if (audible)
            addInto (buffer, work, n);
    }
}

void mixBankSamples (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n)
{
    auto& work = deck.renderBuffer;
    for (auto& sample : deck.samples)
    {
        if (! sample.transport.isPlaying())
            continue;
        work.clear();
        sample.transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&work, 0, n));
        if (buffer.getNumChannels() > 0 && ! work.hasBeenCleared())
            addInto (buffer, work, n);
    }
}

void mixTag (StandaloneDeck& deck, int index, juce::AudioBuffer<float>& buffer, int n)
{
    auto& tag = deck.tags[(size_t) index];
    auto& delay = deck.tagStartDelay[(size_t) index];
    auto& remaining = deck.tagRemaining[(size_t) index];
    auto& work = deck.renderBuffer;

    int pending = delay.load();
    if (pending > 0)
    {
        // Counts down to 0 ("due"), never past it: -1 means "nothing
        // pending", and a delay that landed there would drop the tag.
        delay.compare_exchange_strong (pending, std::max (pending - n, 0));
        return;
    }

    if (pending != -1)
    {
        // Due. The message thread may already have started the transport
        // itself; either way the start is no longer pending.
        if (delay.compare_exchange_strong (pending, -1) && ! tag.transport.isPlaying())
            tag.transport.start();
    }

    const int left = remaining.load();
    if (left >= 1 && tag.transport.isPlaying())
    {
        const int m = std::min (left, n);
        work.clear();
        tag.transport.getNextAudioBlock (juce::AudioSourceChannelInfo (&work, 0, m));
        if (buffer.getNumChannels() > 0 && ! work.hasBeenCleared())
            addInto (buffer, work, m);
        remaining.store (left - m);
        if (left - m < 1)
            tag.transport.stopFromAudioThread();
    }
    else if (left <= 0)
    {
        tag.transport.stopFromAudioThread();
    }
}

// A transport stopped from another thread waits until an audio block has
// played its fade-out. Players the block did not render (their stop is
// already heard as silence) would keep that thread waiting: their stop is
// completed here.
void completeStops (StandaloneDeck& deck)
{
    const auto settle = [] (StandaloneDeck::Player& player) { player.transport.settleStop(); };
    settle (deck.song);
    for (auto& p : deck.samples)
        settle (p);
    for (auto& p : deck.tags)
        settle (p);
    for (auto& p : deck.stems)
        settle (p);
}

DeckTiming timingOf (const StandaloneDeck& deck, double blockTempo)
{
    DeckTiming timing;
    timing.positionSeconds = deck.scratching.load() ? deck.scratchTime.load() : deck.song.transport.getCurrentPosition();
    timing.bpm = blockTempo;
    timing.quantizeBeats = deck.getQuantizeBeats();
    timing.gridOriginSeconds = isLoaded (deck.song) ? deck.song.beatOffset.load() : 0.0;
    return timing;
}
} // namespace

int scratchDeclickLength (double sampleRate)
{
    return juce::jlimit (48, 384, (int) std::lround (0.003 * sampleRate));
}

DeckTiming renderDeckBlock (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, double blockTempo)
{
    const int n = buffer.getNumSamples();

    // The input is recorded before anything replaces it, in either mode.
    recordLiveInput (deck, buffer, n);

    if (deck.resetRequest.exchange (false))
        forEachPitchedPlayer (deck, 1.0, true);

    const double ratio = pitchRatio (deck);
    forEachPitchedPlayer (deck, ratio, false);

    takePendingJump (deck);

    // A device change that prepare has not followed yet: the input passes.
    auto& work = deck.renderBuffer;
    if (work.getNumChannels() < buffer.getNumChannels() || work.getNumSamples() < n)
        return timingOf (deck, blockTempo);

    if (deck.inputMode.load() == 0)
    {
        buffer.clear();
        const bool pitched = std::abs (ratio - 1.0) > unpitchedTolerance;
        if (deck.scratching.load())
        {
            deckrender::renderScratch (deck, buffer, n);
        }
        else
        {
            renderSongOrStems (deck, buffer, n, pitched);
            deckrender::applyScratchDeclick (deck, buffer, n);
        }
    }

    mixBankSamples (deck, buffer, n);
    for (int t = 0; t < StandaloneDeck::numTags; ++t)
        mixTag (deck, t, buffer, n);

    completeStops (deck);

    return timingOf (deck, blockTempo);
}
} // namespace brimza
