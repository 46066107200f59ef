// Gestures: timed effect moves with an attack, hold and release envelope, one
// of six effect processors, a capped wet level and a peak guard.
#include "engine/PerformanceEngine.h"

#include <cmath>

namespace brimza
{
namespace
{
float smoothstep (float x)
{
    x = juce::jlimit (0.0f, 1.0f, x);
    return x * x * (3.0f - 2.0f * x);
}

int gestureRow (int gesture)
{
    return juce::jlimit (0, PerformanceEngine::numGestures - 1, gesture);
}

void shapeEverySample (juce::AudioBuffer<float>& block, float (*shape) (float, float, float), float k, float v)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* d = block.getWritePointer (ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
            d[i] = shape (d[i], k, v);
    }
}
} // namespace

float PerformanceEngine::getAutomatedWetCap (int gesture) const
{
    return caps[(size_t) gestureRow (gesture)];
}

void PerformanceEngine::resetGestureState()
{
    gestureFilter.reset();
    gestureChorus.reset();
    gestureReverb.reset();
    gestureLfoPhase = 0.0;
    gestureFollower = 0.0f;
    gestureWet.setCurrentAndTargetValue (0.0f);
    gestureGuard.setCurrentAndTargetValue (1.0f);
}

void PerformanceEngine::updateGesture (int numSamples, double bpm, int g)
{
    if (g < 0)
        return;

    auto length = gestureLength.load();
    auto elapsed = gestureElapsed.load();
    if (length <= 0)
    {
        length = juce::jmax (1, juce::roundToInt (sampleRate * gestureLengthBeats.load() * 60.0 / juce::jmax (bpm, 20.0)));
        elapsed = 0;
        gestureLength.store (length);
    }

    elapsed = juce::jmin (elapsed + numSamples, length);
    gestureElapsed.store (elapsed);
    const auto p = (float) elapsed / (float) length;
    gestureProgress.store (p);

    const auto i = (size_t) gestureRow (g);
    const auto& d = state.currentScene().gestures[i];
    float s = 1.0f;
    if (d.shaped)
    {
        if (p < attack[i])
            s = smoothstep (p / attack[i]);
        else if (p > 1.0f - release[i])
            s = 1.0f - smoothstep ((p - (1.0f - release[i])) / release[i]);
    }
    gestureAmount.store (d.startValue + (d.endValue - d.startValue) * std::sin (juce::jmin (s, 1.0f) * juce::MathConstants<float>::halfPi));

    if (elapsed >= length)
    {
        gestureAmount.store (d.startValue);
        gestureAcknowledged.store (gestureGeneration.load());
        gestureFinished.store (true);
    }
}

void PerformanceEngine::applyGesture (juce::AudioBuffer<float>& block, double bpm, int g)
{
    if (g < 0)
        return;

    const auto n = block.getNumSamples();
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        gestureDry.copyFrom (ch, 0, block, ch, 0, n);

    const auto a = juce::jlimit (0.0f, 1.0f, gestureAmount.load());
    const auto p = juce::jlimit (0.0f, 1.0f, gestureProgress.load());
    const auto scene = juce::jlimit (0, PerformanceState::numScenes - 1, state.sceneIndex.load());

    switch (processorMap[(size_t) gestureRow (g)])
    {
        case 6: applyGate (block, p, bpm); break;
        case -1: applyTape (block, a, scene); break;
        case 7:
            if (scene == 0)
                applyWarble (block, a, bpm);
            else
                applyCrusher (block, a, scene);
            break;
        case 2: applyReverbThrow (block, a, scene); break;
        case 3: applyChorusSweep (block, p, scene); break;
        default: applyCompressor (block, a, scene); break;
    }
}

void PerformanceEngine::applyGate (juce::AudioBuffer<float>& block, float p, double bpm)
{
    // Half a beat, not rounded to whole samples.
    const auto period = juce::jmax (sampleRate * 30.0 / juce::jmax (bpm, 20.0), 1.0);
    const auto floorGain = 0.1f + 0.06f * (1.0f - p);
    const auto elapsed = (double) gestureElapsed.load();

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto phase = (float) (std::fmod (elapsed + i, period) / period);
        auto gain = phase < 0.5f ? 1.0f : 1.0f - 1.84f * (phase - 0.5f);
        gain = juce::jmax (gain, floorGain);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.getWritePointer (ch)[i] *= gain;
    }
}

