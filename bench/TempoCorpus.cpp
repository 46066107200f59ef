// Builds a corpus of music with a known tempo and first downbeat, for
// measuring tempo and beat analysis on more than clean loops:
//
//   brimza_tempo_corpus DIR [COUNT [SEED [STYLE,...]]]
//
// writes COUNT stereo 44.1 kHz WAV files into DIR and DIR/truth.tsv with one
// line per file: name, style, tempo (BPM), first downbeat (s), beats per bar,
// length (s). The drums are the one-shots of Debian's hydrogen-data kits
// (played at their velocity layers, some kits re-pitched or mixed), on an
// exact grid; bass, chords, pads and arpeggios are synthesised here. Styles
// cover straight, swung, syncopated, half-time and 3/4 feels; a track may
// open with a tempo-less intro, drop its drums for a breakdown and end its
// phrases with fills. The same seed gives the same corpus. Naming styles
// (as in the file names, e.g. "drum-and-bass,pop") keeps to those.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>
#include "platform/SongFormats.h"

namespace
{
constexpr double rate = 44100.0;

// One-shot sample, mono at 44.1 kHz.
using Sample = std::vector<float>;

juce::AudioFormatManager& formats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        brimza::songformats::registerSongFormats (manager);
    return manager;
}

Sample load (const juce::File& file, double pitch)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr)
    {
        std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        return {};
    }
    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, n);
    reader->read (&buffer, 0, n, 0, true, true);
    const double step = pitch * reader->sampleRate / rate;
    Sample out;
    for (double t = 0.0; t < n - 1; t += step)
    {
        const int i = (int) t;
        const float frac = (float) (t - i);
        float v = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            v += buffer.getSample (c, i) * (1.0f - frac) + buffer.getSample (c, i + 1) * frac;
        out.push_back (v / (float) buffer.getNumChannels());
    }
    return out;
}

// A drum voice: velocity layers from soft to hard.
struct Voice
{
    std::vector<Sample> layers;
    float pan = 0.0f;

    const Sample* pick (float velocity) const
    {
        if (layers.empty())
            return nullptr;
        const int i = juce::jlimit (0, (int) layers.size() - 1, (int) (velocity * (float) layers.size()));
        return &layers[(size_t) i];
    }
};

enum Instrument
{
    kick,
    snare,
    clap,
    rim,
    hat,
    openHat,
    ride,
    crash,
    tomHigh,
    tomLow,
    cowbell,
    clave,
    conga,
    shaker,
    instrumentCount
};

using Kit = std::vector<Voice>;

const juce::File kits ("/usr/share/hydrogen/data/drumkits");

Voice rockVoice (const juce::String& stem, double pitch, float pan = 0.0f)
{
    Voice v;
    v.pan = pan;
    for (const char* layer : { "Softest", "Soft", "Med", "Hard", "Hardest" })
    {
        const auto f = kits.getChildFile ("GMRockKit").getChildFile (stem + "-" + layer + ".wav");
        if (f.existsAsFile())
            v.layers.push_back (load (f, pitch));
    }
    if (v.layers.empty())
    {
        const auto f = kits.getChildFile ("GMRockKit").getChildFile (stem + ".wav");
        if (f.existsAsFile())
            v.layers.push_back (load (f, pitch));
    }
    return v;
}

Voice tr808Voice (const juce::String& name, double pitch, float pan = 0.0f)
{
    Voice v;
    v.pan = pan;
    v.layers.push_back (load (kits.getChildFile ("TR808EmulationKit").getChildFile ("808_" + name + ".flac"), pitch));
    return v;
}

