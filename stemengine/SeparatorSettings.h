#pragma once

#include <juce_core/juce_core.h>

namespace brimza::stems
{
// The tunable values of the separation. The engine reads them from its
// settings file ("stem-engine.json" beside the library, passed in as the
// model path); a key the file leaves out keeps its value here.
struct SeparatorSettings
{
    // The trained mask network's file, beside the settings file; empty for
    // the hand-made masks below.
    juce::String model;
    // With the network: below about this frequency (a soft crossover this
    // many octaves wide) the network's drums and bass together are shared
    // between them as the hand-made masks below share them, as far as those
    // are sure; 0 leaves them to the network. The masks take from the bass
    // for the drums only in a kick hit's first `drumBassAttackSeconds` (after
    // its onset), and from the drums for the bass only within
    // `drumBassLineHz` (a standard deviation) of the bass note's overtones.
    double drumBassSplitHz = 0.0;
    double drumBassSplitOctaves = 0.5;
    double drumBassAttackSeconds = 0.09;
    double drumBassLineHz = 5.4;
    // With the network: expectation-maximisation iterations of a stereo
    // Wiener filter after the masks (0: the masks alone). It tells apart
    // stems of one spectrum by where they sit between the channels, which a
    // mask the same for both channels cannot. Its stems' spatial
    // covariances hold over blocks of about `wienerBlockSeconds` (at most
    // 30: the network's pieces grow to a block, and the spectra held with
    // them); the mixture's covariance gets `wienerRegularisation` of the
    // mix's power on its diagonal before it is inverted. `wienerBeforeSplit` filters the
    // network's masks and shares the filtered drums and bass by the low-band
    // split afterwards, instead of filtering the split's masks. The first
    // model takes each stem's power as its mask to `wienerMaskExponent`
    // times the mix's (1: the masks stand where the stereo image tells
    // nothing; 2: the masked magnitudes squared).
    int wienerIterations = 0;
    double wienerBlockSeconds = 10.0;
    double wienerRegularisation = 0.001;
    bool wienerBeforeSplit = false;
    double wienerMaskExponent = 1.0;

    int fftSize = 8192;                // samples per frame; a power of two
    int overlap = 8;                   // frames per frame length (hop = fftSize / overlap); 4 or more

    // Harmonic/percussive split: median spans across time and frequency,
    // and the exponent of the soft masks built from them.
    double harmonicSeconds = 0.45;
    double percussiveHz = 400.0;
    double maskPower = 3.0;

    // Bass: the harmonic part below a soft crossover.
    double bassCutoffHz = 180.0;
    double bassCrossoverOctaves = 0.5; // width of the fade around the cutoff
    // Bass notes above the crossover: the overtones of the bass pitch (found
    // up to `bassPitchHighHz`) go to the bass up to `bassHarmonicTopHz`, at
    // most this share of each.
    double bassPitchHighHz = 160.0;
    double bassHarmonicTopHz = 2500.0;
    double bassHarmonicShare = 1.0;
    double bassRolloff = 1.0;
    // The kick's band shared by pitch: this share of the tonal energy there
    // that lies off the overtone lines of the bass pitch (found frame by
    // frame, lines `lowCombSpread` bins wide) goes to the drums. A pitch
    // counts as a bass note only when its second or third overtone reaches
    // `lowCombOvertones` of its fundamental (a kick's near-sine has none),
    // or it holds the pitch of a neighbouring frame that does.
    double lowCombShare = 1.0;
    double lowCombSpread = 2.0;
    double lowCombOvertones = 0.3;

    // Voice band, with soft edges one octave wide.
    double voiceLowHz = 180.0;
    double voiceHighHz = 8000.0;
    // How strictly left and right must agree before a bin counts as centred
    // (the coherence is raised to this power), and over how many frames
    // either side the coherence is averaged.
    double centrePower = 64.0;
    int coherenceFrames = 1;
    // How much of a centred steady partial in the voice band counts as voice
    // (held notes); fluctuating partials count whole.
    double steadyVoiceShare = 0.25;

    // Kick drum: repeated low-frequency hits found at onsets and taken from
    // the harmonic part into the drums.
    double kickHighHz = 140.0;
    double kickSeconds = 0.3;
    double kickOnsetRatio = 3.0;
    double kickGain = 1.5;

    // The masks take the song in pieces of this length (memory follows it),
    // cross-faded over twice `pieceOverlapSeconds` where they meet.
    double pieceSeconds = 60.0;
    double pieceOverlapSeconds = 2.0;

    // Reads settings from JSON text. False, with `error` set, when the text
    // is not a JSON object or a value is out of range.
    bool parse (const juce::String& json, juce::String& error);
};
} // namespace brimza::stems
