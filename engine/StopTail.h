#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace brimza
{
// The song-change stop tail: the old song, which the deck keeps playing while
// the tail runs, is wound down like a tape stopping, its read speed falling
// from normal to a fortieth, its level falling to nothing and its tone
// darkening.
//
// The tail reads only its own input: each block's incoming audio (the old
// song going on from where the listener left it) is kept in a store of the
// tail's own before the block is replaced, and the tail reads that store from
// its first sample on. Read at a speed of at most one, the read never
// catches up with what has come in, so the tail never plays audio the
// listener has already heard, nor anything it wrote itself. Audio thread
// only, but for prepare().
class StopTail
{
public:
    static constexpr double seconds = 0.42;

    // Sizes the input store for tails at this rate.
    void prepare (double sampleRate);

    // Starts a tail of max(1, nint(sampleRate x 0.42)) samples at the prepared
    // rate; it reads from the next input sample on.
    void start() noexcept;
    void stop() noexcept;

    // Replaces the block's samples from the first on with the tail until the
    // tail ends; the rest of the block where it ends is silent, for what
    // comes in there is the old song the tail has wound down (the deck stops
    // it at the end of that block). Output channel 0 plays input channel 0,
    // every further channel input channel 1.
    void render (juce::AudioBuffer<float>& block) noexcept;

    bool isRunning() const noexcept { return remaining > 0; }
    int getRemaining() const noexcept { return remaining; }
    int getLength() const noexcept { return length; }

    // The input sample the next output sample reads from, counted from the
    // first input sample since start().
    double getReadPosition() const noexcept { return position; }
    // Input samples kept since start().
    int getInputSamples() const noexcept { return stored; }

    // Read speed, in input samples per output sample, at progress p (0..1).
    static double speedAt (double p) noexcept { return juce::jmax (1.0 - 0.975 * p, 0.025); }

private:
    double progress() const noexcept { return 1.0 - (double) remaining / (double) length; }
    void keepInput (const juce::AudioBuffer<float>& block) noexcept;
    float readInput (int channel, double at) const noexcept;

    juce::AudioBuffer<float> input; // the tail's length: a tail never takes in more before it ends
    int length = 1;
    int remaining = 0;
    int stored = 0;
    double position = 0.0;
    std::array<float, 2> filterState {};
};
} // namespace brimza
