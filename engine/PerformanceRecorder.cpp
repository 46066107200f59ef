#include "engine/PerformanceRecorder.h"
#include "engine/AudioRing.h"

#include <cmath>

namespace brimza
{
void PerformanceRecorder::prepare (double rate, int numChannels)
{
    sampleRate = juce::jmax (rate, 1.0);
    const auto newLength = (int) std::ceil (sampleRate * lengthSeconds);
    const auto newChannels = juce::jmax (numChannels, 1);

    if (newLength != buffer.getNumSamples() || newChannels != buffer.getNumChannels())
        buffer.setSize (newChannels, newLength, false, false, false);

    buffer.clear();
    length = buffer.getNumSamples();
    writePosition.store (0);
    recordedSamples.store (0);
}

void PerformanceRecorder::clear() noexcept
{
    writePosition.store (0);
    recordedSamples.store (0);
}

int PerformanceRecorder::wrap (juce::int64 index) const noexcept
{
    if (length <= 0)
        return 0;
    auto r = index % length;
    if (r < 0)
        r += length;
    return (int) r;
}

bool PerformanceRecorder::isRecorded (int ringIndex) const noexcept
{
    const auto recorded = recordedSamples.load();
    if (recorded <= 0)
        return false;
    const auto age = wrap ((juce::int64) writePosition.load() - 1 - ringIndex);
    return age < recorded;
}

int PerformanceRecorder::oldestIndex() const noexcept
{
    return wrap ((juce::int64) writePosition.load() - recordedSamples.load());
}

void PerformanceRecorder::record (const juce::AudioBuffer<float>& block, int numSamples) noexcept
{
    if (length <= 0 || numSamples <= 0)
        return;

    numSamples = juce::jmin (numSamples, block.getNumSamples());
    const auto position = writeToRing (buffer, wrap (writePosition.load()), block, numSamples);
    writePosition.store (position);
    recordedSamples.store ((int) juce::jmin ((juce::int64) recordedSamples.load() + numSamples, (juce::int64) length));
}

void PerformanceRecorder::readLoopedAbsolute (int start, int segmentLength, int phase,
                                              juce::AudioBuffer<float>& dest, int destStart, int count) const noexcept
{
    if (segmentLength <= 0 || length <= 0 || recordedSamples.load() <= 0)
        return;

    destStart = juce::jlimit (0, dest.getNumSamples(), destStart);
    const auto available = dest.getNumSamples() - destStart;
    if (count < 0 || count > available)
        count = available;

    const auto channels = juce::jmin (buffer.getNumChannels(), dest.getNumChannels());
    auto ph = phase % segmentLength;
    if (ph < 0)
        ph += segmentLength;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = dest.getWritePointer (ch, destStart);
        const auto* ring = buffer.getReadPointer (ch);
        auto p = ph;
        for (int j = 0; j < count; ++j)
        {
            const auto index = wrap ((juce::int64) start + p);
            out[j] = isRecorded (index) ? ring[index] : 0.0f;
            if (++p >= segmentLength)
                p = 0;
        }
    }
}

float PerformanceRecorder::sampleAt (int channel, juce::int64 index) const noexcept
{
    if (length <= 0 || channel < 0 || channel >= buffer.getNumChannels())
        return 0.0f;
    const auto i = wrap (index);
    return isRecorded (i) ? buffer.getSample (channel, i) : 0.0f;
}

float PerformanceRecorder::readInterpolated (int channel, double position) const noexcept
{
    if (! std::isfinite (position))
        return 0.0f;
    const auto base = std::floor (position);
    const auto frac = (float) (position - base);
    const auto i0 = (juce::int64) base;
    const auto a = sampleAt (channel, i0);
    const auto b = sampleAt (channel, i0 + 1);
    return a + frac * (b - a);
}
} // namespace brimza