Kit rockKit (double pitch)
{
    Kit k ((size_t) instrumentCount);
    k[kick] = rockVoice ("Kick", pitch);
    k[snare] = rockVoice ("Snare", pitch, 0.1f);
    k[clap] = rockVoice ("HandClap", pitch, -0.1f);
    k[rim] = rockVoice ("SideStick", pitch, 0.1f);
    k[hat] = rockVoice ("HatClosed", pitch, 0.35f);
    k[openHat] = rockVoice ("HatOpen", pitch, 0.35f);
    k[ride] = rockVoice ("Ride", pitch, -0.4f);
    k[crash] = rockVoice ("Crash", pitch, -0.3f);
    k[tomHigh] = rockVoice ("Tom1", pitch, 0.3f);
    k[tomLow] = rockVoice ("TomFloor", pitch, -0.3f);
    k[cowbell] = rockVoice ("Cowbell", pitch, 0.2f);
    k[clave] = rockVoice ("SideStick", pitch * 1.3, -0.2f);
    k[conga] = rockVoice ("Tom2", pitch * 1.4, 0.4f);
    k[shaker] = rockVoice ("HatPedal", pitch * 1.2, -0.4f);
    return k;
}

Kit tr808Kit (double pitch)
{
    Kit k ((size_t) instrumentCount);
    k[kick] = tr808Voice ("Kick_Long", pitch);
    k[snare] = tr808Voice ("Snare_1", pitch, 0.1f);
    k[clap] = tr808Voice ("Clap", pitch, -0.1f);
    k[rim] = tr808Voice ("Snare_2", pitch, 0.1f);
    k[hat] = tr808Voice ("Hat_Closed", pitch, 0.35f);
    k[openHat] = tr808Voice ("Hat_Open", pitch, 0.35f);
    k[ride] = tr808Voice ("Cymbal", pitch * 1.2, -0.4f);
    k[crash] = tr808Voice ("Cymbal", pitch, -0.3f);
    k[tomHigh] = tr808Voice ("Tom_Hi", pitch, 0.3f);
    k[tomLow] = tr808Voice ("Tom_Low", pitch, -0.3f);
    k[cowbell] = tr808Voice ("Cowbell", pitch, 0.2f);
    k[clave] = tr808Voice ("Clave", pitch, -0.2f);
    k[conga] = tr808Voice ("Conga", pitch, 0.4f);
    k[shaker] = tr808Voice ("Shaker", pitch, -0.4f);
    return k;
}

// An 808 low end and hats under acoustic snare and toms.
Kit hybridKit (const Kit& rock, const Kit& machine)
{
    Kit k = rock;
    k[kick] = machine[kick];
    k[hat] = machine[hat];
    k[openHat] = machine[openHat];
    k[clap] = machine[clap];
    k[shaker] = machine[shaker];
    return k;
}

// A style: a grid pattern per instrument (one character per step, the bar
// length divided evenly; 'X' accent, 'x' normal, 'o' ghost, '.' rest;
// patterns may span several bars), tempo range and swing of odd sixteenths.
struct Part
{
    Instrument instrument;
    const char* steps;
};

struct Style
{
    const char* name;
    double minBpm, maxBpm;
    int beatsPerBar;
    double swing; // 0.5 straight, 0.66 full triplet swing of the odd 16ths
    std::vector<std::vector<Part>> variants;
    const char* bass; // bass rhythm over one bar
    bool rolls = false; // trap hat rolls
};

