#include "deck/ReadAheadSource.h"

#include <algorithm>

namespace brimza
{
ReadAheadSource::ReadAheadSource (juce::PositionableAudioSource* s, juce::TimeSliceThread& t, int bufferSamples,
                                  int channels)
    : source (s), thread (t), samplesToBuffer (std::max (1024, bufferSamples)), numChannels (std::max (1, channels))
{
    jassert (source != nullptr);
}

ReadAheadSource::~ReadAheadSource()
{
    releaseResources();
}

//==============================================================================
void ReadAheadSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const int sizeNeeded = std::max (samplesPerBlockExpected * 2, samplesToBuffer);
    if (prepared && sampleRate == preparedRate && sizeNeeded == ring.getNumSamples())
        return;

    thread.removeTimeSliceClient (this);

    prepared = true;
    preparedRate = sampleRate;
    source->prepareToPlay (samplesPerBlockExpected, sampleRate);

    ring.setSize (numChannels, sizeNeeded);
    ring.clear();
    scratch.setSize (numChannels, maxChunk);
    {
        const juce::SpinLock::ScopedLockType sl (rangeLock);
        validStart = 0;
        validEnd = 0;
        ringChannels = ring.getArrayOfWritePointers();
        ringSize = ring.getNumSamples();
    }

    thread.addTimeSliceClient (this);

    // Like a freshly started file, the first block should find audio waiting.
    const auto target = (juce::int64) std::min ((int) sampleRate / 4, sizeNeeded / 2);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) prefillTimeoutMs;
    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType sl (rangeLock);
            if (validEnd - validStart >= target)
                break;
        }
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

    {
        const juce::SpinLock::ScopedLockType sl (rangeLock);
        ringChannels = nullptr;
        ringSize = 0;
        validStart = 0;
        validEnd = 0;
    }
    ring.setSize (numChannels, 0);
    scratch.setSize (numChannels, 0);
    source->releaseResources();
}

//==============================================================================
void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The background holds the lock only for a few assignments, never across
    // a decode, so a short bounded run of tries nearly always gets it.
    bool locked = false;
    for (int attempt = 0; attempt < tryLockAttempts && ! locked; ++attempt)
        locked = rangeLock.tryEnter();
    const auto unlock = juce::ScopeGuard { [&] {
        if (locked)
            rangeLock.exit();
    } };
    const auto pos = nextPlayPos.load();

    if (! locked || ringSize == 0)
    {
        if (! locked)
            missedBlocks.fetch_add (1);
        info.clearActiveBufferRegion();
        nextPlayPos.fetch_add (info.numSamples);
        return;
    }

    const int from = (int) (juce::jlimit (validStart, validEnd, pos) - pos);
    const int to = (int) (juce::jlimit (validStart, validEnd, pos + info.numSamples) - pos);
    if (from == to)
    {
        // Nothing of this block is buffered (both ends may lie outside it).
        info.clearActiveBufferRegion();
        nextPlayPos.fetch_add (info.numSamples);
        return;
    }

    if (from > 0)
        info.buffer->clear (info.startSample, from);
    if (to < info.numSamples)
        info.buffer->clear (info.startSample + to, info.numSamples - to);

    const int first = (int) ((pos + from) % ringSize);
    const int count = to - from;
    const int beforeWrap = std::min (count, ringSize - first);

    for (int ch = std::min (numChannels, info.buffer->getNumChannels()); --ch >= 0;)
    {
        info.buffer->copyFrom (ch, info.startSample + from, ringChannels[ch] + first, beforeWrap);
        if (beforeWrap < count)
            info.buffer->copyFrom (ch, info.startSample + from + beforeWrap, ringChannels[ch], count - beforeWrap);
    }

    nextPlayPos.fetch_add (info.numSamples);
}

void ReadAheadSource::setNextReadPosition (juce::int64 newPosition)
{
    nextPlayPos.store (newPosition);
}

juce::int64 ReadAheadSource::getNextReadPosition() const
{
    const auto pos = nextPlayPos.load();
    const auto length = source->getTotalLength();
    return (source->isLooping() && pos > 0 && length > 0) ? pos % length : pos;
}

juce::int64 ReadAheadSource::getTotalLength() const
{
    return source->getTotalLength();
}

bool ReadAheadSource::isLooping() const
{
    return source->isLooping();
}

void ReadAheadSource::setLooping (bool shouldLoop)
{
    source->setLooping (shouldLoop);
}

int ReadAheadSource::getBufferedAhead() const
{
    const juce::SpinLock::ScopedLockType sl (rangeLock);
    const auto pos = nextPlayPos.load();
    return pos >= validStart && pos < validEnd ? (int) (validEnd - pos) : 0;
}

//==============================================================================
int ReadAheadSource::useTimeSlice()
{
    return readNextChunk() ? 1 : idlePollMs;
}

bool ReadAheadSource::readNextChunk()
{
    juce::int64 newStart = 0, newEnd = 0, sectionStart = 0, sectionEnd = 0;
    int size = 0;

    {
        const juce::SpinLock::ScopedLockType sl (rangeLock);
        size = ringSize;
        if (size == 0)
            return false;

        if (wasLooping != isLooping())
        {
            wasLooping = isLooping();
            validStart = 0;
            validEnd = 0;
        }

        newStart = std::max<juce::int64> (0, nextPlayPos.load());
        newEnd = newStart + size - 4;

        if (newStart < validStart || newStart >= validEnd)
        {
            // The play position left the buffered range: start again there.
            newEnd = std::min (newEnd, newStart + maxChunk);
            sectionStart = newStart;
            sectionEnd = newEnd;
            validStart = 0;
            validEnd = 0;
        }
        else if (std::abs (newStart - validStart) > 512 || std::abs (newEnd - validEnd) > 512)
        {
            // Extend past the end. The samples before the new start are given
            // up now, so the ring slots about to be written (which held them)
            // lie outside the range the audio thread may read.
            newEnd = std::min (newEnd, validEnd + maxChunk);
            sectionStart = validEnd;
            sectionEnd = newEnd;
            validStart = newStart;
            validEnd = std::min (validEnd, newEnd);
        }
    }

    if (sectionStart == sectionEnd)
        return false;

    // The decode and the copy into the ring hold nothing the audio thread
    // takes: the slots written are outside the published range, and the whole
    // buffered span is shorter than the ring, so they never alias it.
    decodeInto (sectionStart, (int) (sectionEnd - sectionStart));

    const juce::SpinLock::ScopedLockType sl (rangeLock);
    validStart = newStart;
    validEnd = newEnd;
    return true;
}

void ReadAheadSource::decodeInto (juce::int64 start, int length)
{
    jassert (length <= scratch.getNumSamples());

    if (source->getNextReadPosition() != start)
        source->setNextReadPosition (start);

    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, length));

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
