#include "StemCorpus.h"

#include <cmath>
#include <cstdio>
#include <vector>
#include "platform/SongFormats.h"

namespace brimza::bench
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (manager);
    return manager;
}

// Reads a file as stereo at `rate`, resampled by `speed` (above 1 plays
// faster and higher).
bool readResampled (const juce::File& file, double rate, double speed, juce::AudioBuffer<float>& out)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;
    juce::AudioBuffer<float> raw ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&raw, 0, raw.getNumSamples(), 0, true, true);
    const double ratio = reader->sampleRate / rate * speed;
    const int length = (int) std::floor ((raw.getNumSamples() - 1) / ratio);
    out.setSize (2, std::max (1, length));
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* src = raw.getReadPointer (std::min (ch, raw.getNumChannels() - 1));
        float* dst = out.getWritePointer (ch);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double pos = i * ratio;
            const int i0 = (int) pos;
            const double f = pos - i0;
            dst[i] = (float) (src[i0] * (1.0 - f) + src[std::min (i0 + 1, raw.getNumSamples() - 1)] * f);
        }
    }
    return true;
}

void addAt (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& src, int at, float gain, float pan)
{
    // Constant-power pan, -1 left .. +1 right.
    const float angle = (pan + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
    const float gains[2] = { gain * std::cos (angle) * juce::MathConstants<float>::sqrt2,
                             gain * std::sin (angle) * juce::MathConstants<float>::sqrt2 };
    for (int ch = 0; ch < 2; ++ch)
    {
        const int n = std::min (src.getNumSamples(), dest.getNumSamples() - at);
        if (n > 0 && at >= 0)
            dest.addFrom (ch, at, src, std::min (ch, src.getNumChannels() - 1), 0, n, gains[ch]);
    }
}

double midiHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// A band-limited saw (polyBLEP), the workhorse of both synths.
struct Saw
{
    double phase = 0.0;
    float next (double inc)
    {
        phase += inc;
        if (phase >= 1.0)
            phase -= 1.0;
        double v = 2.0 * phase - 1.0;
        if (phase < inc)
        {
            const double t = phase / inc;
            v -= t + t - t * t - 1.0;
        }
        else if (phase > 1.0 - inc)
        {
            const double t = (phase - 1.0) / inc;
            v -= t * t + t + t + 1.0;
        }
        return (float) v;
    }
};

// Two-pole resonant low-pass (state-variable, Chamberlin).
struct LowPass
{
    double low = 0.0, band = 0.0;
    float process (float x, double cutoff, double rate, double q)
    {
        const double f = 2.0 * std::sin (juce::MathConstants<double>::pi * std::min (cutoff, rate / 6.0) / rate);
        low += f * band;
        const double high = x - low - band / q;
        band += f * high;
        return (float) low;
    }
};

struct Kit
{
    juce::File kick, snare, closedHat, openHat, tom, crash;
};

bool findKit (int which, Kit& kit)
{
    const juce::File root ("/usr/share/hydrogen/data/drumkits");
    if (which == 0)
    {
        const auto d = root.getChildFile ("GMRockKit");
        kit = { d.getChildFile ("Kick-Hard.wav"), d.getChildFile ("Snare-Hard.wav"), d.getChildFile ("HatClosed-Med.wav"),
                d.getChildFile ("HatOpen-Med.wav"), d.getChildFile ("Tom2-Hard.wav"), d.getChildFile ("Crash-Med.wav") };
    }
    else
    {
        const auto d = root.getChildFile ("TR808EmulationKit");
        kit = { d.getChildFile (which == 1 ? "808_Kick_Short.flac" : "808_Kick_Long.flac"),
                d.getChildFile ("808_Snare_1.flac"), d.getChildFile ("808_Hat_Closed.flac"),
                d.getChildFile ("808_Hat_Open.flac"), d.getChildFile ("808_Tom_Low.flac"),
                d.getChildFile ("808_Cymbal.flac") };
    }
    for (const auto* f : { &kit.kick, &kit.snare, &kit.closedHat, &kit.openHat, &kit.tom, &kit.crash })
        if (! f->existsAsFile())
        {
            std::fprintf (stderr, "drum sample missing: %s (install hydrogen-data)\n", f->getFullPathName().toRawUTF8());
            return false;
        }
    return true;
}

juce::AudioBuffer<float> makeDrums (juce::Random& rng, const Kit& kit, double rate, int length, double beat,
                                    double swing)
{
    juce::AudioBuffer<float> drums (2, length);
    drums.clear();
    const double tune = 0.9 + 0.25 * rng.nextDouble(); // the same kit sounds a little different per song
    juce::AudioBuffer<float> kick, snare, closedHat, openHat, tom, crash;
    readResampled (kit.kick, rate, tune, kick);
    readResampled (kit.snare, rate, tune, snare);
    readResampled (kit.closedHat, rate, tune, closedHat);
    readResampled (kit.openHat, rate, tune, openHat);
    readResampled (kit.tom, rate, tune, tom);
    readResampled (kit.crash, rate, tune, crash);

    // Patterns of 16 sixteenths: kick, snare, hat (1 closed, 2 open).
    static const char* const kicks[] = { "x...x...x...x...", "x.....x...x.....", "x..x..x...x..x..",
                                         "x.......x.x.....", "x...x...x...x.x." };
    static const char* const snares[] = { "....x.......x...", "........x.......", "....x..x....x...",
                                          "....x.......x..x" };
    static const char* const hats[] = { "x.x.x.x.x.x.x.x.", "xxxxxxxxxxxxxxxx", "..x...x...x...x.", "x.x.x.x.x.x.x.o.",
                                        "x.xox.x.x.xox.x." };
    const char* kp = kicks[rng.nextInt (5)];
    const char* sp = snares[rng.nextInt (4)];
    const char* hp = hats[rng.nextInt (5)];
    const float hatPan = (float) (rng.nextDouble() * 0.8 - 0.4);
    const double sixteenth = beat / 4.0;
    const int steps = (int) (length / rate / sixteenth);
    for (int s = 0; s < steps; ++s)
    {
        const int step = s % 16;
        const double late = (step % 2 == 1 ? swing * sixteenth : 0.0) + (rng.nextDouble() - 0.5) * 0.006;
        const int at = (int) ((s * sixteenth + late) * rate);
        const float vel = 0.75f + 0.25f * rng.nextFloat();
        if (kp[step] == 'x')
            addAt (drums, kick, at, 0.9f * vel, 0.0f);
        if (sp[step] == 'x')
            addAt (drums, snare, at, 0.7f * vel, 0.05f);
        if (hp[step] == 'x')
            addAt (drums, closedHat, at, 0.35f * vel * (step % 4 == 0 ? 1.0f : 0.7f), hatPan);
        if (hp[step] == 'o')
            addAt (drums, openHat, at, 0.3f * vel, hatPan);
        if (step == 0 && (s / 16) % 8 == 0)
            addAt (drums, crash, at, 0.35f * vel, -hatPan);
        if (s % 64 >= 60 && rng.nextFloat() < 0.5f)
            addAt (drums, tom, at, 0.6f * vel, (float) (rng.nextDouble() - 0.5));
    }
    return drums;
}

// Chord progressions as semitones above the key's root, one chord per bar.
const int progressions[][4] = { { 0, 5, 7, 5 }, { 0, 9, 5, 7 }, { 0, 7, 9, 5 }, { 9, 5, 0, 7 }, { 0, 3, 8, 10 } };

juce::AudioBuffer<float> makeBass (juce::Random& rng, double rate, int length, double beat, int key, int prog)
{
    juce::AudioBuffer<float> bass (2, length);
    bass.clear();
    static const char* const rhythms[] = { "x.x.x.x.x.x.x.x.", "x..x..x.x..x..x.", "x.......x.......", "x.xx.x.xx.x.xx.x",
                                           "x...x...x...x..." };
    const char* rhythm = rhythms[rng.nextInt (5)];
    const double gate = 0.45 + 0.5 * rng.nextDouble();
    const double cutoffBase = 250.0 + 700.0 * rng.nextDouble();
    const int octave = 28 + rng.nextInt (8); // E1..B1 region for the root
    Saw saw;
    LowPass filter;
    const double sixteenth = beat / 4.0;
    float* l = bass.getWritePointer (0);
    float* r = bass.getWritePointer (1);
    double noteStart = -1.0, noteHz = 0.0;
    int lastStep = -1;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const int s = (int) (t / sixteenth);
        if (s != lastStep)
        {
            lastStep = s;
            if (rhythm[s % 16] == 'x')
            {
                const int bar = s / 16;
                const int root = progressions[prog][bar % 4];
                const int extra = (s % 16 == 14 && rng.nextFloat() < 0.3f) ? 7 : (rng.nextFloat() < 0.15f ? 12 : 0);
                noteHz = midiHz (octave + ((key + root) % 12) + extra);
                noteStart = t;
            }
        }
        float v = 0.0f;
        if (noteStart >= 0.0)
        {
            const double age = t - noteStart;
            const double len = gate * sixteenth * 2.0;
            const double env = age < 0.005 ? age / 0.005 : (age < len ? 1.0 : std::exp (-(age - len) / 0.03));
            const double cutoff = cutoffBase * (1.0 + 2.0 * std::exp (-age / 0.08));
            v = filter.process (saw.next (noteHz / rate), cutoff, rate, 0.9) * (float) env;
        }
        l[i] = r[i] = 0.45f * v;
    }
    return bass;
}

