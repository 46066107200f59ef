#include "deck/ReadAheadSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

void ReadAheadSource::setPrerollTimes (const PrerollTimes* times, double sourceSampleRate, int slotSamples)
{
    jassert (! prepared);
    prerollTimes = times;
    prerollRate = sourceSampleRate;
    prerollSize = times != nullptr && sourceSampleRate > 0.0 ? juce::jlimit (0, (1 << lengthBits) - 1, slotSamples) : 0;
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
    prerollSlots = prerollSize > 0 ? PrerollTimes::count : 0;
    for (int i = 0; i < PrerollTimes::count; ++i)
    {
        prerollRange[(size_t) i].store (pack (0, 0));
        prerollBuffers[(size_t) i].setSize (numChannels, i < prerollSlots ? prerollSize : 0);
        prerollBuffers[(size_t) i].clear();
        prerollChannels[(size_t) i] = prerollBuffers[(size_t) i].getArrayOfWritePointers();
    }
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
    prerollSlots = 0;
    for (int i = 0; i < PrerollTimes::count; ++i)
    {
        prerollRange[(size_t) i].store (pack (0, 0));
        prerollChannels[(size_t) i] = nullptr;
        prerollBuffers[(size_t) i].setSize (numChannels, 0);
    }
    source->releaseResources();
}

//==============================================================================
bool ReadAheadSource::hasAudioAt (juce::int64 position) const
{
    const auto length = source->getTotalLength();
    return position >= 0 && (position < length || (looping.load() && length > 0));
}

bool ReadAheadSource::Ranges::holds (juce::int64 position) const noexcept
{
    const auto in = [position] (std::uint64_t r) { return position >= startOf (r) && position < endOf (r); };
    if (in (ring) || in (landing))
        return true;
    for (auto r : slots)
        if (in (r))
            return true;
    return false;
}

juce::int64 ReadAheadSource::Ranges::coveredFrom (juce::int64 position) const noexcept
{
    // Follows the ranges from one to the next where one starts inside
    // another: a cue start slot or the landing, then the ring after it.
    auto end = position;
    for (bool extended = true; extended;)
    {
        extended = false;
        const auto extend = [&] (std::uint64_t r) {
            if (end >= startOf (r) && end < endOf (r))
            {
                end = endOf (r);
                extended = true;
            }
        };
        extend (ring);
        extend (landing);
        for (auto r : slots)
            extend (r);
    }
    return end - position;
}

ReadAheadSource::Ranges ReadAheadSource::loadRanges() const noexcept
{
    Ranges r;
    r.ring = range.load();
    r.landing = landingRange.load();
    for (int i = 0; i < prerollSlots; ++i)
        r.slots[(size_t) i] = prerollRange[(size_t) i].load();
    return r;
}

bool ReadAheadSource::isBuffered (const Ranges& r, juce::int64 position, int count) const
{
    return r.coveredFrom (position) >= count;
}

bool ReadAheadSource::inPrerollSlot (const Ranges& r, juce::int64 position, int count) const noexcept
{
    for (int i = 0; i < prerollSlots; ++i)
    {
        const auto slot = r.slots[(size_t) i];
        if (position >= startOf (slot) && position < endOf (slot))
            return r.coveredFrom (position) >= count;
    }
    return false;
}

