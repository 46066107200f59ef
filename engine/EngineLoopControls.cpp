// The roll and loop operations that pad actions, MIDI, link commands and the
// editor call. They only store atomics; the next block plays the result.
#include "engine/PerformanceEngine.h"
#include "engine/AudioBlockScope.h"

#include <cmath>

namespace brimza
{
int PerformanceEngine::divisionOf (const juce::RangedAudioParameter* parameter, int fallback)
{
    if (parameter == nullptr)
        return fallback;
    return juce::jmax (1, juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue())));
}

double PerformanceEngine::usableTempo (double tempo)
{
    return std::isfinite (tempo) ? juce::jlimit (40.0, 240.0, tempo) : 120.0;
}

int PerformanceEngine::nextDivision (int division) noexcept
{
    switch (division)
    {
        case 1: return 2;
        case 2: return 4;
        case 4: return 8;
        case 8: return 16;
        case 16: return 32;
        default: return 1;
    }
}

void PerformanceEngine::setRollHeld (bool held, float velocity)
{
    juce::ignoreUnused (velocity);
    if (! deckAvailable.load() || held == rollHeld.load())
        return;

    if (held)
    {
        rollLengthBeats.store (2.0f);
        autoLoopActive.store (false);
        captureRemaining.store (0);
        loopPositionSeconds.store (-1.0);
        playbackRestart.store (true);
        loopEnd.store (recorder.writePosition.load());
        segmentReady.store (true);
        rollRemaining.store (-1);
    }
    else
    {
        segmentReady.store (false);
        playbackRestart.store (true);
        rollRemaining.store (0);
    }
    rollHeld.store (held);
}

void PerformanceEngine::triggerAutoLoop (int sampleOffset)
{
    if (! deckAvailable.load())
        return;

    if (autoLoopActive.load())
    {
        loopPositionSeconds.store (-1.0);
        captureRemaining.store (0);
        playbackRestart.store (true);
        autoLoopActive.store (false);
        return;
    }

    rollHeld.store (false);
    rollRemaining.store (0);
    segmentReady.store (false);
    playbackRestart.store (true);

    const auto rate = juce::jmax (sampleRate, 1.0);
    if (loopStartSeconds.load() < 0.0 || loopEndSeconds.load() <= loopStartSeconds.load())
    {
        // A press from MIDI lands inside the block: the song has moved on
        // by the event's offset since the position was published.
        deckPositionSeconds.store (deckPositionSeconds.load() + juce::jmax (sampleOffset, 0) / rate);
        configureAutoLoopCapture (false);
    }
    loopPositionSeconds.store (loopStartSeconds.load());

    if (captureRemaining.load() <= 0)
    {
        // The whole stretch is already recorded: it plays at once.
        const auto seconds = juce::jmax (loopEndSeconds.load() - loopStartSeconds.load(), 0.0);
        loopEnd.store (captureStart.load() + juce::jmax (1, juce::roundToInt (sampleRate * seconds)));
        segmentReady.store (true);
    }
    autoLoopActive.store (true);
}

