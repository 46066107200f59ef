#pragma once

#include "engine/PerformanceRecorder.h"
#include "engine/PerformanceState.h"
#include "engine/StopTail.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace brimza
{
// The effect and gesture engine. Once per audio block it plays the four FX
// slots in series (filter/isolator, reverb, vinyl brake, delay), runs the one
// active gesture of the current scene, lays a continuity floor under
// collapsed output and applies the output gain with a fixed peak ceiling.
// Before all of that it may replace the block with recorded audio: the beat
// roll (or stutter), the auto-loop, a replay of the recorded history, or the
// stop tail that winds the old song down when a new one replaces it.
//
// Threads: process() runs on the audio thread only; prepare() and reset()
// while no block runs. Every public atomic may be written or read by any
// thread; a change lands at the next block boundary. Everything process()
// touches is allocated in prepare().
class PerformanceEngine
{
public:
    static constexpr int numSlots = 4;
    static constexpr int numGestures = 6;
    static constexpr int activityLength = 128;
    static constexpr float peakCeiling = 0.70713f;

    // Tables of the FX slots, indexed by preset 0..5.
    static constexpr std::array<float, 6> sizes { 0.28f, 0.48f, 0.72f, 0.88f, 0.96f, 1.0f };
    static constexpr std::array<double, 6> durations { 0.72, 0.95, 0.58, 1.15, 0.82, 1.35 };
    static constexpr std::array<double, 6> delaySeconds { 0.075, 0.25, 0.5, 0.375, 0.46, 0.62 };
    static constexpr std::array<float, 6> feedbacks { 0.28f, 0.42f, 0.52f, 0.62f, 0.78f, 0.91f };

    // Tables of the gestures, indexed by gesture 0..5.
    static constexpr std::array<float, 6> attack { 0.10f, 0.12f, 0.08f, 0.14f, 0.12f, 0.10f };
    static constexpr std::array<float, 6> release { 0.22f, 0.18f, 0.20f, 0.26f, 0.22f, 0.18f };
    static constexpr std::array<float, 6> caps { 0.74f, 0.70f, 0.58f, 0.50f, 0.62f, 0.64f };
    static constexpr std::array<int, 6> processorMap { 6, -1, 7, 2, 3, 5 };

    PerformanceEngine (PerformanceState& state, juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate, int samplesPerBlock, int numChannels);
    void reset();

    // reset() for a caller on another thread while blocks may be running:
    // the next block resets the engine before it plays.
    void requestReset() { resetRequested.store (true); }

    // One block. Blocks longer than the prepared size are processed in
    // pieces of the prepared size; channels beyond the prepared count are
    // silenced. `midi` is not used.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double bpm);

    // Blends `out` back toward `reference` when it has fallen below a tenth of
    // the reference's peak.
    static void applyBrakeContinuityFloor (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& reference, float amount);

    float getAutomatedWetCap (int gesture) const;

    // Gesture start (index 0..5, length in beats) and stop, as the pad
    // actions do them. The audio thread clears the gesture's DSP state at its
    // next block.
    void startGesture (int gesture, float lengthBeats);
    void stopGesture();

    // Beat roll, stutter and auto-loop. Any thread (the message thread, or
    // the audio thread between blocks for MIDI); they only store atomics,
    // which the next block acts on. The roll and the loop operations do
    // nothing while deckAvailable is clear.
    void setRollHeld (bool held, float velocity);
    void triggerAutoLoop (int sampleOffset);
    void configureAutoLoopCapture (bool keepStart);
    void cycleRollDivision();
    void cycleLoopDivision();
    // Message thread: tells the parameters' listeners and the host about the
    // division steps taken inside audio blocks since the last call.
    void notifyDivisionChanges();
    void stopPerformancePlayback();
    // Ends the roll and the auto-loop and forgets the loop, as a cue jump
    // does; unlike stopPerformancePlayback a gesture and the effect states
    // carry on.
    void endRollAndLoop();
    // Ends the auto-loop and forgets its times; a held roll carries on.
    void clearAutoLoop();

    // The next value of a roll or loop division: 1, 2, 4, 8, 16, 32 and back
    // to 1; any other value gives 1.
    static int nextDivision (int division) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    //==========================================================================
    PerformanceRecorder recorder;

    std::array<std::atomic<float>, numSlots> fxX {};
    std::array<std::atomic<float>, numSlots> fxY {};
    std::array<std::atomic<float>, numSlots> fxZ {};

    std::atomic<int> activeGesture { -1 };
    std::atomic<float> gestureProgress { 0.0f };
    std::atomic<float> gestureAmount { 0.0f };
    std::atomic<float> gestureLengthBeats { 4.0f };
    std::atomic<int> gestureElapsed { 0 };
    std::atomic<int> gestureLength { 0 };
    std::atomic<int> gestureGeneration { 0 };
    std::atomic<int> gestureAcknowledged { 0 };
    std::atomic<bool> gestureFinished { false };
    std::atomic<bool> gestureResetRequested { false };
    std::atomic<bool> brakeDisengageRequested { false };
    std::atomic<double> brakeProgress { 0.0 };
    std::atomic<float> outputPeak { 0.0f };      // channel 0 of the last block, after the output stage
    std::atomic<float> outputPeakRight { 0.0f }; // channel 1 likewise; 0 for a mono block
    std::array<std::atomic<float>, activityLength> activityHistory {};
    std::atomic<int> activityIndex { 0 };
    std::atomic<bool> shiftHeld { false };
    // The performer's record switch: only shown, nothing here reads it.
    std::atomic<bool> recording { false };
    std::atomic<int> lastPad { -1 };

    // Picks the length of each started gesture (advanced by the pad actions).
    std::atomic<juce::uint32> gestureVariantCounter { 0x51F15EADu };

    // Roll, loop and replay. Ring indices are recorder indices (they wrap).
    std::atomic<bool> deckAvailable { false };
    std::atomic<bool> rollHeld { false };
    std::atomic<bool> stutterMode { false };       // roll slices a quarter as long
    std::atomic<int> rollRemaining { 0 };          // samples left; -1 armed, computed at the next block
    std::atomic<float> rollLengthBeats { 2.0f };
    std::atomic<bool> autoLoopActive { false };
    std::atomic<int> captureRemaining { 0 };       // samples to record before the loop can play
    std::atomic<int> captureStart { 0 };           // ring index of the loop's first sample
    std::atomic<int> loopEnd { 0 };                // ring index one past the segment that plays
    std::atomic<bool> segmentReady { false };      // a new segment plays from its first sample
    std::atomic<bool> playbackRestart { false };   // request: stop segment playback
    std::atomic<bool> playbackReset { false };     // request: also clear every slot and gesture state
    std::atomic<bool> recorderReset { false };     // request: forget the recording
    std::atomic<bool> stopTailRequested { false }; // request: start the song-change stop tail
    std::atomic<bool> resetRequested { false };    // request: reset() before the next block

    // Published by the deck render before each block.
    std::atomic<double> deckPositionSeconds { 0.0 };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> quantizeBeats { 1.0 };
    std::atomic<double> gridOriginSeconds { 0.0 };

    std::atomic<double> loopStartSeconds { -1.0 };
    std::atomic<double> loopEndSeconds { -1.0 };
    std::atomic<double> loopPositionSeconds { -1.0 }; // song time now playing in the loop
    std::atomic<double> loopBpm { 120.0 };
    std::atomic<double> replayFromSeconds { -1.0 };   // request: replay from this far after the oldest sample
    std::atomic<float> playheadFraction { 1.0f };     // playing sample within the recorded history, 0..1

    // Samples of the stop tail still to play; a queued song start waits for
    // it (and for a tail request not yet taken) to be over.
    std::atomic<int> tailRemaining { 0 };

private:
    void processPiece (juce::AudioBuffer<float>& block, double bpm);

    // FX slots.
    void processSlot (int slot, juce::AudioBuffer<float>& block);
    void applyFilter (juce::AudioBuffer<float>& block, float amount);
    void applyReverb (juce::AudioBuffer<float>& block, float amount);
    void applyTapeStop (juce::AudioBuffer<float>& block, float amount);
    void applyDelay (juce::AudioBuffer<float>& block, float amountX);
    void appendHistory (const juce::AudioBuffer<float>& block);
    float readHistory (int channel, double position) const;
    void clearSlotState();

    // Gestures.
    void resetGestureState();
    void updateGesture (int numSamples, double bpm, int gesture);
    void applyGesture (juce::AudioBuffer<float>& block, double bpm, int gesture);
    void mixGesture (juce::AudioBuffer<float>& block, int gesture);
    void applyTape (juce::AudioBuffer<float>& block, float amount, int scene);
    void applyCrusher (juce::AudioBuffer<float>& block, float amount, int scene);
    void applyWarble (juce::AudioBuffer<float>& block, float amount, double bpm);
    void applyReverbThrow (juce::AudioBuffer<float>& block, float amount, int scene);
    void applyChorusSweep (juce::AudioBuffer<float>& block, float progress, int scene);
    void applyCompressor (juce::AudioBuffer<float>& block, float amount, int scene);
    void applyGate (juce::AudioBuffer<float>& block, float progress, double bpm);

    // Recorder playback.
    void takePlaybackRequests();
    void runStopTail (juce::AudioBuffer<float>& block);
    void playRecorded (juce::AudioBuffer<float>& block, double blockBpm);
    void playSegment (juce::AudioBuffer<float>& block, bool roll, double blockBpm);
    void captureLoop (juce::AudioBuffer<float>& block);
    void playReplay (juce::AudioBuffer<float>& block);
    float fractionOfHistory (int ringIndex) const;
    void resetPlaybackState();
    void cycleDivision (juce::RangedAudioParameter* parameter, std::atomic<bool>& notificationDue);
    static int divisionOf (const juce::RangedAudioParameter* parameter, int fallback);
    static double usableTempo (double tempo); // 40..240, 120 when not finite

    void applyOutputStage (juce::AudioBuffer<float>& block, float inputPeak);
    float currentOutputGain() const;

    PerformanceState& state;
    juce::AudioProcessorValueTreeState& parameters;
    std::atomic<float>* masterOutputParameter = nullptr;
    juce::RangedAudioParameter* rollDivisionParameter = nullptr;
    juce::RangedAudioParameter* loopDivisionParameter = nullptr; // "stutterDivision": loop length in bars

    double sampleRate = 44100.0;
    int preparedBlockSize = 0;
    int preparedChannels = 0;

    juce::dsp::StateVariableTPTFilter<float> slotFilter;
    juce::Reverb slotReverb;
    juce::dsp::StateVariableTPTFilter<float> gestureFilter;
    juce::dsp::Chorus<float> gestureChorus;
    juce::Reverb gestureReverb;

    juce::AudioBuffer<float> slotDelayLine;
    int slotDelayWrite = 0;
    juce::AudioBuffer<float> history;
    int historyWrite = 0;
    int historyFilled = 0;
    juce::int64 historyTotal = 0; // samples appended since the last reset
    juce::AudioBuffer<float> slotDry, gestureDry, preFxCopy;

    juce::LinearSmoothedValue<float> outputGain;
    std::array<juce::LinearSmoothedValue<float>, numSlots> slotAmount;
    std::array<juce::LinearSmoothedValue<float>, numSlots> slotWet;
    juce::LinearSmoothedValue<float> gestureWet;
    juce::LinearSmoothedValue<float> gestureGuard;

    std::array<bool, numSlots> slotEngaged {};
    juce::int64 blockHistoryStart = 0; // absolute history position of this block's first sample
    bool brakeRunning = false;
    int brakeLength = 1;
    int brakeElapsed = 0;
    double brakeRead = 0.0; // absolute history position

    double gestureLfoPhase = 0.0;
    float gestureFollower = 0.0f;

    bool segmentPlaying = false;
    int segmentPhase = 0;
    int replayIndex = 0;
    int replayRemaining = 0;
    StopTail stopTail;
    std::atomic<bool> rollDivisionNotificationDue { false }, loopDivisionNotificationDue { false };

    JUCE_DECLARE_NON_COPYABLE (PerformanceEngine)
};
} // namespace brimza
