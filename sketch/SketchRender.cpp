// Offline rendering of one clip into a 24-bit WAV file: every hit starts at
// its exact sample position and rings out, with no voice limit and no choke.
#include "sketch/SketchModeEngine.h"
#include "engine/OutputStage.h"

#include <climits>
#include <cmath>

namespace brimza
{
namespace
{
// Adds `sample` into `out` from output sample `at`, at its own pitch, with the
// voices' linear interpolation; cut at the end of the buffer.
void mixSample (juce::AudioBuffer<float>& out, const SketchModeEngine::SampleData* sample, juce::int64 at, double engineRate)
{
    const juce::int64 length = out.getNumSamples();
    if (sample == nullptr || at >= length || sample->buffer.getNumChannels() < 1)
        return;

    const double ratio = sample->sampleRate / engineRate;
    const int last = sample->end - 1;
    const int sourceChannels = sample->buffer.getNumChannels();
    auto* const* dest = out.getArrayOfWritePointers();

    double position = sample->start;
    for (juce::int64 o = at; position < last && o < length; ++o, position += ratio)
    {
        const int i = (int) position;
        const int i2 = juce::jmin (i + 1, last);
        const auto f = (float) (position - i);
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const float* x = sample->buffer.getReadPointer (juce::jmin (c, sourceChannels - 1));
            dest[c][o] += x[i] + f * (x[i2] - x[i]);
        }
    }
}
} // namespace

bool SketchModeEngine::renderClipToFile (int clip, const juce::File& file, RenderTarget target) const
{
    if (clip < 0 || clip >= numClips)
        return false;

    const auto c = (size_t) clip;
    const int bars = loopBarsFor (clipBars[c].load());
    const auto length = (juce::int64) std::nearbyint (sampleRate * 60.0 / tempo() * 4.0 * bars);
    if (length < 1 || length > INT_MAX)
        return false;

    juce::AudioBuffer<float> mix (numChannels, (int) length);
    mix.clear();

    const double sixteenth = sixteenthSamples();
    for (int r = 0; r < numPads; ++r)
    {
        const auto row = (size_t) r;
        for (int j = 0; j < 16 * bars; ++j)
        {
            const auto s = (size_t) j;
            const auto at = (juce::int64) std::nearbyint (sixteenth * j);

            if (target != renderChopLane && drumPattern[c][row][s].load() != 0)
                mixSample (mix, pads[row].drum.load(), at, sampleRate);

            if (target != renderDrumLane && pattern[c][row][s].load() != 0)
            {
                const int src = juce::jmin ((int) sources[c][row][s].load(), numSources - 1);
                const auto* sample = chopFlags[c][row][s].load() != 0 ? slices[(size_t) src][row].load()
                                                                     : pads[(size_t) src].sample.load();
                mixSample (mix, sample, at, sampleRate);
            }
        }
    }

    output::normalisePeak (mix);

    // Written beside the target and moved over it only when whole, so a failed
    // render leaves the previous file as it was.
    if (! file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temp (file);
    std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream (32768));
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer (mix, 0, (int) length);
    writer.reset(); // flushes and closes the file
    return written && temp.overwriteTargetFileWithTemporary();
}
} // namespace brimza
