// The four FX slots of the engine: filter/isolator, reverb, vinyl brake and
// delay, each with its X (amount), Y (wet) and Z (character) controls.
#include "engine/AudioRing.h"
#include "engine/PerformanceEngine.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr float slotWetCap = 0.96f;

// Keeps a cutoff below the Nyquist frequency, where tan(pi fc / sr) is finite.
float safeCutoff (float hz, double sampleRate)
{
    return juce::jlimit (1.0f, (float) (sampleRate * 0.49), hz);
}

float catmullRom (float p0, float p1, float p2, float p3, float t)
{
    return p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
}
} // namespace

void PerformanceEngine::processSlot (int m, juce::AudioBuffer<float>& block)
{
    const auto slot = (size_t) m;
    if (! state.fxActive[slot].load())
    {
        slotEngaged[slot] = false;
        return;
    }

    if (! slotEngaged[slot])
    {
        // A slot starts afresh on the block it engages.
        if (m == 0)
            slotFilter.reset();
        else if (m == 1)
            slotReverb.reset();
        else if (m == 3)
        {
            slotDelayLine.clear();
            slotDelayWrite = 0;
        }
        slotAmount[slot].setCurrentAndTargetValue (fxX[slot].load());
        slotWet[slot].setCurrentAndTargetValue (fxY[slot].load());
        slotEngaged[slot] = true;
    }

    const auto n = block.getNumSamples();
    slotAmount[slot].setTargetValue (fxX[slot].load());
    const auto x = slotAmount[slot].skip (n);
    auto wetStart = juce::jmin (slotWet[slot].getCurrentValue(), slotWetCap);
    slotWet[slot].setTargetValue (fxY[slot].load());
    auto wetEnd = juce::jmin (slotWet[slot].skip (n), slotWetCap);
    if (m == 2)
        wetStart = wetEnd = 1.0f;

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        slotDry.copyFrom (ch, 0, block, ch, 0, n);

    switch (m)
    {
        case 0: applyFilter (block, juce::jlimit (0.0f, 1.0f, x)); break;
        case 1: applyReverb (block, juce::jlimit (0.0f, 1.0f, x)); break;
        case 2: applyTapeStop (block, juce::jlimit (0.0f, 1.0f, x)); break;
        default: applyDelay (block, x); break;
    }

    const auto step = (wetEnd - wetStart) / (float) n;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* d = block.getWritePointer (ch);
        const auto* dry = slotDry.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const auto w = wetStart + step * (float) i;
            d[i] = d[i] * w + dry[i] * (1.0f - w);
        }
    }
}

void PerformanceEngine::applyFilter (juce::AudioBuffer<float>& block, float a)
{
    using Type = juce::dsp::StateVariableTPTFilterType;
    const auto preset = state.presetForSlot (0);
    const auto z = fxZ[0].load();

    if (preset == 3 || preset == 4)
    {
        // WARM DRIVE and HARD CLIP: a normalised tanh shaper.
        const auto k = 1.0f + (preset == 3 ? 4.5f : 15.0f) * a;
        const auto norm = 1.0f / std::sqrt (k);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* d = block.getWritePointer (ch);
            for (int i = 0; i < block.getNumSamples(); ++i)
                d[i] = std::tanh (k * d[i]) * norm;
        }
    }
    else
    {
        auto type = Type::lowpass;
        float cutoff = 0.0f, resonance = 0.0f;
        switch (preset)
        {
            case 0: cutoff = 120.0f + 17880.0f * a; resonance = 0.22f + 0.48f * z; break;
            case 1: cutoff = 90.0f + 7110.0f * a; resonance = 0.22f + 0.48f * z; break;
            case 2: type = Type::highpass; cutoff = 80.0f + 9420.0f * a; resonance = 0.38f + 0.48f * z; break;
            default: type = Type::bandpass; cutoff = 250.0f + 4950.0f * a; resonance = 0.55f + 0.48f * z; break;
        }
        slotFilter.setType (type);
        slotFilter.setCutoffFrequency (safeCutoff (cutoff, sampleRate));
        slotFilter.setResonance (resonance);
        juce::dsp::AudioBlock<float> audio (block);
        slotFilter.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    applyBrakeContinuityFloor (block, slotDry, 0.18f);
}

void PerformanceEngine::applyReverb (juce::AudioBuffer<float>& block, float a)
{
    const auto preset = state.presetForSlot (1);
    juce::Reverb::Parameters p;
    p.roomSize = juce::jlimit (0.05f, 1.0f, sizes[(size_t) preset] * (0.35f + 0.8f * a));
    p.damping = juce::jlimit (0.05f, 0.95f, (preset > 3 ? 0.18f : 0.48f) * (1.45f - 0.9f * a));
    p.wetLevel = 1.0f;
    p.dryLevel = 0.18f;
    p.width = preset == 0 ? 0.55f : 1.0f;
    p.freezeMode = 0.0f;
    slotReverb.setParameters (p);

    if (block.getNumChannels() >= 2)
        slotReverb.processStereo (block.getWritePointer (0), block.getWritePointer (1), block.getNumSamples());
    else
        slotReverb.processMono (block.getWritePointer (0), block.getNumSamples());
}

