#include "deck/ReadAheadSource.h"

#include <algorithm>
#include <thread>

namespace brimza
{
ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource* s, juce::TimeSliceThread& t, int bufferSamples,
                                  int channels, Counts* shared)
    : source (s), thread (t),
      samplesToBuffer (juce::jlimit (1024, (1 << lengthBits) - 1, bufferSamples)),
      numChannels (std::max (1, channels)), sharedCounts (shared)
{
    jassert (source != nullptr);
    looping.store (source->isLooping());
}

ReadAheadSource::~ReadAheadSource()
{
    releaseResources();
}

//==============================================================================
void ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const int sizeNeeded = juce::jlimit (samplesToBuffer, (1 << lengthBits) - 1, samplesPerBlockExpected * 2);
    if (prepared && sampleRate == preparedRate && sizeNeeded == ring.getNumSamples())
        return;

    thread.removeTimeSliceClient (this);

    prepared = true;
    preparedRate = sampleRate;
    source->prepareToPlay (samplesPerBlockExpected, sampleRate);

    ring.setSize (numChannels, sizeNeeded);
    ring.clear();
    scratch.setSize (numChannels, maxChunk);
    landing.setSize (numChannels, landingSamples);
    landing.clear();
    range.store (pack (0, 0));
    landingRange.store (pack (0, 0));
    ringChannels = ring.getArrayOfWritePointers();
    ringSize = ring.getNumSamples();
    landingChannels = landing.getArrayOfWritePointers();
    landingSize = landing.getNumSamples();
    heldSeek = noSeek;
    heldFor = 0;

    thread.addTimeSliceClient (this);

    // Like a freshly started file, the first block should find audio waiting.
    const auto target = (juce::int64) std::min ((int) sampleRate / 4, sizeNeeded / 2);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) prefillTimeoutMs;
    while (getBufferedAhead() < target)
    {
        if (juce::Time::getMillisecondCounter() > deadline || ! thread.isThreadRunning())
            break;
        thread.moveToFrontOfQueue (this);
        juce::Thread::sleep (1);
    }
}

void ReadAheadSource::releaseResources()
{
    prepared = false;
    thread.removeTimeSliceClient (this);

    range.store (pack (0, 0));
    landingRange.store (pack (0, 0));
    ringChannels = nullptr;
    ringSize = 0;
    landingChannels = nullptr;
    landingSize = 0;
    ring.setSize (numChannels, 0);
    scratch.setSize (numChannels, 0);
    landing.setSize (numChannels, 0);
    source->releaseResources();
}

//==============================================================================
bool ReadAheadSource::hasAudioAt (juce::int64 position) const
{
    const auto length = source->getTotalLength();
    return position >= 0 && (position < length || (looping.load() && length > 0));
}

bool ReadAheadSource::isBuffered (juce::int64 position, int count) const
{
    const auto buffered = range.load(), landed = landingRange.load();
    const auto start = startOf (buffered), end = endOf (buffered);
    const auto landingStart = startOf (landed), landingEnd = endOf (landed);
    const auto last = position + count;
    if (position >= start && last <= end)
        return true;
    // The landing, or the landing with the ring going on where it ends.
    return position >= landingStart && position <= landingEnd
           && (last <= landingEnd || (landingEnd >= start && landingEnd < end && last <= end));
}

