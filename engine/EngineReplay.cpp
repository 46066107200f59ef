// Playback from the recorder, once per block on the audio thread: the
// requests that reset it, the song-change stop tail, the beat roll and
// stutter, the auto-loop with its capture, and the replay of the history.
// Roll, loop and replay copy recorded samples as they are; only the stop tail
// interpolates.
#include "engine/PerformanceEngine.h"

#include <cmath>

namespace brimza
{
namespace
{
// Samples in `seconds` at `rate`, kept inside the int range.
int samplesFor (double seconds, double rate)
{
    const auto samples = seconds * rate;
    if (! std::isfinite (samples))
        return 0;
    return juce::roundToInt (juce::jlimit (-2.0e9, 2.0e9, samples));
}
} // namespace

void PerformanceEngine::resetPlaybackState()
{
    rollHeld.store (false);
    rollRemaining.store (0);
    autoLoopActive.store (false);
    captureRemaining.store (0);
    captureStart.store (0);
    loopEnd.store (0);
    segmentReady.store (false);
    playbackRestart.store (false);
    playbackReset.store (false);
    stopTailRequested.store (false);
    loopStartSeconds.store (-1.0);
    loopEndSeconds.store (-1.0);
    loopPositionSeconds.store (-1.0);
    replayFromSeconds.store (-1.0);
    playheadFraction.store (1.0f);

    segmentPlaying = false;
    segmentPhase = 0;
    replayIndex = 0;
    replayRemaining = 0;
    stopTail.stop();
    tailRemaining.store (0);
}

void PerformanceEngine::takePlaybackRequests()
{
    if (playbackReset.exchange (false))
    {
        segmentPlaying = false;
        segmentPhase = 0;
        replayRemaining = 0;
        clearSlotState();
        resetGestureState();
    }

    if (recorderReset.exchange (false))
    {
        recorder.clear();
        playheadFraction.store (0.0f);
        segmentPhase = 0;
        replayRemaining = 0;
    }

    if (stopTailRequested.exchange (false))
    {
        // The tail plays the old song on from this block's input.
        stopTail.start();
        tailRemaining.store (stopTail.getRemaining());
    }
}

void PerformanceEngine::runStopTail (juce::AudioBuffer<float>& block)
{
    if (! stopTail.isRunning())
        return;
    stopTail.render (block);
    tailRemaining.store (stopTail.getRemaining());
}

void PerformanceEngine::playRecorded (juce::AudioBuffer<float>& block, double blockBpm)
{
    if (playbackRestart.exchange (false))
    {
        segmentPlaying = false;
        segmentPhase = 0;
        replayRemaining = 0;
    }

    const auto replayFrom = replayFromSeconds.exchange (-1.0);
    const auto recorded = recorder.recordedSamples.load();
    if (replayFrom >= 0.0 && recorded > 0)
    {
        const auto k = juce::jlimit (0, recorded - 1, samplesFor (replayFrom, sampleRate));
        replayIndex = recorder.wrap ((juce::int64) recorder.oldestIndex() + k);
        replayRemaining = recorded - k;
    }

    const auto roll = rollHeld.load();
    if (roll || autoLoopActive.load())
    {
        if (! roll && captureRemaining.load() > 0)
            captureLoop (block);
        else
            playSegment (block, roll, blockBpm);
        return;
    }

    playReplay (block);
}

// The auto-loop is still recording its stretch: the live block passes. When
// the capture completes before the block's end, the loop starts right there.
void PerformanceEngine::captureLoop (juce::AudioBuffer<float>& block)
{
    const auto n = block.getNumSamples();
    const auto before = captureRemaining.load();
    const auto remaining = juce::jmax (before - n, 0);
    captureRemaining.store (remaining);

    const auto start = loopStartSeconds.load();
    const auto loopSeconds = loopEndSeconds.load() - start;
    const auto length = juce::jmax (1, samplesFor (loopSeconds, sampleRate));
    loopPositionSeconds.store (start + juce::jmin (juce::jmax ((double) (length - remaining) / sampleRate, 0.0), loopSeconds));

    if (remaining > 0)
        return;

    const auto first = captureStart.load();
    loopEnd.store (first + length);
    if (before < n)
    {
        const auto filled = n - before;
        recorder.readLoopedAbsolute (first, length, 0, block, before, filled);
        segmentPhase = filled % length;
        segmentPlaying = true;
        segmentReady.store (false);
        loopPositionSeconds.store (start + segmentPhase / sampleRate);
    }
    else
    {
        segmentReady.store (true);
    }
}

// A roll repeats the slice just before its press; a loop repeats its captured
// bars. The segment always ends at loopEnd.
void PerformanceEngine::playSegment (juce::AudioBuffer<float>& block, bool roll, double blockBpm)
{
    const auto n = block.getNumSamples();
    const auto division = roll ? divisionOf (rollDivisionParameter, 16) : divisionOf (loopDivisionParameter, 8);
    const auto beat = sampleRate * 60.0 / usableTempo (roll ? blockBpm : loopBpm.load());

    auto remaining = rollRemaining.load();
    if (roll && remaining == -1)
        remaining = juce::jmax (1, juce::roundToInt (beat * rollLengthBeats.load()));

    const auto recorded = recorder.recordedSamples.load();
    if (recorded > 0)
    {
        const auto slice = roll ? 4.0 * beat / division * (stutterMode.load() ? 0.25 : 1.0)
                                : 4.0 * beat * division;
        const auto length = juce::jlimit (1, recorded, juce::roundToInt (juce::jlimit (1.0, 2.0e9, slice)));

        // A new segment starts from its first sample. The flag is taken also
        // when playback was stopped, or the first block of the new segment
        // would play twice.
        const auto ready = segmentReady.exchange (false);
        if (! segmentPlaying || ready)
            segmentPhase = 0;

        const auto phase = segmentPhase % length;
        const auto first = loopEnd.load() - length;
        recorder.readLoopedAbsolute (first, length, phase, block, 0, -1);
        playheadFraction.store (fractionOfHistory (recorder.wrap ((juce::int64) first + phase)));
        segmentPhase = (int) (((juce::int64) phase + n) % length);

        const auto start = loopStartSeconds.load();
        if (! roll && start >= 0.0)
            loopPositionSeconds.store (start + phase / sampleRate);
        segmentPlaying = true;
        replayRemaining = 0;
    }

    if (! roll)
        return;

    remaining -= n;
    if (remaining > 0)
    {
        rollRemaining.store (remaining);
        return;
    }

    // The roll has played its length.
    rollRemaining.store (0);
    rollHeld.store (false);
    segmentReady.store (false);
    playbackRestart.store (true);
}

void PerformanceEngine::playReplay (juce::AudioBuffer<float>& block)
{
    if (replayRemaining >= 1)
    {
        const auto take = juce::jmin (block.getNumSamples(), replayRemaining);
        const auto channels = juce::jmin (block.getNumChannels(), recorder.getNumChannels());
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = block.getWritePointer (ch);
            for (int j = 0; j < take; ++j)
                out[j] = recorder.sampleAt (ch, (juce::int64) replayIndex + j);
        }
        playheadFraction.store (fractionOfHistory (replayIndex));
        replayIndex = recorder.wrap ((juce::int64) replayIndex + take);
        replayRemaining -= take;
        if (replayRemaining >= 1)
            return;
    }

    segmentPlaying = false;
    segmentPhase = 0;
    playheadFraction.store (1.0f);
}

float PerformanceEngine::fractionOfHistory (int ringIndex) const
{
    const auto recorded = recorder.recordedSamples.load();
    const auto age = recorder.wrap ((juce::int64) ringIndex - recorder.oldestIndex());
    return juce::jlimit (0.0f, 1.0f, (float) age / (float) juce::jmax (recorded - 1, 1));
}
} // namespace brimza
