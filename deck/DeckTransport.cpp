#include "deck/DeckTransport.h"

#include <thread>

namespace brimza
{
struct DeckTransport::Feed
{
    juce::PositionableAudioSource* source = nullptr;
    ReadAheadSource* readAhead = nullptr; // the source, when it is one
    double sourceRate = 0.0;
    std::unique_ptr<DeckResampler> rateCorrection; // null when the rate is not corrected
    double preparedRate = -1.0;                    // device rate it was prepared for; -1 not prepared
    int preparedBlock = 0;
    juce::AudioSource& output()
    {
        if (rateCorrection != nullptr)
            return *rateCorrection;
        return *source;
    }
};

void DeckTransport::FeedDeleter::operator() (Feed* f) const { delete f; }

DeckTransport::~DeckTransport()
{
    setSource (nullptr);
}

void DeckTransport::prepareFeed (Feed& f) const
{
    const double rate = deviceRate.load();
    const int block = blockSize.load();
    if (f.rateCorrection != nullptr && rate > 0.0)
    {
        f.rateCorrection->setResamplingRatio (f.sourceRate / rate);
        f.rateCorrection->setMaximumRatio (f.sourceRate / rate);
    }
    f.output().prepareToPlay (block, rate);
    f.preparedRate = rate;
    f.preparedBlock = block;
}

DeckTransport::PreparedFeed DeckTransport::prepareSource (juce::PositionableAudioSource* newSource,
                                                          double sourceSampleRate, int maxNumChannels) const
{
    if (newSource == nullptr)
        return {};

    PreparedFeed next (new Feed());
    next->source = newSource;
    next->readAhead = dynamic_cast<ReadAheadSource*> (newSource);
    next->sourceRate = sourceSampleRate;
    newSource->setNextReadPosition (0);
    if (sourceSampleRate > 0.0)
        next->rateCorrection = std::make_unique<DeckResampler> (newSource, maxNumChannels);
    if (prepared.load())
        prepareFeed (*next);
    return next;
}

void DeckTransport::setSource (juce::PositionableAudioSource* newSource, int readAheadSize, juce::TimeSliceThread*,
                               double sourceSampleRate, int maxNumChannels)
{
    jassert (readAheadSize == 0);
    juce::ignoreUnused (readAheadSize);
    setPreparedSource (prepareSource (newSource, sourceSampleRate, maxNumChannels));
}

void DeckTransport::setPreparedSource (PreparedFeed next)
{
    // Prepared for another device set-up than the current one (or not at
    // all while this transport is): prepare it again before it plays.
    if (next != nullptr && prepared.load()
        && (next->preparedRate != deviceRate.load() || next->preparedBlock != blockSize.load()))
        prepareFeed (*next);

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
    waitUntilStopped();
}

void DeckTransport::requestStop() noexcept
{
    int expected = playing;
    state.compare_exchange_strong (expected, stopping);
}

void DeckTransport::waitUntilStopped() const
{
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
    blockSize.store (std::max (1, samplesPerBlockExpected));
    if (ownedFeed != nullptr)
        prepareFeed (*ownedFeed);
    prepared.store (true);
}

void DeckTransport::releaseResources()
{
    if (ownedFeed != nullptr)
    {
        ownedFeed->output().releaseResources();
        ownedFeed->preparedRate = -1.0;
    }
    prepared.store (false);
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
