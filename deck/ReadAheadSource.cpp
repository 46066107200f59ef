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
    range.store (pack (0, 0));
    ringChannels = ring.getArrayOfWritePointers();
    ringSize = ring.getNumSamples();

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
    ringChannels = nullptr;
    ringSize = 0;
    ring.setSize (numChannels, 0);
    scratch.setSize (numChannels, 0);
    source->releaseResources();
}

//==============================================================================
bool ReadAheadSource::hasAudioAt (juce::int64 position) const
{
    const auto length = source->getTotalLength();
    return position >= 0 && (position < length || (looping.load() && length > 0));
}

void ReadAheadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto seek = pendingSeek.exchange (noSeek);
    const bool seeked = seek != noSeek;
    if (seeked)
        playPosition.store (seek);
    const auto pos = playPosition.load();

    int from = 0, to = 0;
    if (ringSize > 0)
    {
        // Announced before the range is read: from here on the background
        // waits before it overwrites anything of the range this copy sees.
        reading.store (true);
        const auto buffered = range.load();
        const auto start = startOf (buffered), end = endOf (buffered);
        from = (int) (juce::jlimit (start, end, pos) - pos);
        to = (int) (juce::jlimit (start, end, pos + info.numSamples) - pos);

        if (from < to)
        {
            const int first = (int) ((pos + from) % ringSize);
            const int count = to - from;
            const int beforeWrap = std::min (count, ringSize - first);
            for (int ch = std::min (numChannels, info.buffer->getNumChannels()); --ch >= 0;)
            {
                info.buffer->copyFrom (ch, info.startSample + from, ringChannels[ch] + first, beforeWrap);
                if (beforeWrap < count)
                    info.buffer->copyFrom (ch, info.startSample + from + beforeWrap, ringChannels[ch], count - beforeWrap);
            }
        }
        reading.store (false);
    }

    // Silence where the file has audio is a gap the listener hears.
    bool missing = false;
    if (from >= to)
    {
        info.clearActiveBufferRegion();
        missing = hasAudioAt (pos);
    }
    else
    {
        if (from > 0)
            info.buffer->clear (info.startSample, from);
        if (to < info.numSamples)
            info.buffer->clear (info.startSample + to, info.numSamples - to);
        missing = from > 0 || (to < info.numSamples && hasAudioAt (pos + to));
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

    playPosition.store (pos + info.numSamples);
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
    const auto buffered = range.load();
    const auto pos = wantedPosition();
    return pos >= startOf (buffered) && pos < endOf (buffered) ? (int) (endOf (buffered) - pos) : 0;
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
    }

    const auto wanted = std::max<juce::int64> (0, wantedPosition());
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