void PerformanceEngine::applyTape (juce::AudioBuffer<float>& block, float a, int sc)
{
    const auto k = 1.55f + a * (3.8f + 0.45f * (float) sc);
    const auto norm = juce::jmax (std::tanh (k), 0.5f);
    const auto wobbleDepth = 0.01f + 0.004f * (float) sc;
    const auto phaseStep = juce::MathConstants<double>::twoPi * (0.35 + 0.18 * sc) / sampleRate;

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const auto w = 1.0f + (float) std::sin (gestureLfoPhase) * wobbleDepth;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* d = block.getWritePointer (ch);
            d[i] = 0.82f * std::tanh (w * k * d[i]) / norm + 0.18f * d[i];
        }
        gestureLfoPhase += phaseStep;
        if (gestureLfoPhase >= juce::MathConstants<double>::twoPi)
            gestureLfoPhase -= juce::MathConstants<double>::twoPi;
    }

    auto cutoff = juce::jmin (18000.0f * std::pow (0.12f, a), (float) (0.45 * sampleRate));
    cutoff = juce::jmax (cutoff, 1400.0f);
    gestureFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    gestureFilter.setCutoffFrequency (juce::jmin (cutoff, (float) (0.49 * sampleRate)));
    gestureFilter.setResonance (0.18f + 0.04f * (float) sc);
    juce::dsp::AudioBlock<float> audio (block);
    gestureFilter.process (juce::dsp::ProcessContextReplacing<float> (audio));
}

void PerformanceEngine::applyCrusher (juce::AudioBuffer<float>& block, float a, int sc)
{
    const auto levels = 128.0f + a * (7.0f + 2.0f * (float) (3 - sc) - 128.0f);
    const auto drive = 1.0f + a * (22.0f + 9.0f * (float) sc);
    shapeEverySample (block, [] (float x, float k, float v) {
        return 0.58f * std::tanh (k * (float) juce::roundToInt (v * x) / v);
    }, drive, levels);
}

void PerformanceEngine::applyWarble (juce::AudioBuffer<float>& block, float a, double bpm)
{
    const auto n = block.getNumSamples();
    const auto depth = juce::jmax (juce::roundToInt (sampleRate * (0.075 + 0.055 * a)), 256) - 1;
    const auto beatSeconds = 60.0 / juce::jmax (bpm, 20.0);
    const auto rateHz = (2.0 + 2.0 * a) / beatSeconds;
    const auto phaseStep = juce::MathConstants<double>::twoPi * rateHz / sampleRate;
    const auto recorded = recorder.recordedSamples.load() > 0;
    const auto blockStart = (juce::int64) recorder.writePosition.load() - n;
    const auto secondChannel = recorder.getNumChannels() > 1 ? 1 : -1;

    for (int j = 0; j < n; ++j)
    {
        const auto f = (float) (gestureLfoPhase / juce::MathConstants<double>::twoPi - std::floor (gestureLfoPhase / juce::MathConstants<double>::twoPi));
        const auto target = (f < 0.44f || (f > 0.55f && f < 0.92f)) ? 1.0f : 0.025f;
        gestureFollower += (target - gestureFollower) * (target > gestureFollower ? 0.5f : 0.22f);

        const auto offset = juce::jlimit (1, depth, juce::roundToInt ((1.0f - std::abs (2.0f * f - 1.0f)) * (float) depth));
        const auto position = (double) (blockStart + j - offset);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto source = ch == 0 ? 0 : secondChannel;
            const auto read = (recorded && source >= 0) ? recorder.readInterpolated (source, position) : 0.0f;
            block.setSample (ch, j, gestureFollower * std::tanh (1.42f * read));
        }

        gestureLfoPhase += phaseStep;
        if (gestureLfoPhase >= juce::MathConstants<double>::twoPi)
            gestureLfoPhase -= juce::MathConstants<double>::twoPi;
    }
}

void PerformanceEngine::applyReverbThrow (juce::AudioBuffer<float>& block, float a, int sc)
{
    juce::dsp::AudioBlock<float> audio (block);
    if (sc == 2)
    {
        gestureChorus.setRate (0.11f);
        gestureChorus.setDepth (0.72f);
        gestureChorus.setCentreDelay (18.0f);
        gestureChorus.setFeedback (0.18f);
        gestureChorus.setMix (0.72f);
        gestureChorus.process (juce::dsp::ProcessContextReplacing<float> (audio));
    }

    juce::Reverb::Parameters params;
    params.roomSize = juce::jlimit (0.0f, 1.0f, 0.72f + 0.08f * (float) sc);
    params.damping = 0.18f + 0.08f * (float) (3 - sc);
    params.wetLevel = 0.42f + 0.22f * a;
    params.dryLevel = 0.58f;
    params.width = 1.0f;
    params.freezeMode = 0.0f;
    gestureReverb.setParameters (params);
    if (block.getNumChannels() >= 2)
        gestureReverb.processStereo (block.getWritePointer (0), block.getWritePointer (1), block.getNumSamples());
    else
        gestureReverb.processMono (block.getWritePointer (0), block.getNumSamples());

    if (sc == 3)
        shapeEverySample (block, [] (float x, float, float) { return 0.78f * std::tanh (1.35f * x); }, 0.0f, 0.0f);
}

