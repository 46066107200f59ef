#pragma once

#include "engine/PerformanceRecorder.h"

#include <array>

namespace brimza
{
// The song-change stop tail: the audio that played just before the change is
// wound down like a tape stopping, its read speed falling from normal to a
// fortieth, its level falling to nothing and its tone darkening.
//
// The tail reads only audio recorded before it started: its whole slowed-down
// read lies behind the write position it starts from, so the recorder may go
// on recording (the tail's own output among it) without the tail ever reading
// that back. Audio thread only.
class StopTail
{
public:
    static constexpr double seconds = 0.42;

    // Starts a tail of max(1, nint(sampleRate x 0.42)) samples whose reading
    // ends just before ring index `writePosition`.
    void start (double sampleRate, int writePosition) noexcept;
    void stop() noexcept;

    // Replaces the block's samples from the first on with the tail until the
    // tail ends (the rest of the block keeps its input). Output channel 0
    // plays recorder channel 0, every further channel recorder channel 1.
    void render (const PerformanceRecorder& recorder, juce::AudioBuffer<float>& block) noexcept;

    bool isRunning() const noexcept { return remaining > 0; }
    int getRemaining() const noexcept { return remaining; }
    int getLength() const noexcept { return length; }

    // The recorder position the next sample reads from (ring index, may be
    // negative: the recorder wraps it).
    double getReadPosition() const noexcept { return position; }

    // Read speed, in recorded samples per output sample, at progress p (0..1).
    static double speedAt (double p) noexcept { return juce::jmax (1.0 - 0.975 * p, 0.025); }

private:
    double progress() const noexcept { return 1.0 - (double) remaining / (double) length; }

    int length = 1;
    int remaining = 0;
    double position = 0.0;
    std::array<float, 2> filterState {};
};
} // namespace brimza
