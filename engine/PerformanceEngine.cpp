// The engine's frame: preparation, reset, the order of one block and the
// output stage. The FX slots, the gestures, the recorder playback and the
// roll and loop controls live in files of their own.
#include "engine/PerformanceEngine.h"

#include <cmath>

namespace brimza
{
namespace
{
float peakOf (const juce::AudioBuffer<float>& block, int numChannels, int numSamples)
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (ch), numSamples);
        peak = juce::jmax (peak, std::abs (range.getStart()), std::abs (range.getEnd()));
    }
    return peak;
}

void replaceNonFinite (juce::AudioBuffer<float>& block)
{
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* d = block.getWritePointer (ch);
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (d[i]))
                d[i] = 0.0f;
    }
}

void copyBlock (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& source)
{
    const auto channels = juce::jmin (dest.getNumChannels(), source.getNumChannels());
    const auto n = juce::jmin (dest.getNumSamples(), source.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
        dest.copyFrom (ch, 0, source, ch, 0, n);
}
} // namespace

PerformanceEngine::PerformanceEngine (PerformanceState& s, juce::AudioProcessorValueTreeState& p)
    : state (s), parameters (p)
{
    masterOutputParameter = parameters.getRawParameterValue ("masterOutput");
    rollDivisionParameter = parameters.getParameter ("rollDivision");
    loopDivisionParameter = parameters.getParameter ("stutterDivision");

    for (int m = 0; m < numSlots; ++m)
    {
        fxX[(size_t) m].store (0.5f);
        fxY[(size_t) m].store (0.72f);
        fxZ[(size_t) m].store (0.5f);
    }
    for (auto& a : activityHistory)
        a.store (0.0f);
}

void PerformanceEngine::prepare (double rate, int samplesPerBlock, int numChannels)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    preparedBlockSize = juce::jmax (samplesPerBlock, 1);
    preparedChannels = juce::jmax (numChannels, 1);

    const juce::dsp::ProcessSpec processSpec { sampleRate, (juce::uint32) preparedBlockSize, (juce::uint32) preparedChannels };
    slotFilter.prepare (processSpec);
    slotFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    gestureFilter.prepare (processSpec);
    gestureFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    gestureChorus.prepare (processSpec);
    gestureChorus.setRate (0.25f);
    gestureChorus.setDepth (0.35f);
    gestureChorus.setCentreDelay (12.0f);
    gestureChorus.setFeedback (0.05f);
    gestureChorus.setMix (0.0f);
    slotReverb.setSampleRate (sampleRate);
    gestureReverb.setSampleRate (sampleRate);

    outputGain.reset ((int) std::floor (sampleRate * 0.02));
    gestureWet.reset ((int) std::floor (sampleRate * 0.008));
    gestureGuard.reset ((int) std::floor (sampleRate * 0.012));
    for (int m = 0; m < numSlots; ++m)
    {
        slotAmount[(size_t) m].reset ((int) std::floor (sampleRate * 0.006));
        slotWet[(size_t) m].reset ((int) std::floor (sampleRate * 0.006));
        slotAmount[(size_t) m].setCurrentAndTargetValue (fxX[(size_t) m].load());
        slotWet[(size_t) m].setCurrentAndTargetValue (fxY[(size_t) m].load());
    }

    slotDelayLine.setSize (preparedChannels, juce::jmax (2, (int) (sampleRate * 2.0)));
    history.setSize (preparedChannels, juce::jmax (4, (int) (sampleRate * 4.0)));
    for (auto* b : { &slotDry, &gestureDry, &preFxCopy })
        b->setSize (preparedChannels, preparedBlockSize);

    recorder.prepare (sampleRate, preparedChannels);
    stopTail.prepare (sampleRate);
    reset();
}

void PerformanceEngine::reset()
{
    resetRequested.store (false);
    clearSlotState();
    resetGestureState();
    slotDry.clear();
    gestureDry.clear();
    preFxCopy.clear();
    history.clear();
    historyWrite = 0;
    historyFilled = 0;
    historyTotal = 0;
    blockHistoryStart = 0;

    activeGesture.store (-1);
    gestureProgress.store (0.0f);
    gestureAmount.store (0.0f);
    gestureElapsed.store (0);
    gestureLength.store (0);
    gestureFinished.store (false);
    gestureResetRequested.store (false);
    brakeDisengageRequested.store (false);
    gestureGeneration.fetch_add (1);
    gestureAcknowledged.store (0);
    resetPlaybackState();

    outputGain.setCurrentAndTargetValue (currentOutputGain());
    outputPeak.store (0.0f);
    outputPeakRight.store (0.0f);
    for (auto& a : activityHistory)
        a.store (0.0f);
    activityIndex.store (0);
}

// The slot units, the delay ring and the brake, as a new engagement finds them.
void PerformanceEngine::clearSlotState()
{
    slotFilter.reset();
    slotReverb.reset();
    slotDelayLine.clear();
    slotDelayWrite = 0;
    slotEngaged.fill (false);
    brakeRunning = false;
    brakeElapsed = 0;
    brakeProgress.store (0.0);
}

float PerformanceEngine::currentOutputGain() const
{
    if (masterOutputParameter == nullptr)
        return 1.0f;
    const auto dB = masterOutputParameter->load();
    if (dB <= -60.0f)
        return 0.0f;
    return juce::Decibels::decibelsToGain (dB, -1000.0f);
}