void PerformanceEngine::configureAutoLoopCapture (bool keepStart)
{
    const auto tempo = usableTempo (bpm.load());
    const auto beat = 60.0 / tempo;
    const auto bars = divisionOf (loopDivisionParameter, 8);
    const auto length = 4.0 * beat * bars;
    loopBpm.store (tempo);

    auto now = deckPositionSeconds.load();
    now = std::isfinite (now) ? juce::jmax (now, 0.0) : 0.0;

    // The loop starts on the grid line at or before the song position.
    auto start = now;
    const auto previousStart = loopStartSeconds.load();
    const auto quantize = quantizeBeats.load();
    if (keepStart && previousStart >= 0.0)
    {
        start = previousStart;
    }
    else if (quantize > 0.0)
    {
        const auto step = beat * juce::jmin (quantize, 1.0);
        auto origin = gridOriginSeconds.load();
        if (! std::isfinite (origin))
            origin = 0.0;
        start = std::floor ((now - origin + 1.0e-8) / step) * step + origin;
        start = juce::jmax (juce::jmin (start, now), 0.0);
    }

    // What was not recorded cannot be looped: the loop then starts now.
    auto elapsed = juce::jlimit (0.0, length, now - start);
    const auto recordedSeconds = recorder.recordedSamples.load() / juce::jmax (recorder.sampleRate, 1.0);
    if (elapsed > recordedSeconds)
    {
        start = now;
        elapsed = 0.0;
    }

    loopStartSeconds.store (start);
    loopEndSeconds.store (start + length);
    const auto first = recorder.writePosition.load() - juce::roundToInt (sampleRate * elapsed);
    captureStart.store (first);
    const auto toCapture = juce::roundToInt (sampleRate * juce::jmax (start + length - now, 0.0));
    captureRemaining.store (toCapture);
    segmentReady.store (false);
    if (toCapture <= 0)
    {
        loopEnd.store (first + juce::jmax (1, juce::roundToInt (length * sampleRate)));
        segmentReady.store (true);
    }
}

void PerformanceEngine::cycleDivision (juce::RangedAudioParameter* parameter, std::atomic<bool>& notificationDue)
{
    if (parameter == nullptr)
        return;
    const auto current = juce::roundToInt (parameter->convertFrom0to1 (parameter->getValue()));
    const auto next = parameter->convertTo0to1 ((float) nextDivision (current));

    // The parameter's and the value tree's listeners take locks: inside an
    // audio block (mapped MIDI, pads) only the value is stored, and the
    // message thread tells the listeners and the host (notifyDivisionChanges).
    if (AudioBlockScope::isActive())
    {
        parameter->setValue (next);
        notificationDue.store (true);
    }
    else
    {
        parameter->setValueNotifyingHost (next);
    }
}

void PerformanceEngine::notifyDivisionChanges()
{
    const auto notify = [] (juce::RangedAudioParameter* parameter, std::atomic<bool>& due) {
        if (due.exchange (false) && parameter != nullptr)
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
    };
    notify (rollDivisionParameter, rollDivisionNotificationDue);
    notify (loopDivisionParameter, loopDivisionNotificationDue);
}

void PerformanceEngine::cycleRollDivision()
{
    cycleDivision (rollDivisionParameter, rollDivisionNotificationDue);
}

void PerformanceEngine::cycleLoopDivision()
{
    cycleDivision (loopDivisionParameter, loopDivisionNotificationDue);
    if (autoLoopActive.load())
    {
        configureAutoLoopCapture (true);
        loopPositionSeconds.store (loopStartSeconds.load());
        playbackRestart.store (true);
    }
}

void PerformanceEngine::stopPerformancePlayback()
{
    // The gesture's wet and guard smoothers belong to the audio thread: the
    // reset request has the next block set them to 0 and 1.
    activeGesture.store (-1);
    gestureProgress.store (0.0f);
    gestureAmount.store (0.0f);
    gestureGeneration.fetch_add (1);
    gestureAcknowledged.store (0);
    gestureFinished.store (false);
    gestureResetRequested.store (true);

    endRollAndLoop();
    playbackReset.store (true);
}

void PerformanceEngine::endRollAndLoop()
{
    rollHeld.store (false);
    rollRemaining.store (0);
    autoLoopActive.store (false);
    captureRemaining.store (0);
    captureStart.store (0);
    loopStartSeconds.store (-1.0);
    loopEndSeconds.store (-1.0);
    loopPositionSeconds.store (-1.0);
    replayFromSeconds.store (-1.0);
    segmentReady.store (false);
    playbackRestart.store (true);
}

void PerformanceEngine::clearAutoLoop()
{
    autoLoopActive.store (false);
    segmentReady.store (false);
    playbackRestart.store (true);
    captureRemaining.store (0);
    loopStartSeconds.store (-1.0);
    loopEndSeconds.store (-1.0);
    loopPositionSeconds.store (-1.0);
}
} // namespace brimza
