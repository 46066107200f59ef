#include "engine/StopTail.h"

#include <cmath>

namespace brimza
{
void StopTail::start (double sampleRate, int writePosition) noexcept
{
    length = juce::jmax (1, juce::roundToInt (sampleRate * seconds));
    remaining = length;
    filterState.fill (0.0f);

    // How far the tail reads in all, summed exactly as render() advances, so
    // that its last read (and that read's interpolation partner) falls on
    // the last sample recorded before the tail started.
    double travel = 0.0;
    for (int left = length; left > 1; --left)
        travel += speedAt (1.0 - (double) left / (double) length);
    position = (double) writePosition - 2.0 - travel;
}

void StopTail::stop() noexcept
{
    remaining = 0;
}

void StopTail::render (const PerformanceRecorder& recorder, juce::AudioBuffer<float>& block) noexcept
{
    const auto channels = block.getNumChannels();
    const auto sources = juce::jmin (channels, 2);
    const auto lastRecorderChannel = recorder.getNumChannels() - 1;

    for (int i = 0; i < block.getNumSamples() && remaining > 0; ++i)
    {
        const auto p = progress();
        const auto gain = (float) std::pow (1.0 - p, 2.1);
        const auto coefficient = (float) (0.22 - 0.192 * p);
        const auto drive = (float) (1.0 + 0.3 * p);

        std::array<float, 2> out {};
        for (int s = 0; s < sources; ++s)
        {
            const auto read = lastRecorderChannel >= 0 ? recorder.readInterpolated (juce::jmin (s, lastRecorderChannel), position) : 0.0f;
            auto& state = filterState[(size_t) s];
            state += coefficient * (read - state);
            out[(size_t) s] = gain * std::tanh (drive * state);
        }
        for (int ch = 0; ch < channels; ++ch)
            block.setSample (ch, i, out[(size_t) juce::jmin (ch, 1)]);

        position += speedAt (p);
        --remaining;
    }
}
} // namespace brimza