bool ReadAheadSource::isPrerolled (double seconds, int blockSamples) const
{
    if (! (seconds >= 0.0) || prerollRate <= 0.0)
        return false;
    // Either way the conversion to a position may round.
    const auto position = std::max<juce::int64> (0, (juce::int64) (seconds * prerollRate) - 4);
    for (int i = 0; i < prerollSlots; ++i)
    {
        const auto slot = prerollRange[(size_t) i].load();
        if (position >= startOf (slot) && position + blockSamples + 8 <= endOf (slot)
            && endOf (slot) - startOf (slot) >= prerollSize)
            return true;
    }
    return false;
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

    // Announced before the ranges are read: from here on the background
    // waits before it overwrites anything of a range this pull sees.
    reading.store (true);
    const auto r = loadRanges();

    // A seek is taken once its target is buffered: at once when a cue start
    // slot (or the ring) holds it. Until then the block plays on from where
    // it was (if that is buffered), and the seek lands later by as much as
    // it played on.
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
        const bool ready = seekAtOnce || isBuffered (r, target, n) || ! isBuffered (r, playPosition.load(), n)
                           || heldFor >= maxSeekWaitSamples;
        if (ready && pendingSeek.compare_exchange_strong (seek, noSeek))
        {
            if (heldFor == 0 && inPrerollSlot (r, target, n))
            {
                counts.prerolledSeeks.fetch_add (1);
                if (sharedCounts != nullptr)
                    sharedCounts->prerolledSeeks.fetch_add (1);
            }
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

    // Every copy holds the file's own samples, so where they overlap any
    // will do.
    bool whole = false;
    if (ringSize > 0)
    {
        copyRange (r.ring, ringChannels, ringSize, pos, info, whole);
        if (! whole)
            copyRange (r.landing, landingChannels, 0, pos, info, whole);
        for (int i = 0; i < prerollSlots && ! whole; ++i)
            copyRange (r.slots[(size_t) i], prerollChannels[(size_t) i], 0, pos, info, whole);
    }
    reading.store (false);

    // Silence where the file has audio is a gap the listener hears.
    bool missing = false;
    if (! whole)
    {
        // Only the samples that no copy held are cleared.
        for (int i = 0; i < n;)
        {
            int j = i;
            while (j < n && ! r.holds (pos + j))
                ++j;
            if (j > i)
            {
                info.buffer->clear (info.startSample + i, j - i);
                missing = missing || hasAudioAt (pos + i);
                i = j;
            }
            while (i < n && r.holds (pos + i))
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
    return (int) std::min<juce::int64> (std::numeric_limits<int>::max(), loadRanges().coveredFrom (wantedPosition()));
}

//==============================================================================
int ReadAheadSource::useTimeSlice()
{
    return (readNextChunk() || fillPreroll()) ? 1 : idlePollMs;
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

    // A target the ring or a cue start slot already holds is taken at once.
    const auto buffered = range.load();
    if (seek >= startOf (buffered) && seek + 2 * maxChunk <= endOf (buffered))
        return false;
    if (inPrerollSlot (loadRanges(), seek, 2 * maxChunk))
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

    // A play position inside a cue start slot is covered up to the slot's
    // end: the ring goes on from there.
    auto wanted = std::max<juce::int64> (0, playPosition.load());
    if (wanted < start || wanted >= end)
    {
        Ranges slotsOnly;
        for (int i = 0; i < prerollSlots; ++i)
            slotsOnly.slots[(size_t) i] = prerollRange[(size_t) i].load();
        wanted += slotsOnly.coveredFrom (wanted);
    }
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

juce::int64 ReadAheadSource::prerollStartFor (int slot) const
{
    const double seconds = prerollTimes->seconds[(size_t) slot].load();
    if (! (seconds >= 0.0) || ! std::isfinite (seconds))
        return noSeek;
    const auto position = (juce::int64) std::floor (seconds * prerollRate);
    if (position >= source->getTotalLength())
        return noSeek;
    return std::max<juce::int64> (0, position - prerollMargin);
}

bool ReadAheadSource::fillPreroll()
{
    if (prerollSlots == 0 || looping.load())
        return false;

    for (int i = 0; i < prerollSlots; ++i)
    {
        const auto want = prerollStartFor (i);
        if (want == noSeek)
            continue;

        const auto current = prerollRange[(size_t) i].load(); // only this thread changes it
        auto filled = startOf (current) == want ? endOf (current) - startOf (current) : (juce::int64) -1;
        if (filled >= prerollSize)
            continue;

        if (filled < 0)
        {
            // The audio thread may be playing out of this slot, just after a
            // jump, before the ring has caught up: the ring goes first.
            const auto play = playPosition.load();
            const auto ringRange = range.load();
            const bool ringHoldsPlay = play >= startOf (ringRange) && play + maxChunk <= endOf (ringRange);
            if (play >= startOf (current) && play < endOf (current) && ! ringHoldsPlay)
                continue;

            // A new time: let a copy that may still read the old start finish.
            prerollRange[(size_t) i].store (pack (want, 0));
            waitForReaderToLeave();
            filled = 0;
        }

        const int count = (int) std::min<juce::int64> (maxChunk, prerollSize - filled);
        decodeScratch (want + filled, count);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (prerollChannels[(size_t) i][ch] + filled, scratch.getReadPointer (ch), count);
        prerollRange[(size_t) i].store (pack (want, filled + count));
        return true;
    }
    return false;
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