const std::vector<Style>& styles()
{
    static const std::vector<Style> all {
        { "house", 118, 128, 4, 0.5,
          { { { kick, "X...X...X...X..." }, { clap, "....x.......x..." }, { openHat, "..x...x...x...x." }, { shaker, "oxoooxoooxoooxoo" } },
            { { kick, "X...X...X...X..." }, { snare, "....x.......x..." }, { hat, "..x...x...x...x." }, { hat, "o.o.o.o.o.o.o.o." } } },
          "..x...x...x...x." },
        { "techno", 125, 135, 4, 0.5,
          { { { kick, "X...X...X...X..." }, { openHat, "..x...x...x...x." }, { hat, "oooooooooooooooo" }, { rim, "......o.......o." } },
            { { kick, "X...X...X...X..." }, { clap, "....x.......x..." }, { hat, "oxoxoxoxoxoxoxox" } } },
          "x..xx..xx..xx..x" },
        { "disco", 110, 122, 4, 0.5,
          { { { kick, "X...X...X...X..." }, { snare, "....x.......x..." }, { hat, "x.x.x.x.x.x.x.x." }, { openHat, "..x...x...x...x." } } },
          "x.x.x.x.x.x.x.x." },
        { "pop", 100, 118, 4, 0.5,
          { { { kick, "X.....x.X......." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.......X.x....." }, { clap, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." }, { shaker, "oooooooooooooooo" } } },
          "X.....x.X......." },
        { "rock", 100, 145, 4, 0.5,
          { { { kick, "X.......X.x....." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.x.....X.x....." }, { snare, "....X.......X..." }, { ride, "x.x.x.x.x.x.x.x." } } },
          "x.x.x.x.x.x.x.x." },
        { "punk", 160, 180, 4, 0.5,
          { { { kick, "X.......X......." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X...X...X...X..." }, { snare, "....X.......X..." }, { ride, "x.x.x.x.x.x.x.x." } } },
          "x.x.x.x.x.x.x.x." },
        { "drum and bass", 165, 176, 4, 0.5,
          { { { kick, "X.........X....." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.........X....." }, { snare, "....X..o....X..o" }, { hat, "xoxoxoxoxoxoxoxo" }, { ride, "x...x...x...x..." } },
            // Half-time: one snare a bar, on the third beat, over sixteenth hats.
            { { kick, "X.........X....." }, { snare, "........X......." }, { hat, "xoxoxoxoxoxoxoxo" }, { shaker, "..o...o...o...o." } } },
          "X.........X....." },
        { "jungle", 160, 175, 4, 0.5,
          { { { kick, "X.X.......XX...." }, { snare, "....X..o.o.oX..o" }, { ride, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.X.......X....." }, { snare, "....X..o.X..X..o" }, { hat, "x.x.x.x.x.x.x.x." } } },
          "X...........X..." },
        { "breakbeat", 122, 138, 4, 0.5,
          { { { kick, "X.....X...X....." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.X.....X.X....." }, { snare, "....X..o....X..." }, { hat, "xoxoxoxoxoxoxoxo" } } },
          "X.....X...X....." },
        { "boom bap", 84, 98, 4, 0.62,
          { { { kick, "X......x..X....." }, { snare, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" } },
            { { kick, "X.x.......X..x.." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." }, { shaker, "oooooooooooooooo" } } },
          "X......x..X....." },
        { "hip hop", 80, 100, 4, 0.5,
          { { { kick, "X......X..X....." }, { clap, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } } },
          "X......X..X....." },
        { "ballad", 62, 80, 4, 0.5,
          { { { kick, "X.......x......." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X.......X.x....." }, { rim, "....X.......X..." }, { ride, "x...x...x...x..." }, { shaker, "o.o.o.o.o.o.o.o." } } },
          "X.......X......." },
        { "waltz", 84, 120, 3, 0.5,
          { { { kick, "X..........." }, { snare, "....x...x..." }, { hat, "x.x.x.x.x.x." } },
            { { kick, "X..........." }, { rim, "....x...x..." }, { ride, "x...x...x..." } } },
          "X...x...x..." },
        { "dembow", 88, 102, 4, 0.5,
          { { { kick, "X...X...X...X..." }, { snare, "...x..x....x..x." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X...X...X...X..." }, { rim, "...x..x....x..x." }, { shaker, "xoxoxoxoxoxoxoxo" } } },
          "X..x..x.X..x..x." },
        { "son", 96, 124, 4, 0.5,
          { { { clave, "x.....x.....x.......x...x......." }, { kick, "...x...X...x...X" }, { conga, "..x.x.xx..x.x.xx" }, { cowbell, "x...x...x...x..." } },
            // Clave the other way round, a kick on one and three and the bell on the beats.
            { { clave, "....x...x.......x.....x.....x..." }, { kick, "X.......X......." }, { conga, "..xx..x...xx..x." }, { cowbell, "x.x.x.x.x.x.x.x." } } },
          "X..x..x.X..x..x." },
        { "trap", 130, 150, 4, 0.5,
          { { { kick, "X.........X..x.." }, { clap, "........X......." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X......X..X....." }, { snare, "........X......." }, { hat, "xxxxxxxxxxxxxxxx" } } },
          "X.........X..x..", true },
        { "funk", 95, 115, 4, 0.54,
          { { { kick, "X.x....x..X....." }, { snare, "....X..o.o..X..o" }, { hat, "xoxoxoxoxoxoxoxo" } } },
          "X.x....x..X....." },
        { "shuffle", 88, 124, 4, 0.5,
          { { { kick, "X.....X....." }, { snare, "...X.....X.." }, { hat, "X.xX.xX.xX.x" } },
            { { kick, "X..X..X..X.." }, { snare, "...X.....X.." }, { ride, "x.xx.xx.xx.x" } } },
          "X.xX.xX.xX.x" },
        { "two step", 128, 136, 4, 0.6,
          { { { kick, "X.....x...x....." }, { snare, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" } } },
          "X.....x...x....." },
        { "electro", 118, 132, 4, 0.5,
          { { { kick, "X..x..x...X....." }, { clap, "....X.......X..." }, { hat, "xoxoxoxoxoxoxoxo" }, { cowbell, "..o.......o....." } } },
          "X..x..x...X....." },
        { "downtempo", 74, 95, 4, 0.58,
          { { { kick, "X.......x.x....." }, { snare, "....X.......X..." }, { hat, "x.x.x.x.x.x.x.x." } },
            { { kick, "X..x......x....." }, { rim, "....X.......X..." }, { shaker, "xoxoxoxoxoxoxoxo" } } },
          "X..x......x....." },
    };
    return all;
}

// Equal-tempered frequency of a MIDI note.
double frequency (double note)
{
    return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
}

struct Mix
{
    juce::AudioBuffer<float> audio;

    void add (const Sample& s, double time, float gain, float pan)
    {
        const int start = (int) std::llround (time * rate);
        const float left = gain * std::sqrt (0.5f * (1.0f - pan)), right = gain * std::sqrt (0.5f * (1.0f + pan));
        for (size_t i = 0; i < s.size(); ++i)
        {
            const int at = start + (int) i;
            if (at < 0)
                continue;
            if (at >= audio.getNumSamples())
                break;
            audio.addSample (0, at, s[i] * left);
            audio.addSample (1, at, s[i] * right);
        }
    }

    // A synthesised note: oscillator mix with its own envelope.
    enum class Tone
    {
        bass,
        pluck,
        pad,
        stab
    };

    void note (Tone tone, double note, double time, double length, float gain, float pan, juce::Random& random)
    {
        const double f = frequency (note);
        const double attack = tone == Tone::pad ? 0.4 + 0.8 * random.nextDouble() : (tone == Tone::bass ? 0.004 : 0.002);
        const double release = tone == Tone::pad ? 0.6 : 0.05;
        const double decay = tone == Tone::pluck ? 0.18 : (tone == Tone::stab ? 0.12 : (tone == Tone::bass ? 0.6 : 10.0));
        const int start = (int) std::llround (time * rate);
        const int count = (int) ((length + release) * rate);
        const float left = std::sqrt (0.5f * (1.0f - pan)), right = std::sqrt (0.5f * (1.0f + pan));
        double p1 = random.nextDouble(), p2 = random.nextDouble(), p3 = random.nextDouble();
        float lp = 0.0f;
        const float cut = tone == Tone::bass ? 0.08f : (tone == Tone::pad ? 0.05f : 0.25f);
        for (int i = 0; i < count; ++i)
        {
            const int at = start + i;
            if (at < 0)
                continue;
            if (at >= audio.getNumSamples())
                break;
            const double t = i / rate;
            double env = std::min (1.0, t / attack) * std::exp (-t / decay);
            if (t > length)
                env *= std::exp (-(t - length) / (release * 0.3));
            double v;
            if (tone == Tone::bass)
                v = std::sin (juce::MathConstants<double>::twoPi * p1) + 0.3 * (2.0 * p2 - 1.0);
            else
                v = (2.0 * p1 - 1.0) + (2.0 * p2 - 1.0) + 0.5 * (2.0 * p3 - 1.0);
            p1 = std::fmod (p1 + f / rate, 1.0);
            p2 = std::fmod (p2 + f * (tone == Tone::bass ? 1.0 : 1.004) / rate, 1.0);
            p3 = std::fmod (p3 + f * 0.996 / rate, 1.0);
            lp += cut * ((float) v - lp);
            const float y = lp * (float) env * gain;
            audio.addSample (0, at, y * left);
            audio.addSample (1, at, y * right);
        }
    }
};

struct Track
{
    juce::String style;
    double bpm, firstDownbeat, seconds;
    int beatsPerBar;
};

Track generate (const juce::File& file, const std::vector<Kit>& kitChoices, const Style& style, juce::Random& random)
{
    Track track;
    track.style = style.name;
    track.bpm = style.minBpm + (style.maxBpm - style.minBpm) * random.nextDouble();
    track.beatsPerBar = style.beatsPerBar;
    track.seconds = 35.0 + 25.0 * random.nextDouble();

    const double beat = 60.0 / track.bpm;
    const double barLength = beat * style.beatsPerBar;

    // A tempo-less intro of pads (and loose plucks) on some tracks, else a
    // short silence or none.
    const double dice = random.nextDouble();
    const bool freeIntro = dice < 0.3;
    const double leadIn = freeIntro ? 2.0 + 6.0 * random.nextDouble() : (dice < 0.6 ? 0.0 : 1.5 * random.nextDouble());
    track.firstDownbeat = leadIn;

    const Kit& kit = kitChoices[(size_t) random.nextInt ((int) kitChoices.size())];
    const auto& variant = style.variants[(size_t) random.nextInt ((int) style.variants.size())];

    Mix mix;
    mix.audio.setSize (2, (int) (track.seconds * rate));
    mix.audio.clear();

    const int bars = (int) std::ceil ((track.seconds - leadIn) / barLength) + 1;
    const bool breakdown = random.nextDouble() < 0.35 && bars > 14;
    const int breakdownStart = breakdown ? 8 + random.nextInt (std::max (1, bars - 14)) : -1;
    const int breakdownBars = 2 + random.nextInt (3);
    const bool fills = random.nextDouble() < 0.6;
    const bool crashes = random.nextDouble() < 0.6;
    const float drumGain = 0.8f, jitter = 0.0015f;

    // Harmony: a four-chord loop in a random key.
    const int key = 36 + random.nextInt (12);
    static const int progressions[][4] = { { 0, 5, 3, 4 }, { 0, 3, 4, 4 }, { 5, 3, 0, 4 }, { 0, 5, 1, 4 }, { 0, 6, 5, 4 } };
    static const int scale[] = { 0, 2, 4, 5, 7, 9, 11 };
    const auto& progression = progressions[random.nextInt (5)];
    auto chordNotes = [&] (int bar) {
        const int degree = progression[(bar / 2 + 4) % 4];
        std::vector<int> notes;
        for (int k = 0; k < 3; ++k)
        {
            const int d = degree + 2 * k;
            notes.push_back (key + 12 + scale[d % 7] + 12 * (d / 7));
        }
        return notes;
    };

    const bool hasPad = random.nextDouble() < 0.6;
    const bool hasStabs = ! hasPad || random.nextDouble() < 0.3;
    const bool hasArp = random.nextDouble() < 0.5;
    const int arpDivision = random.nextBool() ? 2 : 4; // notes per beat
    const float bassGain = 0.35f + 0.25f * random.nextFloat();

    // Intro: pads without pulse, and plucks at irregular times.
    if (freeIntro)
    {
        const auto notes = chordNotes (0);
        for (int n : notes)
            mix.note (Mix::Tone::pad, n + 12, 0.0, leadIn, 0.05f, random.nextFloat() - 0.5f, random);
        for (double t = 0.3 + random.nextDouble(); t < leadIn - 0.3; t += 0.4 + 1.3 * random.nextDouble())
            mix.note (Mix::Tone::pluck, notes[(size_t) random.nextInt (3)] + 24, t, 0.3, 0.06f, 0.3f, random);
    }

    for (int bar = 0; bar < bars; ++bar)
    {
        const double barStart = leadIn + bar * barLength;
        if (barStart >= track.seconds)
            break;
        const bool drumsOut = breakdown && bar >= breakdownStart && bar < breakdownStart + breakdownBars;
        const bool fillBar = fills && bar % 8 == 7;
        const auto notes = chordNotes (bar);

        // Drums.
        if (! drumsOut)
        {
            for (const auto& part : variant)
            {
                const int length = (int) std::strlen (part.steps);
                const int stepsPerBar = length > style.beatsPerBar * 4 && length % (style.beatsPerBar * 4) == 0
                                            ? style.beatsPerBar * 4
                                            : length;
                const int offset = (bar % (length / stepsPerBar)) * stepsPerBar;
                const double stepLength = barLength / stepsPerBar;
                const bool sixteenths = stepsPerBar == style.beatsPerBar * 4;
                for (int s = 0; s < stepsPerBar; ++s)
                {
                    const char c = part.steps[offset + s];
                    if (c == '.')
                        continue;
                    // Fills replace the last two beats of a phrase.
                    const double position = (double) s / stepsPerBar * style.beatsPerBar;
                    if (fillBar && position >= style.beatsPerBar - 2 && part.instrument != hat && part.instrument != ride)
                        continue;
                    double t = barStart + s * stepLength;
                    if (sixteenths && s % 2 == 1)
                        t += (style.swing - 0.5) * 2.0 * stepLength;
                    t += (random.nextFloat() * 2.0f - 1.0f) * jitter;
                    float velocity = c == 'X' ? 0.95f : (c == 'x' ? 0.7f : 0.35f);
                    velocity = juce::jlimit (0.05f, 1.0f, velocity + 0.1f * (random.nextFloat() - 0.5f));
                    if (const auto* sample = kit[(size_t) part.instrument].pick (velocity))
                        mix.add (*sample, t, drumGain * velocity, kit[(size_t) part.instrument].pan);
                }
            }
            if (fillBar)
            {
                const int fillSteps = style.beatsPerBar == 3 ? 8 : 8;
                for (int s = 0; s < fillSteps; ++s)
                {
                    const double t = barStart + (style.beatsPerBar - 2) * beat + s * beat / 4.0;
                    const Instrument which = s < 3 ? snare : (s < 6 ? tomHigh : tomLow);
                    const float velocity = 0.5f + 0.06f * s;
                    if (const auto* sample = kit[(size_t) which].pick (velocity))
                        mix.add (*sample, t, drumGain * velocity, kit[(size_t) which].pan);
                }
            }
            if (crashes && bar % 8 == 0)
                if (const auto* sample = kit[crash].pick (0.8f))
                    mix.add (*sample, barStart, drumGain * 0.6f, kit[crash].pan);
            if (style.rolls && bar % 2 == 1)
            {
                // A hat roll in triplets or 32nds over the last beat.
                const int count = random.nextBool() ? 6 : 8;
                for (int k = 0; k < count; ++k)
                    if (const auto* sample = kit[hat].pick (0.5f))
                        mix.add (*sample, barStart + 3.0 * beat + k * beat / count, drumGain * 0.45f, kit[hat].pan);
            }
        }

        // Bass on its rhythm, following the chord root.
        if (! drumsOut)
        {
            const int length = (int) std::strlen (style.bass);
            const double stepLength = barLength / length;
            for (int s = 0; s < length; ++s)
            {
                if (style.bass[s] == '.')
                    continue;
                int end = s + 1;
                while (end < length && style.bass[end] == '.')
                    ++end;
                double t = barStart + s * stepLength;
                if (length == style.beatsPerBar * 4 && s % 2 == 1)
                    t += (style.swing - 0.5) * 2.0 * stepLength;
                const int root = notes[0] - 12 - (notes[0] - key >= 12 ? 12 : 0);
                mix.note (Mix::Tone::bass, root + (style.bass[s] == 'x' && s % 4 == 2 ? 12 : 0), t, (end - s) * stepLength * 0.8,
                          bassGain * (style.bass[s] == 'X' ? 1.0f : 0.8f), 0.0f, random);
            }
        }

        // Harmony: a pad over the bar or off-beat stabs.
        if (hasPad)
            for (int n : notes)
                mix.note (Mix::Tone::pad, n + 12, barStart, barLength, 0.035f, random.nextFloat() - 0.5f, random);
        if (hasStabs && ! drumsOut)
            for (int b = 0; b < style.beatsPerBar; ++b)
                for (int n : notes)
                    mix.note (Mix::Tone::stab, n + 12, barStart + (b + 0.5) * beat, beat * 0.3, 0.04f, 0.2f, random);
        if (hasArp)
            for (int k = 0; k < style.beatsPerBar * arpDivision; ++k)
                mix.note (Mix::Tone::pluck, notes[(size_t) k % 3] + 24 + (k / 3 % 2) * 12, barStart + k * beat / arpDivision,
                          beat / arpDivision, 0.05f, -0.3f, random);
    }

    // A fade-out over the last seconds, and a level below full scale.
    const int total = mix.audio.getNumSamples();
    const int fade = (int) (3.0 * rate);
    for (int c = 0; c < 2; ++c)
        mix.audio.applyGainRamp (c, total - fade, fade, 1.0f, 0.0f);
    const float peak = mix.audio.getMagnitude (0, total);
    if (peak > 0.0f)
        mix.audio.applyGain ((0.5f + 0.4f * random.nextFloat()) / peak);

    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    if (writer == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return track;
    }
    stream.release();
    writer->writeFromAudioSampleBuffer (mix.audio, 0, total);
    return track;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s DIR [COUNT [SEED [STYLE,...]]]\n", argv[0]);
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const int count = argc >= 3 ? std::atoi (argv[2]) : 84;
    const juce::int64 seed = argc >= 4 ? std::atoll (argv[3]) : 1;
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    if (! kits.isDirectory())
    {
        std::fprintf (stderr, "hydrogen-data drum kits are not installed in %s\n", kits.getFullPathName().toRawUTF8());
        return 1;
    }

    // Kits: both as shipped, re-pitched up and down, and 808/acoustic
    // hybrids.
    const Kit rock = rockKit (1.0), machine = tr808Kit (1.0);
    const std::vector<Kit> kitChoices { rock,          machine,        hybridKit (rock, machine), rockKit (0.88), tr808Kit (1.12),
                                        rockKit (1.1), tr808Kit (0.9), hybridKit (rockKit (0.94), tr808Kit (1.06)) };

    juce::StringArray wanted;
    if (argc >= 5)
        wanted.addTokens (argv[4], ",", {});
    std::vector<Style> all;
    for (const auto& style : styles())
        if (wanted.isEmpty() || wanted.contains (juce::String (style.name).replace (" ", "-")))
            all.push_back (style);
    if (all.empty())
    {
        std::fprintf (stderr, "no such style: %s\n", argv[4]);
        return 2;
    }

    juce::Random random (seed);
    juce::String truth ("name\tstyle\tbpm\tfirst_downbeat\tbeats_per_bar\tseconds\n");
    for (int i = 0; i < count; ++i)
    {
        // Every style in turn, so any count spreads over all of them.
        const auto& style = all[(size_t) (i % (int) all.size())];
        const auto name = juce::String (i).paddedLeft ('0', 3) + "-" + juce::String (style.name).replace (" ", "-") + ".wav";
        const auto track = generate (folder.getChildFile (name), kitChoices, style, random);
        truth << name << "\t" << track.style << "\t" << juce::String (track.bpm, 4) << "\t"
              << juce::String (track.firstDownbeat, 4) << "\t" << track.beatsPerBar << "\t"
              << juce::String (track.seconds, 3) << "\n";
        std::printf ("%s\t%.2f BPM\n", name.toRawUTF8(), track.bpm);
        std::fflush (stdout);
    }
    if (! folder.getChildFile ("truth.tsv").replaceWithText (truth))
        return 1;
    return 0;
}