void PerformanceEngine::appendHistory (const juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();
    blockHistoryStart = historyTotal;
    historyWrite = writeToRing (history, historyWrite, block, n);
    historyFilled = juce::jmin (historyFilled + n, history.getNumSamples());
    historyTotal += n;
}

// Reads the history at an absolute position (samples appended since the
// reset). Positions ahead of the newest sample read the newest sample, and
// positions older than what the ring holds read silence.
float PerformanceEngine::readHistory (int channel, double position) const
{
    const auto length = (juce::int64) history.getNumSamples();
    const auto base = std::floor (position);
    const auto t = (float) (position - base);
    const auto i1 = (juce::int64) base;
    const auto newest = historyTotal - 1;
    const auto oldest = historyTotal - historyFilled;
    const auto* d = history.getReadPointer (juce::jmin (channel, history.getNumChannels() - 1));

    auto at = [&] (juce::int64 i) {
        i = juce::jmin (i, newest);
        if (i < oldest || i < 0)
            return 0.0f;
        return d[i % length];
    };
    return catmullRom (at (i1 - 1), at (i1), at (i1 + 1), at (i1 + 2), t);
}

void PerformanceEngine::applyTapeStop (juce::AudioBuffer<float>& block, float a)
{
    const auto preset = state.presetForSlot (2);
    const auto z = fxZ[2].load();

    if (! brakeRunning)
    {
        brakeLength = juce::jmax (1, juce::roundToInt ((1.12 - 0.34 * a) * sampleRate * durations[(size_t) preset]));
        brakeElapsed = 0;
        brakeRead = (double) blockHistoryStart;
        brakeRunning = true;
    }

    const auto n = block.getNumSamples();
    const auto speedExponent = 0.78f + 0.12f * z;
    bool completed = false;

    for (int i = 0; i < n; ++i)
    {
        const auto u = 1.0f - juce::jlimit (0.0f, 1.0f, (float) brakeElapsed / (float) brakeLength);
        const auto gain = juce::jmax (std::pow (u, 0.68f), 0.16f);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.setSample (ch, i, gain * readHistory (ch, brakeRead));
        brakeRead += juce::jmax (std::pow (u, speedExponent), 0.018f);

        if (brakeElapsed < brakeLength && ++brakeElapsed == brakeLength)
            completed = true;
    }

    if (completed)
    {
        // The rest of the block stayed at the brake's final speed and level;
        // the slot switches itself off at the next block.
        brakeProgress.store (0.0);
        brakeRunning = false;
        brakeDisengageRequested.store (true);
    }
    else
    {
        brakeProgress.store ((double) brakeElapsed / (double) brakeLength);
    }
}

void PerformanceEngine::applyDelay (juce::AudioBuffer<float>& block, float x)
{
    const auto preset = (size_t) state.presetForSlot (3);
    const auto z = fxZ[3].load();
    const auto length = slotDelayLine.getNumSamples();
    const auto delay = juce::jlimit (1, length - 1, (int) (sampleRate * delaySeconds[preset] * (0.75 + 0.5 * x)));
    const auto feedback = juce::jmin (feedbacks[preset] * (0.72f + 0.36f * z), 0.96f);
    const auto pingPong = preset >= 3;
    const auto channels = juce::jmin (block.getNumChannels(), slotDelayLine.getNumChannels());
    const auto n = block.getNumSamples();

    for (int i = 0; i < n; ++i)
    {
        auto readIndex = slotDelayWrite - delay;
        if (readIndex < 0)
            readIndex += length;

        // Channels 0 and 1 may cross-feed (ping-pong); further channels feed
        // back their own tap.
        const auto tap0 = slotDelayLine.getSample (0, readIndex);
        const auto tap1 = channels > 1 ? slotDelayLine.getSample (1, readIndex) : tap0;

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto in = block.getSample (ch, i);
            const auto ownTap = ch == 0 ? tap0 : ch == 1 ? tap1 : slotDelayLine.getSample (ch, readIndex);
            auto feedbackTap = ownTap;
            if (pingPong && ch < 2)
                feedbackTap = ch == 0 ? tap1 : tap0;
            block.setSample (ch, i, 0.16f * in + ownTap);
            slotDelayLine.setSample (ch, slotDelayWrite, std::tanh (feedback * feedbackTap + in));
        }

        if (++slotDelayWrite >= length)
            slotDelayWrite = 0;
    }
}
} // namespace brimza
