#include "deck/DeckResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace brimza
{
DeckResampler::DeckResampler (juce::AudioSource* in, int channels, double maxRatio)
    : input (in), numChannels (std::max (1, channels)), maximumRatio (std::max (1.0, maxRatio))
{
    jassert (input != nullptr);
    interpolators.resize ((size_t) numChannels);
    filters.resize ((size_t) numChannels);
}

void DeckResampler::setResamplingRatio (double inputSamplesPerOutputSample) noexcept
{
    if (std::isfinite (inputSamplesPerOutputSample) && inputSamplesPerOutputSample > 0.0)
        ratio.store (inputSamplesPerOutputSample);
}

void DeckResampler::setMaximumRatio (double maxRatio) noexcept
{
    maximumRatio = std::max (1.0, maxRatio);
}

void DeckResampler::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    const int block = std::max (1, samplesPerBlockExpected);
    const double biggest = std::max (maximumRatio, ratio.load());
    const int capacity = (int) std::ceil (block * biggest) + 8;
    pulled.setSize (numChannels, capacity, false, true, false);
    spill.setSize (numChannels, block, false, true, false);
    input->prepareToPlay (capacity, sampleRate);
    reset();
    flushRequest.store (false);
}

void DeckResampler::releaseResources()
{
    input->releaseResources();
    pulled.setSize (numChannels, 0);
    spill.setSize (numChannels, 0);
    held = 0;
}

void DeckResampler::reset() noexcept
{
    held = 0;
    passingThrough = true;
    for (auto& interpolator : interpolators)
        interpolator.reset();
    for (auto& filter : filters)
        filter = {};
}

void DeckResampler::lowPass (int start, int count, double forRatio) noexcept
{
    if (forRatio != filterRatio)
    {
        // Just below the Nyquist frequency of the output, in input samples.
        filterRatio = forRatio;
        filterCoefficients = juce::IIRCoefficients::makeLowPass (1.0, 0.45 / forRatio);
    }
    const auto* c = filterCoefficients.coefficients;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& state = filters[(size_t) ch];
        float* samples = pulled.getWritePointer (ch, start);
        for (int i = 0; i < count; ++i)
        {
            const float in = samples[i];
            const float out = c[0] * in + state.v1;
            state.v1 = c[1] * in - c[3] * out + state.v2;
            state.v2 = c[2] * in - c[4] * out;
            samples[i] = out;
        }
    }
}

void DeckResampler::resampleChunk (const juce::AudioSourceChannelInfo& info, int offset, int count, double forRatio) noexcept
{
    // The interpolator takes at most ceil(count x ratio) + 1 new samples.
    const int needed = (int) std::ceil (count * forRatio) + 1;
    if (held < needed)
    {
        const int more = needed - held;
        input->getNextAudioBlock (juce::AudioSourceChannelInfo (&pulled, held, more));
        if (forRatio > 1.0)
            lowPass (held, more, forRatio);
        else
            filterRatio = 0.0;
        held += more;
    }

    int used = 0;
    const int outChannels = info.buffer->getNumChannels();
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = ch < outChannels ? info.buffer->getWritePointer (ch, info.startSample + offset)
                                      : spill.getWritePointer (ch);
        used = interpolators[(size_t) ch].process (forRatio, pulled.getReadPointer (ch), out, count);
    }

    used = std::min (used, held);
    held -= used;
    if (held > 0)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* samples = pulled.getWritePointer (ch);
            std::memmove (samples, samples + used, sizeof (float) * (size_t) held);
        }
}

void DeckResampler::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (flushRequest.exchange (false))
        reset();

    const double r = ratio.load();
    const int capacity = pulled.getNumSamples();

    if (capacity == 0 || (r == 1.0 && held == 0))
    {
        // Unprepared, or nothing to convert: the input plays as it is.
        if (! passingThrough)
            reset();
        input->getNextAudioBlock (info);
        return;
    }
    passingThrough = false;

    // Steps small enough for the prepared buffers at this ratio.
    const int step = std::max (1, std::min (spill.getNumSamples(), (int) ((capacity - 2) / r) - 1));
    for (int done = 0; done < info.numSamples;)
    {
        const int count = std::min (step, info.numSamples - done);
        resampleChunk (info, done, count, r);
        done += count;
    }

    for (int ch = numChannels; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->clear (ch, info.startSample, info.numSamples);
}
} // namespace brimza