// Copies what `buffered` holds of the block at `pos` from `channels` (a ring
// of `size` slots; size 0: one straight run starting at the range's start)
// into the block; `covered` becomes true when that is the whole block.
void ReadAheadSource::copyRange (std::uint64_t buffered, const float* const* channels, int size, juce::int64 pos,
                                 const juce::AudioSourceChannelInfo& info, bool& covered) const
{
    const auto start = startOf (buffered), end = endOf (buffered);
    const int from = (int) (juce::jlimit (start, end, pos) - pos);
    const int to = (int) (juce::jlimit (start, end, pos + info.numSamples) - pos);
    covered = from == 0 && to == info.numSamples;
    if (from >= to)
        return;

    const int first = size > 0 ? (int) ((pos + from) % size) : (int) (pos + from - start);
    const int count = to - from;
    const int beforeWrap = size > 0 ? std::min (count, size - first) : count;
    for (int ch = std::min (numChannels, info.buffer->getNumChannels()); --ch >= 0;)
    {
        info.buffer->copyFrom (ch, info.startSample + from, channels[ch] + first, beforeWrap);
        if (beforeWrap < count)
            info.buffer->copyFrom (ch, info.startSample + from + beforeWrap, channels[ch], count - beforeWrap);
    }
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;

    // A seek is taken once its target is buffered. Until then the block
    // plays on from where it was (if that is buffered), and the seek lands
    // later by as much as it played on.
    bool seeked = false;
    auto seek = pendingSeek.load();
    if (seek != noSeek)
    {
        if (seek != heldSeek)
        {
            heldSeek = seek;
            heldFor = 0;
        }
        const auto target = seek + heldFor;
        const bool ready = seekAtOnce || isBuffered (target, n) || ! isBuffered (playPosition.load(), n)
                           || heldFor >= maxSeekWaitSamples;
        if (ready && pendingSeek.compare_exchange_strong (seek, noSeek))
        {
            playPosition.store (target);
            seeked = true;
            heldSeek = noSeek;
        }
        else
        {
            heldFor += n;
        }
    }
    seekAtOnce = false;
    const auto pos = playPosition.load();

    // Both copies hold the file's own samples, so where the ring and the
    // landing overlap either will do.
    bool inRing = false, inLanding = false;
    auto ringRange = pack (0, 0), landed = pack (0, 0);
    if (ringSize > 0)
    {
        // Announced before the ranges are read: from here on the background
        // waits before it overwrites anything of a range this copy sees.
        reading.store (true);
        ringRange = range.load();
        copyRange (ringRange, ringChannels, ringSize, pos, info, inRing);
        if (! inRing)
        {
            landed = landingRange.load();
            copyRange (landed, landingChannels, 0, pos, info, inLanding);
        }
        reading.store (false);
    }

    // Silence where the file has audio is a gap the listener hears.
    bool missing = false;
    if (! inRing && ! inLanding)
    {
        // Only the samples that neither copy held are cleared.
        const auto holds = [&] (std::uint64_t r, juce::int64 p) { return p >= startOf (r) && p < endOf (r); };
        for (int i = 0; i < n;)
        {
            int j = i;
            while (j < n && ! holds (ringRange, pos + j) && ! holds (landed, pos + j))
                ++j;
            if (j > i)
            {
                info.buffer->clear (info.startSample + i, j - i);
                missing = missing || hasAudioAt (pos + i);
                i = j;
            }
            while (i < n && (holds (ringRange, pos + i) || holds (landed, pos + i)))
                ++i;
        }
    }
    // Until a block after a seek is whole, what is missing is the seek's
    // latency; after that it is the read-ahead falling behind.
    if (seeked)
        awaitingSeek = true;
    if (prepared && missing)
    {
        (awaitingSeek ? counts.seekGaps : counts.dropouts).fetch_add (1);
        if (sharedCounts != nullptr)
            (awaitingSeek ? sharedCounts->seekGaps : sharedCounts->dropouts).fetch_add (1);
    }
    else if (! missing)
    {
        awaitingSeek = false;
    }

    playPosition.store (pos + n);
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    pendingSeek.store (std::max<juce::int64> (0, newPosition));
}

juce::int64 ReadAheadSource::wantedPosition() const
{
    const auto seek = pendingSeek.load();
    return seek != noSeek ? seek : playPosition.load();
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    const auto pos = wantedPosition();
    const auto length = source->getTotalLength();
    return (looping.load() && pos > 0 && length > 0) ? pos % length : pos;
}

juce::int64 ReadAheadSource::getTotalLength() const
{
    return source->getTotalLength();
}

bool ReadAheadSource::isLooping() const
{
    return looping.load();
}

void ReadAheadSource::setLooping (bool shouldLoop)
{
    source->setLooping (shouldLoop);
    looping.store (shouldLoop);
}

int ReadAheadSource::getBufferedAhead() const
{
    const auto buffered = range.load(), landed = landingRange.load();
    const auto pos = wantedPosition();
    const auto start = startOf (buffered), end = endOf (buffered);
    auto ahead = pos >= start && pos < end ? end - pos : 0;
    if (pos >= startOf (landed) && pos < endOf (landed))
    {
        // The ring may go on where the landing ends.
        const auto landingEnd = endOf (landed);
        ahead = std::max (ahead, (landingEnd >= start && landingEnd < end ? end : landingEnd) - pos);
    }
    return (int) ahead;
}

//==============================================================================
int ReadAheadSource::useTimeSlice()
{
    return readNextChunk() ? 1 : idlePollMs;
}

