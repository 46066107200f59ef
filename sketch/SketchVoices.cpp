// The real-time side of the Sketch engine: the 32 sampler voices, pads played
// by hand, the step clock with its pre-count, the metronome click and the
// recording of pad presses. Everything here that runs in the audio block
// allocates nothing and takes no lock.
#include "sketch/SketchModeEngine.h"
#include "engine/OutputStage.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr double accentOmega = 11058.406; // 2 pi x 1760 Hz
constexpr double beatOmega = 7414.1587;   // 2 pi x 1180 Hz
constexpr double clickSeconds = 0.018;
constexpr double clickLevel = 0.18;
} // namespace

void SketchModeEngine::processBlock (juce::AudioBuffer<float>& buffer)
{
    const int blockLength = buffer.getNumSamples();
    buffer.clear();

    if (stopAllRequest.exchange (false))
    {
        for (auto& v : voices)
            v.active = false;
        soundingPads.store (0); // nothing sounds any more
    }

    // A press and a release of one pad within a block start and then end it.
    const int pressed = pressedPads.exchange (0);
    const int released = releasedPads.exchange (0);
    for (int p = 0; p < numPads; ++p)
    {
        if ((pressed & (1 << p)) != 0)
            startPadVoices (p);
        if ((released & (1 << p)) != 0)
            stopPadVoices (p);
    }

    if (playing.load())
    {
        const juce::int64 p0 = position.load();
        const int clip = juce::jlimit (0, numClips - 1, currentClip.load());
        const int bars = clipBars[(size_t) clip].load();

        const int precount = precountRemaining.load();
        if (precount >= 1)
        {
            precountRemaining.store (juce::jmax (precount - blockLength, 0));
        }
        else
        {
            const auto step = (juce::int64) std::floor ((double) p0 / sixteenthSamples());
            const int s = (int) (step % stepsForBars (bars));
            if (s != lastStep.load())
            {
                fireStep (clip, s);
                lastStep.store (s);
                currentStep.store (s);
            }
        }

        renderVoices (buffer);
        if (clickEnabled.load())
            addClick (buffer, p0);

        juce::int64 p1 = p0 + blockLength;
        if (loopEnabled.load())
        {
            const auto loopLength = (juce::int64) std::nearbyint (sampleRate * 60.0 / tempo() * 4.0
                                                                  * loopBarsFor (bars));
            if (loopLength >= 1 && p1 >= loopLength)
            {
                p1 %= loopLength;
                lastStep.store (-1);
            }
        }
        position.store (p1);
    }
    else
    {
        renderVoices (buffer);
    }

    output::normalisePeak (buffer);
}

void SketchModeEngine::fireStep (int clip, int step)
{
    const auto c = (size_t) clip, s = (size_t) step;
    for (int r = 0; r < numPads; ++r)
    {
        const auto row = (size_t) r;
        auto& pad = pads[row];

        // An empty drum slot still chokes the open hats, an empty chop slot
        // still silences the chop lane.
        if (drumPattern[c][row][s].load() != 0)
        {
            if (pad.role.load() == roleClosedHat)
                silenceOpenHats();
            startVoice (pad.drum.load(), r, true);
        }

        if (pattern[c][row][s].load() != 0)
        {
            const int src = juce::jmin ((int) sources[c][row][s].load(), numSources - 1);
            auto* sample = chopFlags[c][row][s].load() != 0 ? slices[(size_t) src][row].load()
                                                           : pads[(size_t) src].sample.load();
            stopChopVoices();
            startVoice (sample, r, false);
        }
    }
}

void SketchModeEngine::startVoice (SampleData* sample, int pad, bool isDrum)
{
    if (sample == nullptr)
        return;

    // When all 32 sound, voice 0 is taken over.
    auto* chosen = &voices[0];
    for (auto& v : voices)
    {
        if (! v.active)
        {
            chosen = &v;
            break;
        }
    }

    chosen->sample = sample;
    chosen->position = sample->start;
    chosen->active = true;
    chosen->isDrum = isDrum;
    chosen->pad = pad;
}

void SketchModeEngine::stopChopVoices()
{
    for (auto& v : voices)
        if (v.active && ! v.isDrum)
            v.active = false;
}

void SketchModeEngine::silenceOpenHats()
{
    for (auto& v : voices)
        if (v.active && v.isDrum && v.pad >= 0 && v.pad < numPads && pads[(size_t) v.pad].role.load() == roleOpenHat)
            v.active = false;
}

void SketchModeEngine::startPadVoices (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    auto& p = pads[(size_t) pad];
    if (activeBank.load() != 0)
    {
        const int src = juce::jlimit (0, numSources - 1, selectedSource.load());
        stopChopVoices();
        startVoice (slices[(size_t) src][(size_t) pad].load(), pad, false);
    }
    else
    {
        const int layer = p.layer.load();
        if (layer == layerChop || layer == layerBoth)
        {
            if (auto* sample = p.sample.load())
            {
                if (p.playback.load() == playChoke)
                    stopChopVoices();
                startVoice (sample, pad, false);
            }
        }
        if (layer == layerDrum || layer == layerBoth)
        {
            if (auto* drum = p.drum.load())
            {
                if (p.role.load() == roleClosedHat)
                    silenceOpenHats();
                startVoice (drum, pad, true);
            }
        }
    }
    soundingPads.fetch_or (1 << pad);
}

