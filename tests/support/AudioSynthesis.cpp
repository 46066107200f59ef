#include "support/AudioSynthesis.h"

#include <cmath>
#include <cstring>

namespace brimza::test
{
namespace
{
void addKick (juce::AudioBuffer<float>& out, int start, double sampleRate, float gain)
{
    const int length = (int) (0.35 * sampleRate);
    double phase = 0.0;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double frequency = 45.0 + 75.0 * std::exp (-t / 0.03);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
        const auto v = (float) (std::sin (phase) * std::exp (-t / 0.18)) * gain;
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.addSample (c, start + i, v);
    }
}

void addSnare (juce::AudioBuffer<float>& out, int start, double sampleRate, juce::Random& random, float gain = 1.0f)
{
    const int length = (int) (0.25 * sampleRate);
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.7 * std::exp (-t / 0.09);
        const double tone = std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) * 0.15 * std::exp (-t / 0.06);
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.addSample (c, start + i, (float) (noise + tone) * gain);
    }
}

void addHat (juce::AudioBuffer<float>& out, int start, double sampleRate, juce::Random& random, float gain = 1.0f)
{
    const int length = (int) (0.08 * sampleRate);
    double previous = 0.0;
    for (int i = 0; i < length && start + i < out.getNumSamples(); ++i)
    {
        const double t = i / sampleRate;
        const double noise = random.nextDouble() * 2.0 - 1.0;
        const double highPassed = noise - previous; // crude, but all top end
        previous = noise;
        const auto v = (float) (highPassed * 0.12 * std::exp (-t / 0.02)) * gain;
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.addSample (c, start + i, v);
    }
}
} // namespace

juce::AudioBuffer<float> synthesiseDrums (const DrumPattern& p)
{
    const int total = (int) std::llround (p.seconds * p.sampleRate);
    juce::AudioBuffer<float> out (p.channels, total);
    out.clear();
    juce::Random random (1234);

    const double beat = 60.0 / p.bpm;
    for (int b = 0;; ++b)
    {
        const double t = p.leadIn + b * beat;
        const auto start = (int) std::llround (t * p.sampleRate);
        if (start >= total)
            break;

        const int inBar = b % 4;
        const auto offBeat = (int) std::llround ((t + beat / 2) * p.sampleRate);
        switch (p.style)
        {
            case DrumPattern::Style::kickOnly:
                addKick (out, start, p.sampleRate, inBar == 0 ? 0.9f : 0.7f);
                break;
            case DrumPattern::Style::fourOnTheFloor:
                addKick (out, start, p.sampleRate, inBar == 0 ? 1.0f : 0.5f);
                if (inBar == 1 || inBar == 3)
                    addSnare (out, start, p.sampleRate, random);
                addHat (out, offBeat, p.sampleRate, random);
                break;
            case DrumPattern::Style::backBeat:
                if (inBar == 0 || inBar == 2)
                    addKick (out, start, p.sampleRate, inBar == 0 ? 0.9f : 0.6f);
                else
                    addSnare (out, start, p.sampleRate, random);
                addHat (out, start, p.sampleRate, random);
                addHat (out, offBeat, p.sampleRate, random);
                break;
        }
    }

    const auto peak = out.getMagnitude (0, total);
    if (peak > 0.9f)
        out.applyGain (0.9f / peak);
    return out;
}

juce::AudioBuffer<float> synthesiseGroove (const Groove& g, double sampleRate)
{
    const int total = (int) std::llround (g.seconds * sampleRate);
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    juce::Random random (99);
    const double step = 60.0 / g.bpm / g.stepsPerBeat;
    const auto gainOf = [] (char c) { return c == 'X' ? 1.0f : c == 'x' ? 0.7f : c == 'o' ? 0.4f : 0.0f; };

    for (const auto* part : { g.kick, g.snare, g.hat })
    {
        const int length = (int) std::strlen (part);
        if (length == 0)
            continue;
        for (int s = 0;; ++s)
        {
            const double t = (s + (s % 2 == 1 ? 2.0 * (g.swing - 0.5) : 0.0)) * step;
            const auto start = (int) std::llround (t * sampleRate);
            if (start >= total)
                break;
            const float gain = gainOf (part[s % length]);
            if (gain <= 0.0f)
                continue;
            if (part == g.kick)
                addKick (out, start, sampleRate, 0.9f * gain);
            else if (part == g.snare)
                addSnare (out, start, sampleRate, random, gain);
            else
                addHat (out, start, sampleRate, random, 3.0f * gain); // hats as loud as in a mix
        }
    }

    const auto peak = out.getMagnitude (0, total);
    if (peak > 0.9f)
        out.applyGain (0.9f / peak);
    return out;
}

juce::File writeTone (const juce::File& file, double seconds)
{
    juce::AudioBuffer<float> audio (2, (int) (44100 * seconds));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, 0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 44100.0f));
    file.getParentDirectory().createDirectory();
    return writeWav (file, audio, 44100.0) ? file : juce::File();
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               const juce::StringPairArray& metadata, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, metadata, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

int runCommand (const juce::StringArray& command, juce::String* output, int timeoutMs)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    const auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return -1;
    }
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}
} // namespace brimza::test
