#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza::test
{
// A drum loop of known tempo and phase. The first downbeat falls at `leadIn`
// seconds; before it the audio is digital silence. Every style accents the
// downbeat with a louder kick.
struct DrumPattern
{
    enum class Style
    {
        fourOnTheFloor, // kick on every beat, snare on 2 and 4, hats on the off-beats
        backBeat,       // kick on 1 and 3, snare on 2 and 4, hats on every eighth
        kickOnly        // a plain click track of kicks on every beat
    };

    double bpm = 120.0;
    double seconds = 30.0;
    double leadIn = 0.0;
    double sampleRate = 44100.0;
    int channels = 2;
    Style style = Style::fourOnTheFloor;
};

juce::AudioBuffer<float> synthesiseDrums (const DrumPattern& pattern);

// A groove written as one bar of steps per drum, as a drummer's grid: 'X' a
// loud hit, 'x' a normal one, 'o' a soft one, '.' a rest. All patterns have
// `stepsPerBeat` steps per beat; every other step comes `swing` of the way
// through its pair of steps (0.5: straight). The first downbeat is at 0.
struct Groove
{
    double bpm = 120.0;
    int stepsPerBeat = 4;
    double swing = 0.5;
    const char* kick = "";
    const char* snare = "";
    const char* hat = "";
    double seconds = 30.0;
};

juce::AudioBuffer<float> synthesiseGroove (const Groove& groove, double sampleRate);

// Writes a WAV file (16-bit unless told) with optional metadata; false on failure.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
               const juce::StringPairArray& metadata = {}, int bitsPerSample = 16);

// Writes `seconds` of a stereo 440 Hz tone at 44.1 kHz to `file` (its folder
// made first); returns `file`, or no file when it cannot be written.
juce::File writeTone (const juce::File& file, double seconds = 2.0);

// Runs a command and returns its exit code (-1 when it cannot be
// started), with its output in `output`.
int runCommand (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 60000);
} // namespace brimza::test
