#pragma once

#include "deck/CrossThreadFields.h"
#include "deck/DeckCommandQueue.h"
#include "deck/DeckResampler.h"
#include "deck/DeckTransport.h"
#include "deck/ReadAheadSource.h"
#include "deck/SerialWorker.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brimza
{
// The one song deck of the Korvane mode: the song, five bank-sample slots, two
// tags and four stems, the four banks of five sample files, the waveform
// overviews, the cover art, the live-recording and scratch buffers, and the
// one-slot mailboxes through which other threads ask the audio thread to jump,
// seek or reset. Only used when the processor runs as the standalone
// application; the processor checks that before it calls anything here.
//
// Threads: the message thread loads, clears and drives the transport; the
// audio thread renders and reads the fields marked for it. Commands that may
// arrive on the audio thread (mapped MIDI) never block it: there they are
// queued and carried out in issue order off the audio thread.
class StandaloneDeck
{
public:
    static constexpr int numSampleSlots = 5;
    static constexpr int numBanks = 4;
    static constexpr int numTags = 2;
    static constexpr int numStems = 4;
    static constexpr int overviewSize = 32768;
    static constexpr int readAheadSamples = 65536; // 1.4 s at 48 kHz: covers a long decode stall
    static constexpr int scratchWindowSamples = 768000;
    static constexpr int numQuantizeSettings = 9;
    // The pitch fader reaches +16 %: the song's and the stems' resamplers are
    // sized for that ratio so that a pitched block never grows a buffer.
    static constexpr double maxPitchRatio = 1.16;

    using Overview = std::array<float, overviewSize>;

    // One decoded file with its transport and its variable-ratio stage.
    struct Player
    {
        // The decoded file; non-null means the player is loaded. The audio
        // thread only asks whether it is null.
        AtomicUniquePtr<juce::AudioFormatReaderSource> readerSource;

        // Decodes readerSource ahead of the play position on the deck's
        // read-ahead thread. Declared between the two so that it goes after
        // the transport that pulls it and before the reader it pulls.
        std::unique_ptr<ReadAheadSource> readAhead;

        // Plays readAhead with sample-rate correction; its playing flag is
        // the play state.
        DeckTransport transport;

        // Pitch and tempo stage reading from transport without owning it
        // (used for the song and the stems). Every player gets one when the
        // deck is built, so the audio thread never sees it appear.
        std::unique_ptr<DeckResampler> resampler;

        juce::String name;      // file name without extension, written under the deck's lock
        AtomicString path;      // full path of the loaded file
        std::atomic<double> bpm { 120.0 };
        std::atomic<double> beatOffset { 0.0 }; // seconds to the first downbeat, 0 .. one bar
        double sourceSampleRate = 44100.0;
    };

    StandaloneDeck();
    ~StandaloneDeck();

    // Tempo of the file behind `reader` in BPM, and through `beatOffset` the
    // seconds from its start to the first downbeat. Trusts the file's own
    // tempo tag when the audio agrees with it within 6 BPM (or when the audio
    // gives nothing), falls back to 120 BPM. Decodes up to 120 s on the
    // calling thread; never fails.
    static double detectBpm (juce::AudioFormatReader& reader, double* beatOffset);
    // The tempo the file's tags give (30..260 BPM), 0 when none; read
    // without decoding.
    static double taggedBpm (const juce::AudioFormatReader& reader);

    //==========================================================================
    // Transport. Times are seconds.

    // Play from the song's position (stems follow it) or pause. Nothing
    // without a song.
    void togglePlay();
    // Stops and rewinds everything: song, stems, samples, tags; a running tag
    // recording ends and is handed over as finished.
    void stop();
    // Stops and rewinds the song and its stems only.
    void stopSongAndRewind();
    // Asks the audio thread to jump to `time` (clamped to the song) and play.
    void triggerAt (double time);
    // Asks the audio thread to move to `time` (clamped to the song) without starting.
    void seekTo (double time);
    // The scratch time while scratching, else the song's play position.
    double getPosition() const;
    double getLength() const;

    // Stops and empties one player; its tempo and resampler stay.
    void clearPlayer (Player& player);
    // Message thread. Empties the whole deck for a new set, abandoning the
    // loads still running; quantise, input mode, lead-in, the last recorded
    // slot, the preparation and the players' tempos stay.
    void clearSet();

    // Prepares every buffer, transport and resampler the audio thread uses
    // for this device set-up, and starts the read-ahead thread. Called while
    // no audio runs.
    void prepare (double sampleRate, int samplesPerBlock, int numChannels);
    // Releases the resamplers' and transports' resources.
    void release();

    juce::String getQuantizeName() const;
    double getQuantizeBeats() const;

    //==========================================================================
    // Loading. All synchronous on the calling thread.

    // Decodes `file` into `player`; with `analyse` also its tempo and beat
    // offset. False (player untouched) when no decoder reads the file.
    // `beforeStop`, when given, is called once the new file has been read and
    // analysed, just before the player's old file is stopped and let go.
    bool loadPlayer (Player& player, const juce::File& file, bool analyse, const std::function<void()>& beforeStop = {});
    // Clears the stems, then loads the song with its overview, lead-in and
    // cover art; `windDown` is loadPlayer's `beforeStop` for the song.
    bool loadSong (const juce::File& file, const std::function<void()>& windDown = {});
    // Loads tag 0 or 1 with its overview and a whole-file trim.
    bool loadTag (int index, const juce::File& file);

    // A tag's trim in seconds; an end of -1 is the end of the file.
    struct TagTrim
    {
        double start = 0.0, end = -1.0;
    };
    // `trim` kept inside a file of `lengthSeconds`: the start inside it, the
    // end at least 10 ms after the start and at most 15 s, or -1.
    static TagTrim trimInside (TagTrim trim, double lengthSeconds);
    // Message thread: loadTag without waiting. The file is opened, its
    // overview drawn and its tempo found on a thread of its own while the
    // tag's old file plays on; once ready, the old one fades out and the new
    // one takes its place, and `done` hears whether it opened. `keptTrim`
    // (a set's) is the trim it then takes, kept inside the file; without it
    // the tag plays the whole file. A file that does not open changes
    // nothing and getLoadFailure() names it and why. A second load of the
    // same tag replaces one still running (whose `done` is never called).
    void loadTagInBackground (int index, const juce::File& file, std::function<void (bool)> done = {},
                              std::optional<TagTrim> keptTrim = {});
    // Message thread: a background load of this tag has not yet landed.
    bool isLoadingTag (int index) const noexcept;
    // Message thread: abandons the tag's background load, if one runs.
    void cancelTagLoad (int index);
    // Loads sample slot 0..4 of the active bank.
    void loadSample (int slot, const juce::File& file);
    // Message thread: loadSample without waiting. The file is opened and
    // analysed on a thread of its own; the slot of the bank that is active
    // now takes it afterwards (its player too if that bank is still active,
    // once a playing sample has faded), and `done` hears whether it opened.
    // A second load of the same slot replaces one still running.
    void loadSampleInBackground (int slot, const juce::File& file, std::function<void (bool)> done = {});
    // Selects bank clamp(bank, 0, 3): its trigger modes at once, its five
    // files opened in the background (on the message thread's behalf, from
    // whatever thread asks); each slot's old sample plays on until its new
    // one is ready (an empty slot is emptied at once).
    void setSampleBank (int bank);
    // setSampleBank, opening the five files on the calling thread before it
    // returns. Message thread.
    void setSampleBankAndWait (int bank);

    // One slot of a bank as a set stores it: its file (none: empty) and its
    // trigger mode.
    struct BankSlot
    {
        juce::File file;
        int mode = 0;
    };
    using BankTable = std::array<std::array<BankSlot, numSampleSlots>, numBanks>;
    // Message thread, for restoring a set: every bank takes its files and
    // modes at once and `selectedBank` becomes the active one; the files are
    // opened and analysed in the background, the active bank's slots taking
    // theirs as each is ready. Loads of sample slots still running are
    // abandoned.
    void restoreSampleBanks (const BankTable& banks, int selectedBank);

    // Message thread: what a saved set names for the song and the tags. A
    // load not yet landed counts as done (with the trim it will give), so
    // that a set saved meanwhile loses nothing.
    juce::String songPathToSave() const;
    struct TagToSave
    {
        juce::String path;
        TagTrim trim;
    };
    TagToSave tagToSave (int index) const;

    //==========================================================================
    // Loading a song without blocking the message thread.

    // What became of a background song load.
    struct SongLoadOutcome
    {
        bool ok = false;
        juce::File file;
        juce::String error; // why it failed, for the user: "the file is empty"
    };

    // Message thread. Opens `file` and buffers its start on a thread of its
    // own while the current song plays on; once it can play, the old song
    // fades out and the new one takes its place (stopped at 0, stems
    // cleared), and `done` is called on the message thread. Until its
    // analysis ends the song counts as its tagged tempo (else 120 BPM) with
    // no grid, an empty overview and no cover; overview, lead-in, tempo, grid
    // and cover arrive together when the analysis, which goes on in the
    // background, ends (isSongAnalysed()). A load not yet playable is
    // abandoned by the next one: its `done` is never called. A song that
    // cannot be opened leaves the deck, its stems and their state as they
    // were; its outcome names the reason, and getLoadFailure() describes it
    // until the next load. None of it waits on the message thread.
    //
    // `options` serve a load that starts playing at once (a sample slot
    // whose file is another song): see SongLoadOptions. Returns the load's
    // number, which getSongLoadNumber() gives while it is not yet playable.
    struct SongLoadOptions
    {
        // The lead-in (and with it the overview) is found before the song
        // becomes playable, so that it can start from its first sound.
        bool leadInBeforePlayable = false;
        // Asked on the message thread, again and again, once the new song
        // could take the old one's place: true while the old song is still
        // winding down its own way (it is faded out once this says false).
        // Must not wait.
        std::function<bool()> windingDown;
    };
    juce::uint32 loadSongInBackground (const juce::File& file, std::function<void (const SongLoadOutcome&)> done,
                                       SongLoadOptions options);
    juce::uint32 loadSongInBackground (const juce::File& file, std::function<void (const SongLoadOutcome&)> done = {});
    // Message thread: abandons a background load not yet playable.
    void cancelSongLoad();
    // Message thread: a background load runs and is not yet playable.
    bool isLoadingSong() const noexcept { return songLoad != nullptr; }
    // Message thread: the number loadSongInBackground gave the load not yet
    // playable, 0 when there is none.
    juce::uint32 getSongLoadNumber() const noexcept;
    // Message thread: any song, sample, bank or tag load whose result has not
    // yet been put in place (a song's analysis going on does not count).
    bool hasPendingLoads() const noexcept;
    // Message thread: abandons every background load and analysis, so that
    // nothing still on its way lands in an emptied deck.
    void abandonPendingLoads();
    // False from the moment a song loaded in the background can play until
    // its tempo, grid, overview and cover are in place; true otherwise.
    bool isSongAnalysed() const noexcept { return songAnalysed.load(); }

    // How far a background load has come, for the deck display.
    struct LoadProgress
    {
        enum class Stage
        {
            idle,
            decoding,
            analysing
        };
        Stage stage = Stage::idle;
        juce::String name;     // file name without extension
        float fraction = 0.0f; // of the decoding, 0..1
        bool playable = false; // the song is in the deck; its analysis runs
    };
    LoadProgress getLoadProgress() const;
    // "CANNOT OPEN <file>: <why>" for a while after a failed background
    // song or tag load (until the next one starts); empty otherwise.
    juce::String getLoadFailure() const;
    static constexpr int loadFailureShownMs = 10000;

    // Runs on the loading thread for every background load, after decoding:
    // the identity the cue database keys the song by (its file hash), so that
    // the message thread does not read a long file again. Set once, before
    // any load.
    std::function<juce::String (const juce::File&)> songIdentifier;
    // The identity songIdentifier gave the song installed last by a
    // background load, with its path; empty after any other load.
    struct LoadedIdentity
    {
        juce::String path, identity;
    };
    LoadedIdentity getLoadedSongIdentity() const;

    // The 32768-slice peak overview of a file (all zeros when unreadable).
    // `progress`, when given, hears the fraction done now and then and may
    // stop the work by returning false (the overview is then incomplete).
    static void computeOverview (juce::AudioFormatReader* reader, Overview& overview,
                                 const std::function<bool (float)>& progress = {});
    // Seconds of near-silence before an overview's first value that reaches
    // max(1 % of its peak, 0.002); 0 when none does.
    static double leadInFromOverview (const Overview& overview, juce::int64 lengthInSamples, double sampleRate);

    //==========================================================================
    juce::AudioFormatManager formatManager;
    juce::TimeSliceThread readAheadThread { "BrimzaPlug deck read-ahead" };
    // Blocks in which any player's read-ahead had nothing buffered where its
    // file has audio, over the deck's life (players come and go).
    ReadAheadSource::Counts readAheadCounts;
    // Song times (the cues of the loaded song and the loop start) whose first
    // samples the song's and the stems' read-ahead keep decoded, so that a
    // jump there plays from its exact sample in the next block. Any thread
    // may write them; -1 is none.
    ReadAheadSource::PrerollTimes cueStarts;
    // Seconds of audio kept decoded from each of those times.
    static constexpr double cueStartSeconds = 0.4;

    Player song;
    std::array<Player, numSampleSlots> samples;
    std::array<Player, numTags> tags;
    std::array<Player, numStems> stems; // vocals, drums, bass, other

    std::array<std::atomic<bool>, numStems> stemMuted {};
    std::array<std::atomic<bool>, numStems> stemSolo {};
    std::array<Overview, numStems> stemOverviews {};
    std::atomic<int> stemCount { 0 };

    // Trigger mode of each slot of the active bank: 0 "ONE SHOT", 1 "GATE",
    // 2 "TOGGLE"; always a copy of bankModes[activeBank].
    std::array<std::atomic<int>, numSampleSlots> slotModes {};

    std::array<std::atomic<int>, numTags> tagRemaining {};
    std::array<std::atomic<int>, numTags> tagStartDelay { -1, -1 };
    std::array<std::atomic<double>, numTags> tagTrimStart { 0.0, 0.0 };
    std::array<std::atomic<double>, numTags> tagTrimEnd { -1.0, -1.0 }; // -1: the end of the file
    std::array<Overview, numTags> tagOverviews {};

    juce::AudioBuffer<float> recordBuffer; // up to 6 s of live input, sized by prepare()
    std::atomic<bool> recording { false };
    std::atomic<int> recordSlot { -1 };
    std::atomic<int> recordWritePos { 0 };
    std::atomic<int> recordDoneSlot { -1 };
    std::atomic<int> lastRecordedSlot { -1 };

    std::array<std::array<juce::File, numSampleSlots>, numBanks> bankFiles; // under lock
    // The sample slots whose file is the loaded song, bit bank * numSampleSlots
    // + slot: such a slot is started by a jump alone, which the audio thread
    // may ask for at once. Rewritten under `lock` whenever the song or a bank
    // file changes, and cleared before either starts to change.
    std::atomic<juce::uint32> songSlots { 0 };
    std::array<std::array<std::atomic<int>, numSampleSlots>, numBanks> bankModes {};
    std::array<std::array<double, numSampleSlots>, numBanks> bankBpm {}; // <= 0: unset, loads as 120
    std::atomic<int> activeBank { 0 };

    std::atomic<int> quantizeIndex { 2 }; // "1/16"; readers clamp to 0..8

    juce::AudioBuffer<float> renderBuffer; // the audio thread's work buffer, sized by prepare()

    std::atomic<int> inputMode { 1 }; // 0 "MODE: DECK", otherwise "MODE: INPUT"

    double preparedRate = 44100.0;
    int preparedBlock = 512;
    int preparedChannels = 2;

    // Guards names, bank files, overviews, the artwork and whole-set clearing.
    juce::CriticalSection lock;
    juce::Image artwork;
    // Why the last file that failed to load could not be opened, naming the
    // file ("Cannot open x.wav: ..."); written under the deck's lock.
    juce::String loadProblem;
    Overview songOverview {};

    std::atomic<float> activityLevel { 0.0f };

    // Vinyl scratch: two decoded windows of the song, used alternately.
    std::array<juce::AudioBuffer<float>, 2> scratchBuffers;
    std::array<double, 2> scratchStart { 0.0, 0.0 };
    std::array<double, 2> scratchRate { 44100.0, 44100.0 };
    std::array<int, 2> scratchLength { 0, 0 };
    std::atomic<int> scratchIndex { 0 };
    std::atomic<bool> scratching { false };
    std::atomic<double> scratchTarget { 0.0 };
    std::atomic<double> scratchVelocity { 0.0 }; // -8..8
    std::atomic<double> scratchTime { 0.0 };     // written by the audio thread
    std::atomic<int> scratchSerial { 0 };
    std::array<float, 2> lastOut { 0.0f, 0.0f };
    std::atomic<int> declickLeft { 0 };
    int declickLength = 1;

    // The audio thread's own scratch follower state.
    int scratchLastIndex = -1;
    int scratchLastSerial = 0;
    juce::int64 scratchSamplesSinceTarget = 0;
    double scratchReadPos = 0.0;
    double scratchSmoothVelocity = 0.0;
    float scratchGain = 0.0f;

    double leadInSeconds = 0.0;

    std::atomic<float> pitchPercent { 0.0f }; // -16..+16

    // One-slot requests to the audio thread; -1.0 means none.
    std::atomic<double> pendingTrigger { -1.0 };
    std::atomic<double> pendingSeek { -1.0 };
    std::atomic<bool> resetRequest { false };

private:
    class SongLoadJob;
    class PlayerLoadJob;
    class SongLoadInstaller;
    friend class SongLoadJob;
    // Message thread: installs whatever step of a background load is ready.
    void advanceSongLoads();
    // Swaps a playable load in once the old song has faded; false while it
    // still fades.
    bool installPlayableSong (SongLoadJob& job);
    void installSongAnalysis (SongLoadJob& job);
    void failSongLoad (std::unique_ptr<SongLoadJob> job);
    bool installSample (PlayerLoadJob& job);
    // Puts a finished sample or tag load in place (or reports its failure)
    // and hears its `done`.
    void advancePlayerLoad (std::unique_ptr<PlayerLoadJob>& job);
    bool installTag (PlayerLoadJob& job);
    // Swaps a loaded file's chain into `player` (whose old one is retired).
    void takeLoadedAudio (Player& player, PlayerLoadJob& job);
    // Message thread: the status line's "CANNOT OPEN" message.
    void reportLoadFailure (const juce::File& file, const juce::String& reason);
    // Opens `file` for a background load, with the checks every load makes;
    // null with `reason` ("the file is empty") when it does not open.
    std::unique_ptr<juce::AudioFormatReader> openForLoading (const juce::File& file, juce::String& reason);
    // Message thread: starts the background loads of the active bank's files.
    void startBankReload();
    void abandonSampleLoad (std::unique_ptr<PlayerLoadJob>& job);
    // Abandons the sample slots' and the bank change's loads.
    void abandonSlotLoads();
    // Asks the players to fade out; true while one still fades and
    // `deadline` (set on the first call: a stopped device never plays the
    // fade) has not passed.
    bool stillFadingOut (juce::uint32& deadline, std::initializer_list<Player*> players);
    // Hands a player's decoder and read-ahead to the disposal thread: freeing
    // them may wait for the read-ahead thread and release large buffers.
    void retireAudio (Player& player);
    template <typename Object>
    void dispose (std::unique_ptr<Object> object);
    // Empties the four stem players with their mute, solo, count and overviews.
    void clearStems();
    void retireFinishedLoads();

    void runCommand (const DeckCommandQueue::Command& command);
    // Recomputes songSlots; called under `lock`.
    void updateSongSlots();
    void togglePlayNow();
    void stopNow();
    void stopSongAndRewindNow();
    void triggerAtNow (double time);
    void seekToNow (double time);
    void setSampleBankNow (int bank);
    void reloadSampleBankNow (int bank);

    void resetSongResamplers();
    void prepareResampler (Player& player);
    static void stopAndRewind (Player& player);
    double clampToSong (double time) const;
    bool isSong (const Player& player) const noexcept { return &player == &song; }
    bool isSongOrStem (const Player& player) const noexcept
    {
        return isSong (player) || (&player >= &stems.front() && &player <= &stems.back());
    }

    template <typename Fn>
    void forEachPlayer (Fn&& fn);

    // Set between prepare() and release(): the transports are prepared and the
    // audio thread may be rendering them.
    bool devicePrepared = false;
    int resamplerChannels = 2;

    // Background song loads: the one whose result will be installed, and
    // abandoned ones still finishing (they are deleted once they have).
    // The loaded song's analysis still running (its playable part is in).
    std::unique_ptr<SongLoadJob> songLoad, songAnalysis;
    std::vector<std::unique_ptr<SongLoadJob>> abandonedLoads;
    // Files chosen for a slot of a bank (the one active when chosen, or a
    // restored set's), and files for the tags.
    std::array<std::array<std::unique_ptr<PlayerLoadJob>, numSampleSlots>, numBanks> sampleLoads;
    std::array<std::unique_ptr<PlayerLoadJob>, numTags> tagLoads;
    // The active bank's files reopened after a bank change.
    std::array<std::unique_ptr<PlayerLoadJob>, numSampleSlots> bankLoads;
    std::atomic<bool> bankReloadWanted { false };
    std::vector<std::unique_ptr<PlayerLoadJob>> abandonedSampleLoads;
    std::unique_ptr<SongLoadInstaller> songLoadInstaller;
    // Frees what players let go of, off the message thread.
    std::unique_ptr<SerialWorker> disposal;
    // Counts every change of the song's audio, so that an analysis finishing
    // late never lands on another song.
    std::atomic<juce::uint32> songGeneration { 0 };
    juce::uint32 songLoadCount = 0; // message thread
    std::atomic<bool> songAnalysed { true };
    juce::String loadFailure;
    juce::uint32 loadFailureAt = 0;
    LoadedIdentity loadedIdentity; // under lock

    // Declared last, so it stops before any player goes away.
    DeckCommandQueue commands;

    JUCE_DECLARE_NON_COPYABLE (StandaloneDeck)
};
} // namespace brimza