// Chords: three or four voices of detuned saws through a low-pass, spread
// across the stereo field as keyboards and pads usually are.
juce::AudioBuffer<float> makeChords (juce::Random& rng, double rate, int length, double beat, int key, int prog)
{
    juce::AudioBuffer<float> chords (2, length);
    chords.clear();
    const double width = 0.4 + 0.6 * rng.nextDouble();
    const bool stabs = rng.nextBool();
    const double cutoff = 1200.0 + 2500.0 * rng.nextDouble();
    const double bar = beat * 4.0;
    const int base = 55 + rng.nextInt (8);
    const int voices = 3 + rng.nextInt (2);
    static const int shape[2][4] = { { 0, 4, 7, 11 }, { 0, 3, 7, 10 } };
    std::vector<Saw> saws ((size_t) voices * 2);
    std::vector<LowPass> filters ((size_t) voices * 2);
    std::vector<float> pans ((size_t) voices * 2);
    std::vector<double> detune ((size_t) voices * 2);
    for (size_t v = 0; v < pans.size(); ++v)
    {
        pans[v] = (float) (width * (2.0 * rng.nextDouble() - 1.0));
        detune[v] = 1.0 + (rng.nextDouble() - 0.5) * 0.012;
        saws[v].phase = rng.nextDouble();
    }
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const int barIndex = (int) (t / bar);
        const double inBar = t - barIndex * bar;
        const int root = progressions[prog][barIndex % 4];
        const int quality = (root == 9 || root == 3) ? 1 : 0;
        double env;
        if (stabs)
        {
            const double inBeat = std::fmod (inBar, beat * 2.0) - beat * 0.5; // on the off-beats
            env = inBeat < 0.0 ? 0.0 : std::exp (-inBeat / 0.18) * std::min (1.0, inBeat / 0.004);
        }
        else
            env = std::min (1.0, inBar / 0.08) * (inBar > bar - 0.05 ? (bar - inBar) / 0.05 : 1.0);
        float left = 0.0f, right = 0.0f;
        for (int v = 0; v < voices * 2; ++v)
        {
            const int note = base + (key + root) % 12 + shape[quality][v % voices] - 12 * (v >= voices ? 0 : 0);
            const float s = filters[(size_t) v].process (saws[(size_t) v].next (midiHz (note) * detune[(size_t) v] / rate),
                                                         cutoff, rate, 0.7);
            const float angle = (pans[(size_t) v] + 1.0f) * 0.25f * juce::MathConstants<float>::pi;
            left += s * std::cos (angle);
            right += s * std::sin (angle);
        }
        chords.setSample (0, i, (float) (0.12 * env) * left);
        chords.setSample (1, i, (float) (0.12 * env) * right);
    }
    return chords;
}

