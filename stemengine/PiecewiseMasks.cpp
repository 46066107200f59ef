#include "PiecewiseMasks.h"

#include <algorithm>

namespace brimza::stems
{
namespace
{
// Hands `count` samples from `offset` of four stem buffers to the sink as
// the song's samples from `start`, in slices (the sink's writers convert
// through a scratch block as large as what they are given).
bool emit (const StemSink& sink, StemBuffers& stems, int offset, int start, int count, int channels)
{
    constexpr int slice = 1 << 15;
    juce::AudioBuffer<float> view[4];
    juce::AudioBuffer<float>* all[4] = { &stems.vocals, &stems.drums, &stems.bass, &stems.other };
    for (int done = 0; done < count; done += slice)
    {
        const int n = std::min (slice, count - done);
        for (int s = 0; s < 4; ++s)
            view[s].setDataToReferTo (all[s]->getArrayOfWritePointers(), channels, offset + done, n);
        if (! sink (start + done, n, view))
            return false;
    }
    return true;
}
} // namespace

bool separateStemsInPieces (const juce::AudioBuffer<float>& mix, double sampleRate, const SeparatorSettings& settings,
                            const ProgressFunction& progress, const StemSink& sink)
{
    const int channels = mix.getNumChannels();
    const int length = mix.getNumSamples();
    if (channels == 0 || length == 0)
        return true;

    const int overlap = std::max (1, (int) (settings.pieceOverlapSeconds * sampleRate));
    const int piece = std::max (4 * overlap, (int) (settings.pieceSeconds * sampleRate));
    const int pieces = std::max (1, (length + piece - 1) / piece);

    // The stems of the previous piece over the cross-fade that follows it.
    StemBuffers tail;
    int tailStart = 0, tailLength = 0;

    for (int p = 0; p < pieces; ++p)
    {
        // Piece p owns [p * piece, (p + 1) * piece) and reaches `overlap`
        // further on both sides, where it fades against its neighbours.
        const int owned = p * piece;
        const int from = std::max (0, owned - overlap);
        const int to = p + 1 < pieces ? std::min (length, owned + piece + overlap) : length;

        juce::AudioBuffer<float> part (const_cast<float* const*> (mix.getArrayOfReadPointers()), channels, from, to - from);
        StemBuffers stems;
        const auto partProgress = [&] (float f) { return ! progress || progress (((float) p + f) / (float) pieces); };
        if (! separateStems (part, sampleRate, settings, partProgress, stems))
            return false;

        int emitted = from; // the next song sample to hand on
        if (tailLength > 0)
        {
            // Fade from the previous piece's stems into this one's.
            juce::AudioBuffer<float>* mine[4] = { &stems.vocals, &stems.drums, &stems.bass, &stems.other };
            juce::AudioBuffer<float>* theirs[4] = { &tail.vocals, &tail.drums, &tail.bass, &tail.other };
            jassert (tailStart == from);
            for (int s = 0; s < 4; ++s)
                for (int ch = 0; ch < channels; ++ch)
                {
                    float* m = mine[s]->getWritePointer (ch);
                    const float* t = theirs[s]->getReadPointer (ch);
                    for (int i = 0; i < tailLength; ++i)
                    {
                        const float w = ((float) i + 0.5f) / (float) tailLength;
                        m[i] = w * m[i] + (1.0f - w) * t[i];
                    }
                }
        }

        // Everything up to the next cross-fade is final.
        const int finalUpTo = p + 1 < pieces ? std::min (to, owned + piece - overlap) : to;
        if (finalUpTo > emitted && ! emit (sink, stems, emitted - from, emitted, finalUpTo - emitted, channels))
            return false;
        emitted = std::max (emitted, finalUpTo);

        tailStart = emitted;
        tailLength = to - emitted;
        if (tailLength > 0)
            for (auto [source, dest] : { std::pair { &stems.vocals, &tail.vocals }, std::pair { &stems.drums, &tail.drums },
                                         std::pair { &stems.bass, &tail.bass }, std::pair { &stems.other, &tail.other } })
            {
                dest->setSize (channels, tailLength, false, false, true);
                for (int ch = 0; ch < channels; ++ch)
                    dest->copyFrom (ch, 0, *source, ch, emitted - from, tailLength);
            }
    }
    jassert (tailLength == 0);
    return ! progress || progress (1.0f);
}
} // namespace brimza::stems
