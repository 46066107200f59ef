#pragma once

#include "deck/analysis/OnsetEnvelope.h"
#include "deck/analysis/SeriesLowPass.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brimza
{
// The low end's sums per frame of the onset envelope, from the song's mono
// samples at the file's rate, 4096 at a time: its power below about 120 Hz,
// and below about 250 Hz its power and that of its change from sample to
// sample (from which its pitch comes). The two low passes can run in the
// same pass as the resampling's low pass (see `onsetEnvelope`), where each
// filter's feedback waits on its own sums and the three overlap; or on their
// own (`filterAndAdd`), block by block from where that pass stopped.
class LowEndSums
{
public:
    static constexpr int blockSize = 4096;

    LowEndSums (int samples, double sampleRate)
        : n (samples), rate (sampleRate), lowPass (juce::IIRCoefficients::makeLowPass (sampleRate, 120.0)),
          widePass (juce::IIRCoefficients::makeLowPass (sampleRate, 250.0))
    {
        // Every frame a sample can fall in; the envelope's own count is
        // settled later (`frames`), and frames past it are dropped then.
        const int last = samples > 0 ? std::max (0, frameOf (samples - 1) + 1) : 0;
        squares.assign ((size_t) last, 0.0);
        wideSquares.assign ((size_t) last, 0.0);
        changes.assign ((size_t) last, 0.0);
        counts.assign ((size_t) last, 0);
        frame = frameOf (0);
    }

    // The samples the sums hold so far: each block starts here.
    int done() const noexcept { return next; }
    int samples() const noexcept { return n; }
    SeriesLowPass& low() noexcept { return lowPass; }
    SeriesLowPass& wide() noexcept { return widePass; }

    // Low-passes the block of `x` (the mono samples from `done()`, at most
    // `blockSize` of them) and adds it.
    void filterAndAdd (const float* x, int count) noexcept
    {
        float block[blockSize], wide[blockSize];
        SeriesLowPass::processPair (lowPass, widePass, x, block, wide, count);
        add (block, wide, count);
    }

    // Adds a block already low-passed by `low()` and `wide()` (their states
    // snapped at its end, as each filter's own pass does).
    void add (const float* block, const float* wide, int count) noexcept
    {
        const int start = next;
        for (int i = 0; i < count;)
        {
            if (start + i >= nextFrameFrom)
            {
                frame = frameOf (start + i);
                nextFrameFrom = startOfNextFrame (start + i);
            }
            const int end = std::min (count, nextFrameFrom - start);
            if (frame >= 0 && frame < (int) squares.size())
            {
                double sum = squares[(size_t) frame], wideSum = 0.0, changeSum = 0.0;
                for (int j = i; j < end; ++j)
                {
                    sum += (double) block[j] * block[j];
                    wideSum += (double) wide[j] * wide[j];
                    const float d = wide[j] - previous;
                    changeSum += (double) d * d;
                    previous = wide[j];
                }
                squares[(size_t) frame] = sum;
                wideSquares[(size_t) frame] += wideSum;
                changes[(size_t) frame] += changeSum;
                counts[(size_t) frame] += end - i;
            }
            else if (end > i)
                previous = wide[end - 1];
            i = end;
        }
        next += count;
    }

    // The first `frames` frames' sums (frames no sample fell in hold none).
    void keepFrames (int frames)
    {
        squares.resize ((size_t) frames, 0.0);
        wideSquares.resize ((size_t) frames, 0.0);
        changes.resize ((size_t) frames, 0.0);
        counts.resize ((size_t) frames, 0);
    }

    std::vector<double> squares, wideSquares, changes;
    std::vector<int> counts;

private:
    // The frame whose centre is nearest each sample. It only ever grows with
    // the sample, so it is worked out where it changes (checked on either
    // side), not at every sample: two divisions a sample were a tenth of the
    // analysis.
    int frameOf (int sample) const noexcept
    {
        return (int) std::floor ((sample / rate - firstCentre) / frameSeconds + 0.5);
    }

    int startOfNextFrame (int sample) const noexcept
    {
        int following = std::max (sample + 1, (int) std::ceil (((frame + 0.5) * frameSeconds + firstCentre) * rate));
        while (following > sample + 1 && frameOf (following - 1) > frame)
            --following;
        while (following < n && frameOf (following) <= frame)
            ++following;
        return following;
    }

    const double frameSeconds = OnsetEnvelope::hop / OnsetEnvelope::analysisRate;
    const double firstCentre = OnsetEnvelope::secondsOfFrame (0.0);
    const int n;
    const double rate;
    SeriesLowPass lowPass, widePass;
    int frame = 0, nextFrameFrom = 0, next = 0;
    float previous = 0.0f;
};
} // namespace brimza
