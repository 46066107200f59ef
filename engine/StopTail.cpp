#include "engine/StopTail.h"

#include <cmath>

namespace brimza
{
void StopTail::prepare (double sampleRate)
{
    length = juce::jmax (1, juce::roundToInt (sampleRate * seconds));
    input.setSize (2, length);
    input.clear();
    stop();
}

void StopTail::start() noexcept
{
    remaining = length;
    stored = 0;
    position = 0.0;
    filterState.fill (0.0f);
}

void StopTail::stop() noexcept
{
    remaining = 0;
}

void StopTail::keepInput (const juce::AudioBuffer<float>& block) noexcept
{
    const auto count = juce::jmin (block.getNumSamples(), input.getNumSamples() - stored);
    if (count <= 0 || block.getNumChannels() <= 0)
        return;
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, stored, block, juce::jmin (ch, block.getNumChannels() - 1), 0, count);
    stored += count;
}

float StopTail::readInput (int channel, double at) const noexcept
{
    // Never past the last sample that came in: with a speed of at most one
    // only an interpolation partner of weight 0 could lie there.
    if (stored <= 0)
        return 0.0f;
    const auto last = stored - 1;
    const auto i = juce::jlimit (0, last, (int) at);
    const auto frac = (float) juce::jlimit (0.0, 1.0, at - (double) i);
    const auto* x = input.getReadPointer (channel);
    return x[i] + frac * (x[juce::jmin (i + 1, last)] - x[i]);
}

void StopTail::render (juce::AudioBuffer<float>& block) noexcept
{
    if (remaining <= 0)
        return;

    keepInput (block);

    const auto channels = block.getNumChannels();
    const auto n = block.getNumSamples();
    int i = 0;
    for (; i < n && remaining > 0; ++i)
    {
        const auto p = progress();
        const auto gain = (float) std::pow (1.0 - p, 2.1);
        const auto coefficient = (float) (0.22 - 0.192 * p);
        const auto drive = (float) (1.0 + 0.3 * p);

        std::array<float, 2> out {};
        for (size_t s = 0; s < 2; ++s)
        {
            auto& state = filterState[s];
            state += coefficient * (readInput ((int) s, position) - state);
            out[s] = gain * std::tanh (drive * state);
        }
        for (int ch = 0; ch < channels; ++ch)
            block.setSample (ch, i, out[(size_t) juce::jmin (ch, 1)]);

        position += speedAt (p);
        --remaining;
    }

    if (remaining == 0 && i < n)
        block.clear (i, n - i);
}
} // namespace brimza