const char* const words[] = { "light", "river", "night", "falling", "over", "the", "city", "again", "hold", "on",
                              "we", "are", "running", "home", "tonight", "never", "stop", "dreaming", "of", "you",
                              "summer", "rain", "in", "my", "heart", "dancing", "slow", "forever", "golden", "sky",
                              "calling", "out", "your", "name", "fire", "and", "gold", "moving", "closer", "now" };

// The voice: phrases spoken by espeak-ng, at the song's bars.
bool makeVoice (juce::Random& rng, const juce::String& set, double rate, int length, double beat,
                const juce::File& scratch, juce::AudioBuffer<float>& voice)
{
    // Disjoint voices for tuning and the sets it is checked on.
    static const char* const tuningVoices[] = { "en+m1", "en+f2", "en-us+m3", "en-us+f4", "en+Annie", "en+Andy",
                                                "en-gb+f5", "en+Michael" };
    static const char* const heldoutVoices[] = { "en+m2", "en+f1", "en-us+m5", "en-us+f3", "en+Alicia", "en+Adam",
                                                 "en-gb+m7", "en+Linda" };
    // A fresh set (new seeds) speaks with the held-out voices: none of them is tuned on.
    const auto& voices = set == "tuning" ? tuningVoices : heldoutVoices;
    const juce::String name = voices[rng.nextInt (8)];
    const int pitch = 35 + rng.nextInt (45);
    const int speed = 120 + rng.nextInt (60);

    voice.setSize (2, length);
    voice.clear();
    const double bar = beat * 4.0;
    const float pan = (float) ((rng.nextDouble() - 0.5) * 0.1);
    int phrase = 0;
    for (double at = bar * (1 + rng.nextInt (2)); at < length / rate - 1.0; at += bar * (2 + rng.nextInt (2)))
    {
        juce::String text;
        const int count = 4 + rng.nextInt (5);
        for (int w = 0; w < count; ++w)
            text << words[rng.nextInt ((int) std::size (words))] << " ";
        const auto wav = scratch.getChildFile ("phrase" + juce::String (phrase++) + ".wav");
        juce::ChildProcess espeak;
        const juce::StringArray command { "espeak-ng", "-v", name, "-p", juce::String (pitch), "-s", juce::String (speed),
                                          "-w", wav.getFullPathName(), text.trim() };
        if (! espeak.start (command, 0) || ! espeak.waitForProcessToFinish (20000) || espeak.getExitCode() != 0)
        {
            espeak.kill();
            std::fprintf (stderr, "espeak-ng failed (install espeak-ng)\n");
            return false;
        }
        juce::AudioBuffer<float> spoken;
        if (! readResampled (wav, rate, 1.0, spoken))
            return false;
        addAt (voice, spoken, (int) (at * rate), 0.6f, pan);
        wav.deleteFile();
    }
    return true;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

bool makeSong (const juce::String& set, int seed, double seconds, double rate, const juce::File& folder)
{
    juce::Random rng ((set == "heldout" ? 100000 : set == "fresh" ? 200000 : 0) + seed);
    const int length = (int) (seconds * rate);
    const double bpm = 84.0 + 56.0 * rng.nextDouble();
    const double beat = 60.0 / bpm;
    const double swing = rng.nextFloat() < 0.3f ? 0.15 + 0.15 * rng.nextDouble() : 0.0;
    const int key = rng.nextInt (12);
    const int prog = rng.nextInt ((int) std::size (progressions));

    Kit kit;
    if (! findKit (rng.nextInt (3), kit))
        return false;
    folder.createDirectory();

    juce::AudioBuffer<float> stems[4];
    stems[1] = makeDrums (rng, kit, rate, length, beat, swing);
    stems[2] = makeBass (rng, rate, length, beat, key, prog);
    stems[3] = makeChords (rng, rate, length, beat, key, prog);
    if (! makeVoice (rng, set, rate, length, beat, folder, stems[0]))
        return false;

    // Balance: each stem at a random level around a common loudness.
    for (auto& s : stems)
    {
        const float rms = std::sqrt ((s.getRMSLevel (0, 0, length) * s.getRMSLevel (0, 0, length)
                                      + s.getRMSLevel (1, 0, length) * s.getRMSLevel (1, 0, length)) * 0.5f);
        if (rms > 0.0f)
            s.applyGain (0.1f / rms * juce::Decibels::decibelsToGain ((float) (rng.nextDouble() * 8.0 - 4.0)));
    }
    juce::AudioBuffer<float> mix (2, length);
    mix.clear();
    for (auto& s : stems)
        for (int ch = 0; ch < 2; ++ch)
            mix.addFrom (ch, 0, s, ch, 0, length);
    const float peak = mix.getMagnitude (0, length);
    const float gain = peak > 0.9f ? 0.9f / peak : 1.0f;
    mix.clear();
    for (auto& s : stems)
    {
        s.applyGain (gain);
        for (int ch = 0; ch < 2; ++ch)
            mix.addFrom (ch, 0, s, ch, 0, length);
    }

    static const char* const names[] = { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };
    for (int i = 0; i < 4; ++i)
        if (! writeFloatWav (folder.getChildFile (names[i]), stems[i], rate))
            return false;
    // The mix is the sum of the stems as written (float), so the truth adds up
    // exactly.
    return writeFloatWav (folder.getChildFile ("mix.wav"), mix, rate);
}

bool makeCorpus (const CorpusPlan& plan, const juce::File& folder)
{
    for (int i = 1; i <= plan.songs; ++i)
    {
        const auto songFolder = folder.getChildFile ("song" + juce::String (i).paddedLeft ('0', 2));
        if (! makeSong (plan.set, i, plan.seconds, plan.sampleRate, songFolder))
            return false;
    }
    return true;
}
} // namespace brimza::bench