void PerformanceEngine::applyChorusSweep (juce::AudioBuffer<float>& block, float p, int sc)
{
    gestureChorus.setRate (0.22f + p * (1.35f + 0.25f * (float) sc));
    gestureChorus.setDepth (0.42f + 0.045f * (float) sc);
    gestureChorus.setCentreDelay (juce::jlimit (1.0f, 99.0f, 7.0f + (1.0f - p) * (13.0f + 2.0f * (float) sc)));
    gestureChorus.setFeedback ((sc == 0 || sc == 2) ? 0.16f : -0.16f);
    gestureChorus.setMix (0.76f);
    juce::dsp::AudioBlock<float> audio (block);
    gestureChorus.process (juce::dsp::ProcessContextReplacing<float> (audio));
}

void PerformanceEngine::applyCompressor (juce::AudioBuffer<float>& block, float a, int sc)
{
    const auto threshold = std::pow (10.0f, (-10.0f - 2.0f * (float) sc - 10.0f * a) / 20.0f);
    const auto makeUp = std::pow (10.0f, (0.15f + 0.45f * a) / 20.0f);
    const auto exponent = 1.0f / (2.6f + 1.4f * (float) sc + 6.0f * a);
    const auto attackCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.006));
    const auto releaseCoefficient = (float) std::exp (-1.0 / (sampleRate * (150.0 - 20.0 * sc + 70.0 * (1.0 - a)) * 0.001));

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        float x = 0.0f;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            x = juce::jmax (x, std::abs (block.getSample (ch, i)));

        const auto q = x > gestureFollower ? attackCoefficient : releaseCoefficient;
        gestureFollower = q * gestureFollower + (1.0f - q) * x;
        const auto env = gestureFollower;
        const auto gain = env > threshold ? threshold * std::pow (env / threshold, exponent) / juce::jmax (env, 1.0e-6f) : 1.0f;

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.getWritePointer (ch)[i] *= makeUp * gain;
    }
}

void PerformanceEngine::mixGesture (juce::AudioBuffer<float>& block, int g)
{
    if (g < 0)
    {
        gestureWet.setCurrentAndTargetValue (0.0f);
        gestureGuard.setCurrentAndTargetValue (1.0f);
        return;
    }

    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();

    auto amount = gestureAmount.load();
    if (g == 0 && ! gestureFinished.load())
        amount = juce::jmax (amount, 0.78f);
    gestureWet.setTargetValue (getAutomatedWetCap (g) * std::sqrt (juce::jlimit (0.0f, 1.0f, amount)));

    // The peak guard keeps the processed block near the dry block's level.
    float dryPeak = 0.0f, wetPeak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        dryPeak = juce::jmax (dryPeak, gestureDry.getMagnitude (ch, 0, n));
        wetPeak = juce::jmax (wetPeak, block.getMagnitude (ch, 0, n));
    }
    const auto limit = juce::jmin (juce::jmax (dryPeak * 1.22f, 0.06f), peakCeiling);
    gestureGuard.setTargetValue (wetPeak > limit ? juce::jlimit (0.18f, 1.0f, limit / wetPeak) : 1.0f);

    const auto k0 = gestureWet.getCurrentValue() * gestureGuard.getCurrentValue();
    const auto k1 = gestureWet.skip (n) * gestureGuard.skip (n);
    const auto step = (k1 - k0) / (float) n;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = block.getWritePointer (ch);
        const auto* dry = gestureDry.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const auto k = k0 + step * (float) i;
            d[i] = d[i] * k + dry[i] * (1.0f - k);
        }
    }

    // Completion: the travel is over, the wet has faded and no newer gesture
    // started in between (the generation would differ).
    if (gestureFinished.load() && gestureAcknowledged.load() == gestureGeneration.load() && k1 <= 0.001f)
    {
        activeGesture.store (-1);
        gestureElapsed.store (0);
        gestureLength.store (0);
        gestureFinished.store (false);
        gestureAcknowledged.store (0);
    }
}
} // namespace brimza
