#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace brimza
{
// The onsets of a piece of music: the positive change of a log-magnitude
// spectrum in 24 bands from 30 Hz to 5.4 kHz, summed over the whole mix
// (drums, bass, chords, voices), and the same for the bands below 200 Hz
// alone (kicks and bass). Both have their local mean (one second) removed,
// are clipped at zero and scaled to unit spread.
//
// The audio is first mixed to mono and resampled to one internal rate, and
// framed with one window and hop, so the same music gives the same envelope
// at 44.1, 48 or 96 kHz or any other file rate.
struct OnsetEnvelope
{
    // 21.5 Hz bins over 46 ms windows, 5.8 ms apart. Above 5.4 kHz there is
    // little a beat needs that the bands below do not carry; halving the
    // rate halves the work.
    static constexpr double analysisRate = 11025.0;
    static constexpr int frameSize = 512;
    static constexpr int hop = 64;
    static constexpr double fps = analysisRate / hop;

    std::vector<float> onset, low;
    // The same above 2 kHz (hats, cymbals), and the snares and claps: rises
    // in both the middle and the high bands not explained by the low one.
    // `loudSnare` is the snare measured on bands compressed less, against
    // the song's level: a kick's faint click out of silence does not rise
    // in it as far as a snare's crack over a held bass note. `crack` is
    // that loudness-measured rise where the middle and the high bands rise
    // together (the lesser of the two, per band): a bass note rises in the
    // middle bands alone and hats in the high ones alone, so neither reads
    // as a snare there. `broadCrack` is the same rise taken as the median
    // over the middle and high bands: a snare's noise rises in most of them
    // at once, a distorted bass's snarl, a ride's ring or a shaker in a few,
    // however far.
    // `topCrack` is the loudness-measured rise of the top three bands alone
    // (2.9-5.4 kHz): a snare's noise and a hat reach them, a bass note
    // leaping an octave (its harmonics thinning out an octave or two below)
    // hardly does.
    std::vector<float> high, snare, loudSnare, crack, broadCrack, topCrack;
    bool valid = false; // false for silence and audio too short to frame

    // Seconds from the start of the audio to the onset that peaks in
    // (fractional) frame `frame`: the centre of the frame's window, plus the
    // measured lag of the flux peak behind where a listener places the beat.
    // Measured on drum-machine music whose beats are exact (the
    // four-on-the-floor patterns and the generated grooves): 11 ms put
    // their first beats a median 2-5 ms late; 8 ms centres them.
    static double secondsOfFrame (double frame) noexcept
    {
        constexpr double fluxLag = 0.008;
        return (frame * hop + frameSize / 2) / analysisRate + fluxLag;
    }
};

class LowEndSums;

// The first two channels of `audio` (one is enough), at `sampleRate`. Where
// `lowEnd` is given (for the first channel of `audio`, nothing added yet),
// the low end's sums are taken in the same pass as far as it goes.
OnsetEnvelope onsetEnvelope (const juce::AudioBuffer<float>& audio, double sampleRate, LowEndSums* lowEnd = nullptr);
} // namespace brimza
