#include "deck/DeckTransport.h"

#include <thread>

namespace brimza
{
DeckTransport::~DeckTransport()
{
    setSource (nullptr);
}

void DeckTransport::prepareFeed (Feed& f)
{
    const double rate = deviceRate.load();
    if (f.rateCorrection != nullptr && rate > 0.0)
    {
        f.rateCorrection->setResamplingRatio (f.sourceRate / rate);
        f.rateCorrection->setMaximumRatio (f.sourceRate / rate);
    }
    f.output().prepareToPlay (blockSize, rate);
}

void DeckTransport::setSource (juce::PositionableAudioSource* newSource, int readAheadSize, juce::TimeSliceThread*,
                               double sourceSampleRate, int maxNumChannels)
{
    jassert (readAheadSize == 0);
    juce::ignoreUnused (readAheadSize);

    std::unique_ptr<Feed> next;
    if (newSource != nullptr)
    {
        next = std::make_unique<Feed>();
        next->source = newSource;
        next->readAhead = dynamic_cast<ReadAheadSource*> (newSource);
        next->sourceRate = sourceSampleRate;
        newSource->setNextReadPosition (0);
        if (sourceSampleRate > 0.0)
            next->rateCorrection = std::make_unique<DeckResampler> (newSource, maxNumChannels);
        if (prepared)
            prepareFeed (*next);
    }

    state.store (stopped);
    feed.store (next.get());

    // A call that took the old feed before the swap is still using it.
    while (users.load() > 0)
        std::this_thread::yield();

    auto old = std::move (ownedFeed);
    ownedFeed = std::move (next);
    if (old != nullptr)
        old->output().releaseResources();
}

//==============================================================================
void DeckTransport::start()
{
    if (feed.load() == nullptr)
        return;
    state.store (playing);
}

void DeckTransport::stop()
{
    int expected = playing;
    if (! state.compare_exchange_strong (expected, stopping))
        return;

    // The audio thread fades the next block out and then marks the stop done.
    for (int n = 500; --n >= 0 && state.load() == stopping;)
        juce::Thread::sleep (2);
}

void DeckTransport::stopFromAudioThread() noexcept
{
    state.store (stopped);
}

void DeckTransport::settleStop() noexcept
{
    int expected = stopping;
    state.compare_exchange_strong (expected, stopped);
}

//==============================================================================
double DeckTransport::sourceToDevice (const Feed& f) const noexcept
{
    const double rate = deviceRate.load();
    return (rate > 0.0 && f.sourceRate > 0.0) ? rate / f.sourceRate : 1.0;
}

void DeckTransport::setPosition (double seconds)
{
    const double rate = deviceRate.load();
    if (rate > 0.0)
        setNextReadPosition ((juce::int64) (seconds * rate));
}

double DeckTransport::getCurrentPosition() const
{
    const double rate = deviceRate.load();
    return rate > 0.0 ? (double) getNextReadPosition() / rate : 0.0;
}

double DeckTransport::getLengthInSeconds() const
{
    const double rate = deviceRate.load();
    return rate > 0.0 ? (double) getTotalLength() / rate : 0.0;
}

bool DeckTransport::hasStreamFinished() const
{
    const FeedUse use (*this);
    const auto* f = use.get();
    return f != nullptr && f->source->getNextReadPosition() > f->source->getTotalLength() + 1
           && ! f->source->isLooping();
}

void DeckTransport::setNextReadPosition (juce::int64 newPosition)
{
    const FeedUse use (*this);
    if (auto* f = use.get())
    {
        f->source->setNextReadPosition ((juce::int64) ((double) newPosition / sourceToDevice (*f)));
        if (f->rateCorrection != nullptr)
            f->rateCorrection->flushBuffers();
    }
}

juce::int64 DeckTransport::getNextReadPosition() const
{
    const FeedUse use (*this);
    const auto* f = use.get();
    return f != nullptr ? (juce::int64) ((double) f->source->getNextReadPosition() * sourceToDevice (*f)) : 0;
}

juce::int64 DeckTransport::getTotalLength() const
{
    const FeedUse use (*this);
    const auto* f = use.get();
    return f != nullptr ? (juce::int64) ((double) f->source->getTotalLength() * sourceToDevice (*f)) : 0;
}

bool DeckTransport::isLooping() const
{
    const FeedUse use (*this);
    const auto* f = use.get();
    return f != nullptr && f->source->isLooping();
}

//==============================================================================
void DeckTransport::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    deviceRate.store (sampleRate);
    blockSize = std::max (1, samplesPerBlockExpected);
    if (ownedFeed != nullptr)
        prepareFeed (*ownedFeed);
    prepared = true;
}

void DeckTransport::releaseResources()
{
    if (ownedFeed != nullptr)
        ownedFeed->output().releaseResources();
    prepared = false;
}

void DeckTransport::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const FeedUse use (*this);
    auto* f = use.get();
    const int now = state.load();

    if (f == nullptr || now == stopped)
    {
        lastPulled = nullptr;
        info.clearActiveBufferRegion();
        return;
    }

    // Playing on from where a paused source stood would be heard as a blip
    // of that place before a jump lands: a start takes its seek at once.
    if (f->readAhead != nullptr && f != lastPulled)
        f->readAhead->takeNextSeekAtOnce();
    lastPulled = f;

    f->output().getNextAudioBlock (info);

    if (now == stopping)
    {
        // Just stopped: fade the block out.
        const int fade = std::min (fadeOutSamples, info.numSamples);
        for (int ch = info.buffer->getNumChannels(); --ch >= 0;)
            info.buffer->applyGainRamp (ch, info.startSample, fade, 1.0f, 0.0f);
        if (info.numSamples > fade)
            info.buffer->clear (info.startSample + fade, info.numSamples - fade);
        settleStop();
    }
    else if (f->source->getNextReadPosition() > f->source->getTotalLength() + 1 && ! f->source->isLooping())
    {
        // The file has played to its end.
        int expected = playing;
        state.compare_exchange_strong (expected, stopped);
    }
}
} // namespace brimza