void PerformanceEngine::startGesture (int gesture, float lengthBeats)
{
    gestureLengthBeats.store (lengthBeats);
    activeGesture.store (gesture);
    gestureProgress.store (0.0f);
    gestureElapsed.store (0);
    gestureLength.store (0);
    gestureFinished.store (false);
    gestureAcknowledged.store (0);
    gestureGeneration.fetch_add (1);
    gestureResetRequested.store (true);
}

void PerformanceEngine::stopGesture()
{
    activeGesture.store (-1);
    gestureProgress.store (0.0f);
    gestureElapsed.store (0);
    gestureLength.store (0);
    gestureAmount.store (0.0f);
    gestureFinished.store (false);
    gestureAcknowledged.store (0);
    gestureGeneration.fetch_add (1);
    gestureResetRequested.store (true);
}

void PerformanceEngine::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&, double bpm)
{
    const auto total = buffer.getNumSamples();
    const auto channels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, total);

    if (channels <= 0 || total <= 0 || preparedBlockSize <= 0)
        return;

    if (resetRequested.exchange (false))
        reset();

    // The work buffers hold one prepared block: a longer block is played as
    // consecutive pieces, each a view into the caller's buffer (no copy, no
    // allocation for up to 32 channels).
    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const auto n = juce::jmin (preparedBlockSize, total - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, n);
        processPiece (piece, bpm);
    }
}

void PerformanceEngine::processPiece (juce::AudioBuffer<float>& block, double bpm)
{
    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();

    // A non-finite input sample would stay in every filter, reverb and ring
    // it reached and silence the engine from then on: it enters as 0.
    replaceNonFinite (block);

    // 1. Slot 3 turns itself off one block after its brake completed.
    const auto floorAfterGestures = state.fxActive[2].load() || activeGesture.load() == 0;
    if (brakeDisengageRequested.exchange (false))
        state.fxActive[2].store (false);

    // 2. Requests, then the running stop tail.
    if (gestureResetRequested.exchange (false))
        resetGestureState();
    takePlaybackRequests();
    runStopTail (block);

    // 3. Gesture envelope. The running gesture is read once so that the
    // envelope, the effect and the mix of this block agree.
    const auto gesture = activeGesture.load();
    updateGesture (n, bpm, gesture);

    // 4. Recording, playback from the recorder, then the reference copies.
    recorder.record (block, n);
    playRecorded (block, bpm);
    copyBlock (preFxCopy, block);
    appendHistory (block);
    if (! state.fxActive[2].load() || ! slotEngaged[2])
        brakeRunning = false;
    const auto inputPeak = peakOf (block, channels, n);

    // 5. FX slots in series.
    for (int m = 0; m < numSlots; ++m)
        processSlot (m, block);

    // 6, 7. Gesture effect, then its wet, guard and mix.
    applyGesture (block, bpm, gesture);
    mixGesture (block, gesture);

    // 8. Continuity floor.
    if (floorAfterGestures)
        applyBrakeContinuityFloor (block, preFxCopy, 0.22f);

    // 9.
    applyOutputStage (block, inputPeak);
}

void PerformanceEngine::applyBrakeContinuityFloor (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference, float amount)
{
    const auto channels = juce::jmin (out.getNumChannels(), reference.getNumChannels());
    const auto n = juce::jmin (out.getNumSamples(), reference.getNumSamples());
    if (channels <= 0 || n <= 0)
        return;

    const auto o = peakOf (reference, channels, n);
    const auto m = peakOf (out, channels, n);
    if (o <= 1.0e-5f || m >= 0.1f * o)
        return;

    const auto b = m <= 0.01f * o ? 0.86f : juce::jlimit (0.16f, 0.32f, amount);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* d = out.getWritePointer (ch);
        const auto* r = reference.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            d[i] = d[i] * (1.0f - b) + r[i] * b;
    }
}

void PerformanceEngine::applyOutputStage (juce::AudioBuffer<float>& block, float inputPeak)
{
    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();

    replaceNonFinite (block);

    // The engine never raises the peak above its input's.
    auto peak = peakOf (block, channels, n);
    if (inputPeak > 1.0e-5f && peak > inputPeak)
        block.applyGain (inputPeak / peak);

    const auto gainStart = outputGain.getCurrentValue();
    outputGain.setTargetValue (currentOutputGain());
    const auto gainEnd = outputGain.skip (n);
    block.applyGainRamp (0, n, gainStart, gainEnd);

    peak = peakOf (block, channels, n);
    if (peak > peakCeiling)
        block.applyGain (peakCeiling / peak);

    outputPeak.store (block.getMagnitude (0, 0, n));
    outputPeakRight.store (channels > 1 ? block.getMagnitude (1, 0, n) : 0.0f);

    float rms = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        rms += block.getRMSLevel (ch, 0, n);
    rms = juce::jlimit (0.0f, 1.0f, rms / (float) channels);
    const auto index = juce::jlimit (0, activityLength - 1, activityIndex.load());
    activityHistory[(size_t) index].store (rms);
    activityIndex.store ((index + 1) % activityLength);
}
} // namespace brimza
