// Decoding audio files into engine-owned samples, the eight source pads, and
// chopping the current source into sixteen slices (onsets or equal parts).
#include "sketch/SketchModeEngine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace brimza
{
namespace
{
struct Peak
{
    int position;
    float strength;
};
} // namespace

SketchModeEngine::SampleData* SketchModeEngine::adopt (std::unique_ptr<SampleData> sample)
{
    auto* raw = sample.get();
    const juce::ScopedLock sl (lock);
    ownedSamples.push_back (std::move (sample));
    return raw;
}

SketchModeEngine::SampleData* SketchModeEngine::decodeSample (const juce::File& file, int, int)
{
    juce::String problem;
    return decodeSample (file, problem);
}

SketchModeEngine::SampleData* SketchModeEngine::decodeSample (const juce::File& file, juce::String& problem)
{
    problem = "NOT A READABLE AUDIO FILE";
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    // A file without channels or with a nonsensical rate would make a voice
    // that never advances.
    if (reader == nullptr || reader->numChannels < 1 || ! (reader->sampleRate > 0.0 && std::isfinite (reader->sampleRate)))
        return nullptr;
    if (reader->lengthInSamples < 1)
        return nullptr;
    // Checked before a single sample is allocated: a recording of a few
    // gigabytes must end in a message, not take the program down.
    if (reader->lengthInSamples > INT_MAX || (double) reader->lengthInSamples > maxSampleSeconds * reader->sampleRate)
    {
        problem = "LONGER THAN " + juce::String (juce::roundToInt (maxSampleSeconds / 60.0)) + " MINUTES";
        return nullptr;
    }

    const int length = (int) reader->lengthInSamples;
    auto sample = std::make_unique<SampleData>();
    try
    {
        sample->buffer.setSize (reader->numChannels == 1 ? 1 : 2, length);
    }
    catch (const std::bad_alloc&)
    {
        problem = "NOT ENOUGH MEMORY TO LOAD IT";
        return nullptr;
    }
    sample->buffer.clear();

    // Files with more than two channels keep their first two.
    if (! reader->read (sample->buffer.getArrayOfWritePointers(), sample->buffer.getNumChannels(), 0, length))
        return nullptr;

    sample->sampleRate = reader->sampleRate;
    sample->path = file.getFullPathName();
    sample->name = file.getFileNameWithoutExtension();
    sample->start = 0;
    sample->end = length;
    problem.clear();
    return adopt (std::move (sample));
}

bool SketchModeEngine::loadSourceIntoPad (int pad, const juce::File& file, juce::String* problem)
{
    if (pad < 0 || pad >= numSourcePads)
        return false;

    juce::String why;
    auto* sample = decodeSample (file, why);
    if (problem != nullptr)
        *problem = why;
    if (sample == nullptr)
        return false;

    {
        const juce::ScopedLock sl (lock);
        source = sample;
        sourcePad = pad;
        sourcePath = file.getFullPathName();
    }

    auto& p = pads[(size_t) pad];
    p.sample.store (sample);
    p.layer.store (layerChop);
    p.playback.store (playChoke);
    selectedSource.store (pad);
    activeBank.store (0);
    computeOverview (*sample);
    return true;
}

void SketchModeEngine::computeOverview (const SampleData& sample)
{
    const juce::int64 n = sample.buffer.getNumSamples();
    if (n < 1)
    {
        for (auto& point : overview)
            point.store (0.0f);
        return;
    }

    for (juce::int64 i = 0; i < overviewSize; ++i)
    {
        const auto first = juce::jmin (i * n / overviewSize, n - 1);
        const auto last = juce::jmin (juce::jmax (first + 1, (i + 1) * n / overviewSize), n);
        overview[(size_t) i].store (sample.buffer.getMagnitude ((int) first, (int) (last - first)));
    }
}

bool SketchModeEngine::selectSourcePad (int pad)
{
    if (pad < 0 || pad >= numSourcePads)
        return false;

    selectedSource.store (pad);
    auto* sample = pads[(size_t) pad].sample.load();
    if (sample == nullptr)
        return false;

    const juce::ScopedLock sl (lock);
    source = sample;
    sourcePad = pad;
    sourcePath = sample->path;
    return true;
}

std::array<int, 17> SketchModeEngine::equalBounds (int start, int end)
{
    std::array<int, 17> bounds {};
    const juce::int64 len = (juce::int64) end - start;
    for (int k = 0; k < 16; ++k)
        bounds[(size_t) k] = (int) (start + len * k / 16);
    bounds[16] = end;
    return bounds;
}

std::array<int, 17> SketchModeEngine::onsetBounds (const SampleData& sample)
{
    const int s = sample.start, e = sample.end;
    const int len = e - s;
    const auto equal = equalBounds (s, e);

    const int w = juce::jmax (64, (int) (sample.sampleRate * 0.01));
    if ((juce::int64) s + w >= e)
        return equal;

    // Energy rises window by window: a window much louder than the one before
    // marks an onset.
    const bool silent = sample.buffer.getNumChannels() < 1 || sample.buffer.hasBeenCleared();
    const float* data = silent ? nullptr : sample.buffer.getReadPointer (0);
    std::vector<Peak> peaks;
    double previousRms = 0.0;
    for (juce::int64 p = s; p + w < e; p += w)
    {
        double sum = 0.0;
        if (data != nullptr)
            for (juce::int64 i = p; i < p + w; ++i)
                sum += (double) (data[i] * data[i]);
        const double rms = std::sqrt (sum / w);
        const double strength = juce::jmax (rms - 0.84 * previousRms, 0.0);
        previousRms = rms;
        if (strength > 0.004)
            peaks.push_back ({ (int) p, (float) strength });
    }

    if (peaks.empty())
        return equal;

    std::stable_sort (peaks.begin(), peaks.end(), [] (const Peak& a, const Peak& b) { return a.strength > b.strength; });

    // The strongest onsets that keep a minimum distance from each other and
    // from the start.
    const int gap = juce::jmax (1, len / 48);
    std::vector<int> list { s };
    for (const auto& peak : peaks)
    {
        const bool farEnough = std::all_of (list.begin(), list.end(), [&] (int b) {
            return std::abs ((juce::int64) peak.position - b) >= gap;
        });
        if (farEnough)
            list.push_back (peak.position);
        if (list.size() == 16)
            break;
    }
    if (list.size() < 8)
        return equal;

    // Too few: halve the widest gaps, the end counting as a boundary.
    while (list.size() < 16)
    {
        std::sort (list.begin(), list.end());
        size_t widest = 0;
        juce::int64 widestGap = -1;
        for (size_t i = 0; i < list.size(); ++i)
        {
            const juce::int64 right = i + 1 < list.size() ? list[i + 1] : e;
            if (right - list[i] > widestGap)
            {
                widestGap = right - list[i];
                widest = i;
            }
        }
        const juce::int64 right = widest + 1 < list.size() ? list[widest + 1] : e;
        list.push_back ((int) ((list[widest] + right) / 2));
    }

    std::sort (list.begin(), list.end());
    std::array<int, 17> bounds {};
    std::copy (list.begin(), list.end(), bounds.begin());
    bounds[16] = e;
    return bounds;
}

void SketchModeEngine::chopSource (ChopMethod method)
{
    SampleData* current = nullptr;
    {
        const juce::ScopedLock sl (lock);
        current = source;
    }
    if (current == nullptr)
        return;

    const bool onsets = method == chopSmart || method == chopTransient;
    const int pad = publishChopSlices (onsets ? onsetBounds (*current) : equalBounds (current->start, current->end));
    if (pad < 0)
        return;

    // The chop bank shows the slices just made, even when an empty pad was
    // selected after the source was loaded.
    selectedSource.store (pad);
    activeBank.store (pad <= 3 ? 1 : 2);
}

int SketchModeEngine::publishChopSlices (const std::array<int, 17>& bounds)
{
    SampleData* current = nullptr;
    int destination = -1;
    {
        const juce::ScopedLock sl (lock);
        current = source;
        destination = sourcePad;
    }
    if (current == nullptr || destination < 0 || destination >= numSources)
        return -1;

    const int n = current->buffer.getNumSamples();
    const auto sourceName = current->name.substring (0, 10).toUpperCase();
    // A slice plays its source's audio in place: the source is never freed.
    auto* const* channels = const_cast<float* const*> (current->buffer.getArrayOfReadPointers());

    for (int k = 0; k < 16; ++k)
    {
        auto slice = std::make_unique<SampleData>();
        slice->buffer = juce::AudioBuffer<float> (channels, current->buffer.getNumChannels(), n);
        slice->sampleRate = current->sampleRate;
        slice->path = current->path;
        slice->start = juce::jlimit (0, juce::jmax (n - 1, 0), bounds[(size_t) k]);
        const int next = bounds[(size_t) k + 1];
        slice->end = next > slice->start ? juce::jmin (n, next) : slice->start + 1;
        slice->name = "CHOP " + juce::String (k + 1).paddedLeft ('0', 2) + " " + sourceName;

        // The slices go to the pad whose audio they cut, never to another
        // pad that happens to be selected.
        slices[(size_t) destination][(size_t) k].store (adopt (std::move (slice)));
    }
    return destination;
}
} // namespace brimza
