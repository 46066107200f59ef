#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace brimza
{
// The Sketch groove box: sixteen pads built from chopped source recordings
// and a classified drum folder, eight clips of step patterns, an arrangement,
// 32 sampler voices driven by a step clock, offline clip renders and the
// saved session.
//
// Three parties share it: the processor's audio block (voices, step clock,
// click), the Sketch screen (writes settings, pads and step arrays directly)
// and the processor's state save and restore. Everything the audio thread
// reads is an atomic or a SampleData that is never freed nor changed once
// published, so the audio thread needs no lock and no reference counting.
//
// The implementation is split by concern: SketchModeEngine.cpp (model,
// transport, snapshots), SketchSources.cpp (decoding, sources, chopping),
// SketchDrumIndex.cpp, SketchVoices.cpp (voices, live pads, step clock,
// click), SketchRender.cpp and SketchState.cpp.
class SketchModeEngine
{
public:
    static constexpr int numPads = 16;
    static constexpr int numSourcePads = 8;
    static constexpr int numSources = 8;
    static constexpr int numClips = 8;
    static constexpr int numSteps = 128;
    static constexpr int numVoices = 32;
    static constexpr int overviewSize = 2048;
    static constexpr int maxArrangement = 64;

    // One decoded recording or one chop slice. Built whole, then appended to
    // ownedSamples and only then published; never changed or freed afterwards.
    struct SampleData
    {
        juce::AudioBuffer<float> buffer; // a slice refers to its source's channels
        double sampleRate = 44100.0;
        juce::String path;
        juce::String name;
        int start = 0; // first sample of the playable range
        int end = 0;   // one past its last sample
    };

    enum Layer : int
    {
        layerChop = 0,
        layerDrum = 1,
        layerBoth = 2
    };

    enum Playback : int
    {
        playTrigger = 0, // plays to the end
        playGate = 1,    // stops on release
        playChoke = 2    // a new chop-lane voice first silences every chop-lane voice
    };

    enum DrumRole : int
    {
        roleKick = 0,
        roleSnare = 1,
        roleClap = 2,
        roleClosedHat = 3,
        roleOpenHat = 4,
        roleRim = 5,
        roleTom = 6,
        rolePerc = 7,
        roleCrashRide = 8,
        roleOther = 9
    };

    // Methods 0 and 1 both cut at onsets; any other value cuts equal parts.
    enum ChopMethod : int
    {
        chopSmart = 0,
        chopTransient = 1,
        chopEqual = 2
    };

    enum RenderTarget : int
    {
        renderMix = 0,
        renderDrumLane = 1,
        renderChopLane = 2
    };

    struct Pad
    {
        std::atomic<SampleData*> sample { nullptr }; // source recording (pads 0..7)
        std::atomic<SampleData*> drum { nullptr };
        std::atomic<int> layer { layerChop };
        std::atomic<int> playback { playChoke };
        std::atomic<int> role { roleOther };
        std::atomic<bool> locked { false };
    };

    // Owned by the audio thread.
    struct Voice
    {
        SampleData* sample = nullptr;
        double position = 0.0; // in the sample's own frames
        bool active = false;
        bool isDrum = false;
        int pad = -1;
    };

    struct DrumEntry
    {
        juce::File file;
        DrumRole role = roleOther;
    };

    struct PadSnapshot
    {
        juce::String chopName;
        juce::String drumName;
        int role = roleOther;
        int layer = layerChop;
        int playback = playChoke;
        bool locked = false;
        bool sounding = false;
    };

    struct ClipSnapshot
    {
        juce::String name;
        int bars = 1;
        bool hasSteps = false;
        bool playing = false;
    };

    // [clip][row][step]
    using StepArray = std::array<std::array<std::array<std::atomic<juce::uint8>, numSteps>, numPads>, numClips>;

    // The role each pad asks for when drums are picked.
    static constexpr std::array<int, numPads> defaultRoles { roleOther, roleOther, roleOther, roleOther,
                                                             roleOther, roleOther, roleOther, roleOther,
                                                             roleKick,  roleSnare, roleClosedHat, roleOpenHat,
                                                             roleClap,  rolePerc,  roleRim,       roleTom };

    SketchModeEngine();
    ~SketchModeEngine();

    //==========================================================================
    // Model and transport (message thread unless stated)

    // Device preparation: rate (at least 8000) and channel count (1..2), then
    // a transport stop. No block runs meanwhile.
    void prepare (double deviceRate, int outputChannels);

    // Stops and rewinds the transport; the next block silences every voice.
    void stopTransport();

    // PLAY: stops (and rewinds) a running transport, starts a stopped one
    // from 0.
    void togglePlay();

    // RECORD: disarms when armed (the transport keeps running); otherwise arms
    // with a pre-count of precountBars bars, starting a stopped transport from 0.
    void toggleRecord();

    // Device release, with no block running: every voice cleared at once.
    void resetVoices();

    PadSnapshot getPadSnapshot (int pad) const;
    ClipSnapshot getClipSnapshot (int clip) const;

    // Zeroes the clip's four step arrays, sets it to 2 bars without steps;
    // its name stays.
    void clearClip (int clip);

    // Steps in a clip of `bars` bars (16, 32, 64 or 128), and the bar count
    // those steps span (1, 2, 4 or 8).
    static int stepsForBars (int bars);
    static int loopBarsFor (int bars);

    //==========================================================================
    // Sources and chopping (SketchSources.cpp)

    // Recordings longer than this, at their own rate, are refused before
    // anything is decoded: the whole file would be held in memory.
    static constexpr double maxSampleSeconds = 600.0;

    // Decodes the whole file into a new engine-owned sample; null when it
    // cannot be read. The integer arguments are not used.
    SampleData* decodeSample (const juce::File& file, int = 0, int = 0);

    // The same, and on failure `problem` says why, in the screen's words
    // ("NOT A READABLE AUDIO FILE", "LONGER THAN 10 MINUTES", ...).
    SampleData* decodeSample (const juce::File& file, juce::String& problem);

    // Decodes the file into source pad 0..7 and makes it the current source.
    // False, with nothing changed, when the pad is out of range or the file
    // does not decode; `problem` (when given) then says why.
    bool loadSourceIntoPad (int pad, const juce::File& file, juce::String* problem = nullptr);

    // Selects source pad 0..7; true when it holds a source (then current).
    bool selectSourcePad (int pad);

    // Cuts the current source into 16 slices of its own pad, then selects
    // that pad's source and switches to its chop bank.
    void chopSource (ChopMethod method);
    void chopSource (int method) { chopSource ((ChopMethod) method); }

    // Publishes 16 slices of the current source cut at `bounds` into the
    // slice row of the pad the source was loaded into; returns that pad, or
    // -1 when there is no current source. The selection is not changed.
    int publishChopSlices (const std::array<int, 17>& bounds);

    // The 17 slice bounds of the onset analysis (equal parts when too few
    // onsets are found) and of equal parts, for a play range of a sample.
    static std::array<int, 17> onsetBounds (const SampleData& sample);
    static std::array<int, 17> equalBounds (int start, int end);

    //==========================================================================
    // Drum folder (SketchDrumIndex.cpp)

    // A drum folder walk stops after this many drum files, or after looking
    // at this many entries of any kind, keeping what it found so far.
    static constexpr int maxDrumFiles = 10000;
    static constexpr int maxDrumFolderEntries = 200000;

    enum DrumIndexOutcome : int
    {
        drumIndexUnchanged = 0, // not an existing folder: the old index stays
        drumIndexComplete = 1,
        drumIndexStopped = 2 // a limit above was reached: the index holds the files found until then
    };

    // Replaces the index by the drum files below `folder` (recursively),
    // visiting every real folder once whatever links lead to it and leaving
    // out the kernel's own file systems (/proc, /sys and the like). Any walk
    // still running in the background is abandoned first.
    DrumIndexOutcome indexDrumFolder (const juce::File& folder);

    // The same walk on a thread of its own, for a restore: a saved drum
    // folder may be a huge tree (or "/"), and the program restores its state
    // on the message thread while it starts. `drumFolder` names the folder at
    // once (a state saved meanwhile keeps it); the index and `drumCount` are
    // replaced when the walk ends, which the screen's refresh shows. An
    // earlier background walk is abandoned.
    void indexDrumFolderInBackground (const juce::File& folder);

    // Waits up to `timeoutMs` for a background walk to end; true when none runs.
    bool waitForDrumIndex (int timeoutMs) const;
    std::atomic<bool> drumIndexing { false };

    static DrumRole classifyDrumFile (const juce::File& file);
    static juce::String drumRoleName (DrumRole role);

    // Decodes `file` into drum pad 8..15: its role becomes `knownRole`, or
    // the file's classification when that is OTHER; layer DRUM. False (and
    // nothing changed) when the file cannot be decoded or the pad is no drum pad.
    bool assignDrum (int pad, const juce::File& file, int knownRole);

    //==========================================================================
    // Voices, live pads and the step clock (SketchVoices.cpp); audio thread

    // The whole Sketch audio block: pad masks, step clock, voices, click,
    // peak normalisation. Allocates nothing and takes no lock.
    void processBlock (juce::AudioBuffer<float>& buffer);

    void startVoice (SampleData* sample, int pad, bool isDrum);
    void stopChopVoices();
    void startPadVoices (int pad);
    void stopPadVoices (int pad);
    void renderVoices (juce::AudioBuffer<float>& buffer);

    // Records a press of pad 0..15 into the current clip when armed and the
    // pre-count is over; returns whether it did. Source pads in the pad bank
    // record their own source, whoever plays them. Any thread.
    bool recordPadHit (int pad);

    // The step of a clip of `clipSteps` steps that a press at
    // `positionSamples` lands on for the given timing (0 OFF truncates,
    // 1 LOOSE and 2 TIGHT land on the nearest), wrapped to the clip's length
    // as the step clock wraps it, so the hit plays on the next pass.
    static int quantisedStep (double positionSamples, double sampleRate, double bpm, int timing, int clipSteps);

    //==========================================================================
    // Rendering (SketchRender.cpp) and state (SketchState.cpp)

    // Renders clip 0..7 offline into a 24-bit WAV file, every hit ringing out.
    bool renderClipToFile (int clip, const juce::File& file, RenderTarget target) const;

    juce::ValueTree createState() const;
    void restoreState (const juce::ValueTree& tree);

    //==========================================================================
    juce::AudioFormatManager formatManager;
    double sampleRate = 44100.0;
    int numChannels = 2;

    std::array<Pad, numPads> pads;
    std::array<std::array<std::atomic<SampleData*>, numPads>, numSources> slices {};
    std::array<Voice, numVoices> voices;

    std::vector<std::unique_ptr<SampleData>> ownedSamples; // append-only, under lock
    SampleData* source = nullptr;                          // under lock
    int sourcePad = -1; // the source pad `source` was loaded into; under lock
    juce::String sourcePath;                               // under lock
    std::array<std::atomic<float>, overviewSize> overview {};

    // Guards ownedSamples, source, sourcePath, clipNames, drumIndex and
    // drumFolder. The message thread and the drum folder walker (to publish
    // its index) take it; the audio thread never does.
    juce::CriticalSection lock;

    std::atomic<int> pressedPads { 0 };
    std::atomic<int> releasedPads { 0 };
    std::atomic<int> soundingPads { 0 };
    std::atomic<bool> stopAllRequest { false };
    std::atomic<int> activeBank { 0 };
    std::atomic<int> selectedSource { 0 };
    std::atomic<double> bpm { 96.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> recordArmed { false };
    std::atomic<bool> loopEnabled { true };
    std::atomic<bool> clickEnabled { false };
    std::atomic<int> precountBars { 1 };
    std::atomic<int> precountRemaining { 0 };
    std::atomic<int> loopBars { 2 };
    std::atomic<int> timing { 2 };     // 0 OFF, 1 LOOSE, 2 TIGHT
    std::atomic<int> recordMode { 0 }; // 0 OVERDUB, 1 REPLACE
    std::atomic<juce::int64> position { 0 };
    std::atomic<int> currentStep { -1 };
    std::atomic<int> lastStep { -1 }; // the audio thread's; -1 makes the next step fire
    int clickRemaining = 0;
    float clickPhase = 0.0f;
    bool clickAccent = false;

    StepArray pattern {};
    StepArray drumPattern {};
    StepArray sources {};
    StepArray chopFlags {};
    std::array<std::atomic<int>, numClips> clipBars {};
    std::array<std::atomic<bool>, numClips> clipHasSteps {};
    std::array<juce::String, numClips> clipNames; // under lock
    std::atomic<int> currentClip { 0 };
    std::array<std::atomic<int>, maxArrangement> arrangement {};
    std::atomic<int> arrangementCount { 0 };

    std::vector<DrumEntry> drumIndex; // under lock
    std::array<juce::File, numPads> previousDrumFiles;
    std::array<juce::File, numPads> currentDrumFiles;
    std::array<juce::File, numPads> priorDrumFiles;
    juce::File drumFolder; // under lock
    std::atomic<int> drumCount { 0 };
    std::mt19937 rng { 0x4252494D };

private:
    // Ends a background drum folder walk without publishing what it found.
    void abandonDrumFolderWalk();
    std::thread drumFolderWalker;
    std::atomic<bool> drumFolderWalkAbandoned { false };

    // Appends a finished sample to ownedSamples (under lock) and returns it.
    SampleData* adopt (std::unique_ptr<SampleData> sample);
    void computeOverview (const SampleData& sample);
    void silenceOpenHats();
    void fireStep (int clip, int step);
    void addClick (juce::AudioBuffer<float>& buffer, juce::int64 blockStart);
    double tempo() const; // bpm, kept to 40..240
    double sixteenthSamples() const;

    JUCE_DECLARE_NON_COPYABLE (SketchModeEngine)
};
} // namespace brimza