void SketchModeEngine::stopPadVoices (int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    // A gate ends every voice of the pad, a sequenced one of its row included.
    if (pads[(size_t) pad].playback.load() == playGate)
        for (auto& v : voices)
            if (v.active && v.pad == pad)
                v.active = false;
    soundingPads.fetch_and (~(1 << pad));
}

void SketchModeEngine::renderVoices (juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples();
    const int outChannels = buffer.getNumChannels();

    for (auto& v : voices)
    {
        if (! v.active || v.sample == nullptr)
            continue;

        const auto& sample = *v.sample;
        const double ratio = sample.sampleRate / sampleRate;
        const int last = sample.end - 1;
        const int sourceChannels = sample.buffer.getNumChannels();
        float* const* out = outChannels > 0 ? buffer.getArrayOfWritePointers() : nullptr;

        for (int j = 0; j < frames; ++j)
        {
            if (v.position >= last)
            {
                v.active = false;
                soundingPads.fetch_and (~(1 << juce::jmax (v.pad, 0)));
                break;
            }

            const int i = (int) v.position;
            const int i2 = juce::jmin (i + 1, last);
            const auto f = (float) (v.position - i);
            for (int k = 0; k < outChannels && sourceChannels > 0; ++k)
            {
                const float* x = sample.buffer.getReadPointer (juce::jmin (k, sourceChannels - 1));
                out[k][j] += x[i] + f * (x[i2] - x[i]);
            }
            v.position += ratio;
        }
    }
}

void SketchModeEngine::addClick (juce::AudioBuffer<float>& buffer, juce::int64 blockStart)
{
    const double beat = sampleRate * 60.0 / tempo();
    const double clickLength = sampleRate * clickSeconds;
    const int outChannels = buffer.getNumChannels();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = (double) (blockStart + i);
        const double b = std::floor (t / beat);
        if (t - b * beat < 1.0)
        {
            clickRemaining = (int) std::nearbyint (clickLength);
            clickPhase = 0.0f;
            clickAccent = std::fmod (b, 4.0) == 0.0;
        }

        if (clickRemaining > 0)
        {
            const float v = std::sin (clickPhase);
            clickPhase += (float) ((clickAccent ? accentOmega : beatOmega) / sampleRate);
            const auto a = (float) (v * (clickRemaining / juce::jmax (clickLength, 1.0)) * clickLevel);
            --clickRemaining;
            for (int k = 0; k < outChannels; ++k)
                buffer.getWritePointer (k)[i] += a;
        }
    }
}

bool SketchModeEngine::recordPadHit (int pad)
{
    if (pad < 0 || pad >= numPads || ! recordArmed.load() || precountRemaining.load() >= 1)
        return false;

    const int clip = juce::jlimit (0, numClips - 1, currentClip.load());
    const int step = quantisedStep ((double) position.load(), sampleRate, tempo(), timing.load(),
                                    stepsForBars (clipBars[(size_t) clip].load()));
    const int bank = activeBank.load();
    const auto c = (size_t) clip, p = (size_t) pad, s = (size_t) step;

    // Recording only ever adds hits.
    if (pad < numSourcePads || bank != 0)
    {
        // A chop bank plays the selected source's slices; in the pad bank a
        // source pad plays its own recording, whichever way it was pressed.
        const int src = bank != 0 ? selectedSource.load() : pad;
        pattern[c][p][s].store (1);
        sources[c][p][s].store ((juce::uint8) juce::jlimit (0, numSources - 1, src));
        chopFlags[c][p][s].store (bank != 0 ? 1 : 0);
    }
    else
    {
        drumPattern[c][p][s].store (1);
    }
    clipHasSteps[c].store (true);
    return true;
}

int SketchModeEngine::quantisedStep (double positionSamples, double rate, double tempo, int timingMode, int clipSteps)
{
    const double sixteenth = juce::jmax (rate * 60.0 / tempo * 0.25, 1.0);
    const double d = positionSamples / sixteenth;
    double step;
    if (timingMode == 0)
    {
        step = std::trunc (d);
    }
    else
    {
        const double strength = timingMode == 2 ? 1.0 : 0.55;
        step = std::nearbyint (d + (std::round (d) - d) * strength); // round: halves away from zero
    }
    // The step clock plays step modulo the clip's steps, with LOOP off too,
    // and a press just before the loop point lands on its first step: either
    // way the hit sounds on the next pass.
    const double steps = (double) juce::jlimit (1, numSteps, clipSteps);
    const double wrapped = std::fmod (juce::jmax (step, 0.0), steps);
    return std::isfinite (wrapped) ? (int) wrapped : 0;
}
} // namespace brimza