void ReadAheadSource::publish (juce::int64 start, juce::int64 end)
{
    range.store (pack (start, std::max<juce::int64> (0, end - start)));
}

void ReadAheadSource::waitForReaderToLeave() const
{
    // A copy is a few microseconds of memcpy; the background may wait for it.
    while (reading.load())
        std::this_thread::yield();
}

bool ReadAheadSource::fillLanding()
{
    const auto seek = pendingSeek.load();
    if (seek == noSeek || landingSize == 0)
        return false;

    // A target the ring already holds is taken at once.
    const auto buffered = range.load();
    if (seek >= startOf (buffered) && seek + 2 * maxChunk <= endOf (buffered))
        return false;

    const auto current = landingRange.load(); // only this thread changes it
    auto end = endOf (current);
    if (startOf (current) != seek)
    {
        // The audio thread may still be playing from the landing, just after
        // the last seek landed, before the ring has caught up: the ring goes
        // first, or the block it plays on with would lose its audio.
        const auto play = playPosition.load();
        const bool ringHoldsPlay = play >= startOf (buffered) && play + maxChunk <= endOf (buffered);
        if (play >= startOf (current) && play < endOf (current) && ! ringHoldsPlay)
            return false;

        // A new target: let a copy that may still read the old one finish.
        landingRange.store (pack (seek, 0));
        waitForReaderToLeave();
        end = seek;
    }

    const auto filled = (int) (end - seek);
    if (filled >= landingSize)
        return false;

    const int count = std::min (maxChunk, landingSize - filled);
    decodeScratch (end, count);
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::copy (landingChannels[ch] + filled, scratch.getReadPointer (ch), count);
    landingRange.store (pack (seek, filled + count));
    return true;
}

bool ReadAheadSource::readNextChunk()
{
    const int size = ringSize;
    if (size == 0)
        return false;

    const auto current = range.load(); // only this thread changes it
    auto start = startOf (current), end = endOf (current);

    if (wasLooping != looping.load())
    {
        wasLooping = looping.load();
        start = end = 0;
        publish (0, 0);
        landingRange.store (pack (0, 0));
        waitForReaderToLeave();
    }

    // A pending seek's target first; the ring meanwhile stays on the play
    // position, which the audio thread plays on from until the seek lands.
    if (fillLanding())
        return true;

    const auto wanted = std::max<juce::int64> (0, playPosition.load());
    const auto furthest = wanted + size - 4;
    juce::int64 newStart = 0, sectionStart = 0, sectionEnd = 0;

    if (wanted < start || wanted >= end)
    {
        // The play position left the buffered range: start again there.
        newStart = sectionStart = wanted;
        sectionEnd = std::min (furthest, wanted + maxChunk);
    }
    else if (wanted - start > 512 || furthest - end > 512)
    {
        newStart = wanted;
        sectionStart = end;
        sectionEnd = std::min (furthest, end + maxChunk);
    }
    else
    {
        return false;
    }

    if (sectionStart >= sectionEnd)
        return false;

    // The slots about to be written hold positions sectionStart - size on.
    // First publish a range that no longer covers those (nor anything before
    // the new start), then let a copy that began under the old range finish.
    const auto keptStart = std::max (newStart, sectionEnd - size);
    const auto keptEnd = sectionStart == end ? end : sectionStart;
    publish (keptStart, std::max (keptStart, keptEnd));
    waitForReaderToLeave();

    decodeInto (sectionStart, (int) (sectionEnd - sectionStart));
    publish (keptStart, sectionEnd);
    return true;
}

void ReadAheadSource::decodeScratch (juce::int64 start, int length)
{
    jassert (length <= scratch.getNumSamples());

    if (source->getNextReadPosition() != start)
        source->setNextReadPosition (start);

    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, length));
}

void ReadAheadSource::decodeInto (juce::int64 start, int length)
{
    decodeScratch (start, length);

    const int size = ring.getNumSamples();
    const int first = (int) (start % size);
    const int beforeWrap = std::min (length, size - first);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* decoded = scratch.getReadPointer (ch);
        juce::FloatVectorOperations::copy (ringChannels[ch] + first, decoded, beforeWrap);
        if (beforeWrap < length)
            juce::FloatVectorOperations::copy (ringChannels[ch], decoded + beforeWrap, length - beforeWrap);
    }
}
} // namespace brimza
