// The vinyl scratch on the audio thread: a read position that follows the
// hand through a decoded window of the song, with a gain that fades in when
// the record moves and out when it rests, and the crossfade back into the
// song when the hand lets go.
#include "deck/DeckRender.h"

#include <algorithm>
#include <cmath>

namespace brimza::deckrender
{
namespace
{
constexpr double velocitySmoothingSeconds = 0.0035;
constexpr double movingVelocity = 0.002;   // song seconds per second
constexpr double maxCorrection = 1.15;     // times normal speed, on top of the hand's
constexpr float gainRise = 0.11f, gainFall = 0.035f;

// Four-point Catmull-Rom where both neighbours exist, linear at the window's edges.
float readWindow (const float* x, int len, double position)
{
    const int i0 = juce::jlimit (0, len - 2, (int) std::floor (position));
    const float f = (float) (position - std::floor (position));

    if (len >= 4 && i0 > 0 && i0 + 2 < len)
    {
        const float xm1 = x[i0 - 1], x0 = x[i0], x1 = x[i0 + 1], x2 = x[i0 + 2];
        const float a1 = 0.5f * (x1 - xm1);
        const float a2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float a3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
        return ((a3 * f + a2) * f + a1) * f + x0;
    }

    const float a = x[i0], b = x[std::min (i0 + 1, len - 1)];
    return a + (b - a) * f;
}
} // namespace

void renderScratch (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n)
{
    const int w = juce::jlimit (0, 1, deck.scratchIndex.load());
    const auto& window = deck.scratchBuffers[(size_t) w];
    const int len = juce::jlimit (0, window.getNumSamples(), deck.scratchLength[(size_t) w]);
    const double windowRate = deck.scratchRate[(size_t) w];
    const double windowStart = deck.scratchStart[(size_t) w];
    const double deviceRate = std::max (deck.preparedRate, 1.0);
    const double rate = windowRate / deviceRate;
    const double smoothing = std::exp (-1.0 / (deviceRate * velocitySmoothingSeconds));
    const double velocity = deck.scratchVelocity.load();
    const double target0 = windowRate * (deck.scratchTarget.load() - windowStart);

    if (w != deck.scratchLastIndex)
    {
        // A new window: start again at the hand, from silence.
        deck.scratchLastIndex = w;
        deck.scratchReadPos = target0;
        deck.scratchSmoothVelocity = 0.0;
        deck.scratchGain = 0.0f;
        deck.scratchSamplesSinceTarget = 0;
    }
    const int serial = deck.scratchSerial.load();
    if (serial != deck.scratchLastSerial)
    {
        deck.scratchLastSerial = serial;
        deck.scratchSamplesSinceTarget = 0;
    }

    const bool moving = std::abs (velocity) > movingVelocity || std::abs (target0 - deck.scratchReadPos) > 1.0;
    const float gainTarget = moving ? 1.0f : 0.0f;
    const float gainStep = gainTarget > deck.scratchGain ? gainRise : gainFall;
    const double lastPosition = (double) (std::max (len, 2) - 2);
    const int channels = buffer.getNumChannels();
    const int windowChannels = window.getNumChannels();

    double readPos = deck.scratchReadPos;
    double smoothVelocity = deck.scratchSmoothVelocity;
    float gain = deck.scratchGain;
    juce::int64 k = deck.scratchSamplesSinceTarget;

    for (int i = 0; i < n; ++i)
    {
        const double target = juce::jlimit (0.0, lastPosition, target0 + rate * velocity * (double) k);
        const double correction = juce::jlimit (-maxCorrection, maxCorrection,
                                                (target - readPos) / (double) (n - i) / std::max (rate, 0.000000001));
        gain += (gainTarget - gain) * gainStep;

        for (int ch = 0; ch < channels; ++ch)
        {
            float y = 0.0f;
            if (len >= 2 && windowChannels > 0)
                y = readWindow (window.getReadPointer (std::min (ch, windowChannels - 1)), len, readPos);
            buffer.setSample (ch, i, y * gain);
        }

        smoothVelocity += (velocity - smoothVelocity) * (1.0 - smoothing);
        readPos = juce::jlimit (0.0, lastPosition, readPos + rate * (smoothVelocity + correction));
        ++k;
    }

    deck.scratchReadPos = readPos;
    deck.scratchSmoothVelocity = smoothVelocity;
    deck.scratchGain = gain;
    deck.scratchSamplesSinceTarget = k;

    if (n > 0)
        for (int ch = 0; ch < std::min (channels, 2); ++ch)
            deck.lastOut[(size_t) ch] = buffer.getSample (ch, n - 1);

    if (windowRate > 0.0)
        deck.scratchTime.store (readPos / windowRate + windowStart);
}

void applyScratchDeclick (StandaloneDeck& deck, juce::AudioBuffer<float>& buffer, int n)
{
    int left = deck.declickLeft.load();
    if (left < 1)
        return;

    const int m = std::min (left, n);
    const float len = (float) std::max (deck.declickLength, 1);
    for (int i = 0; i < m; ++i)
    {
        const float t = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (left - i) / len);
        const float s = t * t * (3.0f - 2.0f * t);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const float from = deck.lastOut[ch == 0 ? 0 : 1];
            const float x = buffer.getSample (ch, i);
            buffer.setSample (ch, i, from + (x - from) * s);
        }
    }

    // A new scratch may have reset the count meanwhile; its value stands.
    deck.declickLeft.compare_exchange_strong (left, left - m);
}
} // namespace brimza::deckrender
