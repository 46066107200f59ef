// A peer for the tempo comparison, not part of the program: the tempo and
// first beat that libqm-dsp's TempoTrackV2 beat tracker finds.
//
//   brimza_qm_tempo FILE  ->  BPM<TAB>FIRST_BEAT_SECONDS
//
// Decodes the file with the framework (as our own tool does), mixes it to
// mono, feeds the complex spectral difference detection function (adaptive
// whitening) to the tracker and reports the tempo of the line through its
// beats and the first tracked beat. The tracker's weightings are counted
// in detection frames made for 512-sample hops at 44.1 kHz (86 frames a
// second): the hop keeps that frame rate at every file rate (512 at 44.1 kHz,
// 186 at 16 kHz), the frame is the power of two that gives bins of at most
// 50 Hz (1024 at 44.1 kHz), as the tracker's hosts use it.
#include <juce_audio_formats/juce_audio_formats.h>

#include <qm-dsp/dsp/onsets/DetectionFunction.h>
#include <qm-dsp/dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "platform/SongFormats.h"

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])));
    if (reader == nullptr)
        return 1;

    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, n);
    if (! reader->read (&audio, 0, n, 0, true, true))
        return 1;

    const int step = std::max (1, (int) std::lround (reader->sampleRate * 512.0 / 44100.0));
    int frame = 1;
    while (frame < reader->sampleRate / 50.0)
        frame *= 2;
    DFConfig config {};
    config.stepSize = step;
    config.frameLength = frame;
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3.0;
    config.adaptiveWhitening = true;
    config.whiteningRelaxCoeff = -1.0;
    config.whiteningFloor = -1.0;
    DetectionFunction detection (config);

    std::vector<double> df, window ((size_t) frame);
    for (int start = 0; start + frame <= n; start += step)
    {
        for (int i = 0; i < frame; ++i)
        {
            double v = 0.0;
            for (int c = 0; c < audio.getNumChannels(); ++c)
                v += audio.getSample (c, start + i);
            window[(size_t) i] = v / audio.getNumChannels();
        }
        df.push_back (detection.processTimeDomain (window.data()));
    }
    // The tracker skips the first two detection values, as its own hosts do.
    if (df.size() > 2)
        df.erase (df.begin(), df.begin() + 2);

    TempoTrackV2 tracker ((float) reader->sampleRate, step);
    // The tracker fills a beat period per detection value into a vector
    // its caller has sized.
    std::vector<double> periods (df.size(), 0.0), tempi, beats;
    tracker.calculateBeatPeriod (df, periods, tempi);
    tracker.calculateBeats (df, periods, beats);
    if (beats.size() < 2)
        return 1;

    std::vector<double> intervals;
    for (size_t i = 1; i < beats.size(); ++i)
        intervals.push_back (beats[i] - beats[i - 1]);
    std::nth_element (intervals.begin(), intervals.begin() + (long) intervals.size() / 2, intervals.end());
    const double median = intervals[intervals.size() / 2];

    // The beats fall on whole detection frames, so the median interval alone
    // is a tempo rounded to a frame (120 BPM reads 120.19, a drift of 45 ms
    // over half a minute): the tempo is the slope of the line through every
    // tracked beat against its count of median beats from the first, which
    // is what a constant grid drawn from this tracker would use.
    double count = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (const double b : beats)
    {
        const double k = std::round ((b - beats[0]) / median);
        count += 1.0;
        sx += k;
        sy += b;
        sxx += k * k;
        sxy += k * b;
    }
    const double spread = count * sxx - sx * sx;
    const double period = spread > 0.0 ? (count * sxy - sx * sy) / spread : median;
    const double hop = step / reader->sampleRate;
    const double bpm = 60.0 / (period * hop);
    std::printf ("%.3f\t%.4f\n", bpm, (beats[0] + 2.0) * hop);
    return 0;
}
