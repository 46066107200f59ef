#pragma once

#include "app/processor/DeferredCalls.h"
#include "app/processor/MessageThreadWaker.h"
#include "control/BrimzaLink.h"
#include "control/LinkCommandQueue.h"
#include "control/MidiMapping.h"
#include "control/MidiPorts.h"
#include "deck/StandaloneDeck.h"
#include "deck/StemSeparationService.h"
#include "engine/PerformanceEngine.h"
#include "engine/PerformanceState.h"
#include "fxrack/FxBusRack.h"
#include "fxrack/Vst3Inventory.h"
#include "sketch/SketchModeEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The hub of the instrument: owns every engine and service by value, answers
// the framework, runs the audio block and the performance actions.
class BrimzaPlugKORVANEAudioProcessor : public juce::AudioProcessor,
                                        public juce::AsyncUpdater,
                                        public juce::Timer,
                                        public juce::MidiInputCallback
{
public:
    using LinkCommand = brimza::LinkCommand;

    static constexpr int numMidiTargets = brimza::midi::numTargets;

    BrimzaPlugKORVANEAudioProcessor();
    ~BrimzaPlugKORVANEAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    // The per-user data folder; not created here.
    juce::File getPerformanceDataDirectory() const;
    juce::File getGlobalMidiSettingsFile() const;
    juce::File getCueDatabaseFile() const;

    // Read the two global files at construction. A file whose content cannot
    // be read is set aside, so that no later save replaces it.
    void loadGlobalMidiMappings();
    void loadGlobalCueDatabase();

    // True when this processor runs as the standalone application, the only
    // build in which the deck is used.
    bool isStandaloneApplication() const;

    // Control layer entry points.

    // Audio thread: classifies every message of the buffer in order, offers
    // it to MIDI learn, and performs the action of the mapping it drives.
    // Messages from the controller inputs the processor opened itself
    // (fromDevice) also drive the fader controller. Allocates nothing and
    // takes no lock; work for the message thread goes through the mailboxes.
    void handleMidi (const juce::MidiBuffer& messages, bool fromDevice);
    void saveGlobalMidiMappings();
    // Writes the global files that changed (MIDI map, cue database) now, or
    // from the timer once the last write is globalSaveIntervalMs ago.
    void saveGlobalFilesSoon();
    // The millisecond clock (high resolution) that the global files' write
    // interval, MIDI learn's settling time and the wait for a replaced
    // song's tail are measured on. Tests put a
    // clock of their own here, so that what happens does not depend on how
    // fast a busy machine runs. Set before the processor runs; the audio
    // thread only calls it.
    std::function<double()> millisecondClock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    static constexpr juce::uint32 globalSaveIntervalMs = 250;

    // Turns every LED lit on the controller off (all four channels) and
    // forgets what was sent. Message thread.
    void clearControllerLedFeedback();

    // Link: the host switch of the editor's link button (standalone only),
    // one queued command performed on the message thread, and the status
    // line sent to the controller every third timer tick while hosting.
    void toggleLinkHost();
    void performLinkCommand (const LinkCommand& command);
    juce::String buildLinkStatusLine() const;
    void tickLinkStatus();

    // Fader-controller messages from the processor's own inputs: the fader
    // moves the master output, the transport buttons drive the deck. True
    // when the message was used. Audio thread.
    bool handleDetectedFaderPortMessage (const juce::MidiMessage& message);

    // MIDI learn, message thread. A click on a mappable control while learn
    // waits for one arms learn for its target; the next suitable message
    // (120 ms or more later) is bound to it.
    void selectMappingTarget (brimza::midi::Target target);
    juce::String getMidiLearnStatus() const;
    // Ends learn, turns the LEDs off and empties the map (saved soon after).
    void clearMidiMappings();
    // Steps the pad colour of the selected learn target by `step` (wrapping
    // within 0..7) and has every LED sent again.
    void cycleMidiPadColour (int step = 1);
    // Replaces the map with a MIDI map file's text. False (nothing changed)
    // when the text is rejected; on success learn ends, the LEDs are cleared
    // and the fader position is sent again.
    bool importMidiMappings (const juce::String& mapText);

    // The Sketch-mode branch of a pad press: voices start or stop in the next
    // block; a press while recording (after the pre-count) is recorded into
    // the current clip.
    void triggerSketchPad (int pad, bool down);

    // Song cue database. storeActiveSongCues and songDidChange may be called
    // on the audio thread (mapped MIDI); there they only queue their work for
    // the message thread, in order, and return.
    juce::String cueIdentityForFile (const juce::File& file) const;
    // The same identity, computable on any thread (it reads only the file).
    static juce::String identityOfFile (const juce::File& file);
    void storeActiveSongCues();
    void songDidChange();
    void restoreActiveSongCues (bool storeIfMissing);
    void saveGlobalCueDatabase();

    // songDidChange for a song path already read from the deck ("" when the
    // deck holds no song): message thread only, hashes the file.
    void songDidChangeTo (const juce::String& songPath);

    // The key the live cues are stored under: the song's identity, else its
    // path, else "" (no active song). Read under songCuesLock.
    juce::String activeCueKey() const;
    void setActiveSong (const juce::String& path, const juce::String& identity);

    // Runs `call` on the message thread, after every call queued before it.
    // On the message thread it runs at once (once the queue is empty); on any
    // other thread it is queued without allocating or locking, and the
    // message thread is woken to run it. False when the queue was full and
    // the call was dropped.
    // True on the message thread, or where there is no message loop at all.
    static bool onMessageThread();
    using MessageThreadCall = void (*) (BrimzaPlugKORVANEAudioProcessor&, int, int);
    bool callOnMessageThread (MessageThreadCall call, int a = 0, int b = 0);
    void runQueuedMessageThreadCalls();

    // Performance actions: a press (down) or release of performance pad
    // 0..15; sampleOffset is the causing MIDI event's position in the block.
    void triggerPad (int pad, bool down, float velocity, int sampleOffset);

    // Cue point 0..8 of the loaded song: with Shift held it is cleared; an
    // empty cue stores the play position snapped to the quantise grid; a
    // stored cue ends the roll and the loop and jumps there. The song's cues
    // are stored in every case.
    void triggerDeckCue (int index);

    // Hands the song's cues and the loop start to the deck, which keeps the
    // audio from each of them decoded so that a jump lands on its exact
    // sample. Only atomics: safe on any thread. Runs on every timer tick and
    // wherever a cue is stored.
    void publishCueStarts() noexcept;

    // A press or release of sample slot 0..4 of the active bank, whose file
    // plays as the song. Off the message thread (mapped MIDI on the audio
    // thread) the whole action is queued for the message thread, in order
    // with the other deferred calls: it loads and hashes files.
    void triggerStandaloneSample (int slot, bool down);
    // A sample press waits while the deck loads its song in the background.
    bool isSamplePressWaiting() const noexcept { return samplePressLoading.load(); }

    // End of a Korvane block: takes the queued song start once the engine's
    // stop tail is over (also asking the engine to forget its recording when
    // the start was queued that way) and returns its time in seconds, or -1
    // while nothing is due. Audio thread.
    double takePendingSongTrigger();

    // A new song is about to replace the playing one: asks the engine for the
    // stop tail (on the first call) and says whether the old song still plays
    // on through it, for a little over the tail at most, and not at all when
    // no audio block takes the request. Never waits. Message thread.
    bool windingDownPlayingSong();
    // The old song has wound down: the block whose stop tail ended stops it
    // there. Audio thread.
    void stopWoundDownSong();

    // Splits the deck's song into four stems (or takes them from the stem
    // cache) and loads them into the deck's stem players at the song's
    // position. `onComplete` is called exactly once: at once when nothing
    // starts, else on the message thread when the job ends. Message thread.
    void startStemSeparation (std::function<void (bool ok, juce::String message)> onComplete);

    // The file a stored path refers to now, also after the file, or a set
    // with its assets folder, was moved: the path itself, else a file of the
    // same name in the assets folder (if given), the data folder's "Imported
    // Audio" and "Recorded Tags", its "Performance Sets", the set's own
    // folder and the whole data folder. An empty file when nothing is found.
    juce::File resolveSetAsset (const juce::String& storedPath, const juce::String& assetsFolderPath) const;

    // Puts an effect of the plug-in inventory into rack slot 0..1 of bus
    // 0..9: our own VST3 host first, the framework's hosting when that fails
    // or does not apply. `onComplete` (may be empty) hears the outcome once,
    // either before this returns or later from the message loop; a failure
    // leaves the slot as it was. Message thread only.
    void loadVst3IntoRack (const juce::PluginDescription& description, int bus, int slot,
                           std::function<void (bool, juce::String)> onComplete, bool engageOnSuccess);

    // Performance sets: the whole state in a "*.brimzaset" file with copies
    // of every audio file it refers to in the "<set name> Assets" folder
    // beside it. Message thread only.
    //
    // Save: true when the set file was written whole (the previous file is
    // replaced only then). Load: checks that every referenced file can be
    // found before anything changes, then applies the set; false (nothing
    // changed) for a missing, empty, unreadable or foreign file. New: empties
    // the Korvane mode (deck, cues, FX selections, engaged buses) without
    // writing anything; the cue database keeps every song's cues.
    bool savePerformanceSet (const juce::File& setFile);
    bool loadPerformanceSet (const juce::File& setFile);
    void startNewPerformanceSet();

    // "Current Performance Set.brimzaset" in the data folder's "Performance
    // Sets" folder, which is created.
    juce::File getDefaultPerformanceSetFile() const;

    // The assets folder that belongs to a set file: its sibling named after
    // it without extension, followed by " Assets".
    static juce::File assetsFolderForSet (const juce::File& setFile);

    //==========================================================================
    brimza::PerformanceState performanceState;
    juce::AudioProcessorValueTreeState parameters;
    brimza::PerformanceEngine engine;
    brimza::SketchModeEngine sketchEngine;
    brimza::StandaloneDeck deck;
    brimza::StemSeparationService stemService;
    brimza::FxBusRack fxRack;
    brimza::Vst3Inventory vst3Inventory;

    // First group of own fields.
    std::atomic<double> currentTempo { 120.0 };
    std::atomic<int> appMode { 0 };
    std::map<juce::String, std::array<double, 9>> songCues;
    juce::String activeSongPath;
    juce::String activeSongIdentity;
    juce::CriticalSection songCuesLock;
    std::atomic<bool> songCuesDirty { false };

    // Counts changes of the active song; a cue store queued by the audio
    // thread is dropped when the song changed before it ran (the change
    // already stored the live cues under the old song).
    std::atomic<int> activeSongGeneration { 0 };
    std::atomic<bool> keyboardShortcutsEnabled { true };
    std::atomic<int> heldSampleSlot { -1 };
    std::atomic<double> pendingSongTrigger { -1.0 };
    std::atomic<bool> pendingTriggerClearsCapture { false };
    std::atomic<bool> songWindingDown { false }; // the old song plays until its stop tail ends
    std::atomic<bool> linkRemoteActive { false };
    int linkStatusTick = 0;

    brimza::BrimzaLink link;

    // Second group.
    juce::CriticalSection linkCommandLock;
    brimza::LinkCommandQueue linkCommands;
    std::atomic<int> deckChooserRequest { -1 };
    std::atomic<int> uiActionRequest { -1 };

    brimza::midi::MidiMappingSet midiMappings;

    // Third group.

    // MIDI learn. learnTarget: the target armed for the next message, -1
    // none. learnStartTime: when it was armed (high-resolution milliseconds).
    // selectedMappingTarget: the target last picked (status line, pad colour).
    // learnMode: learn is on. learnAwaitingTarget: learn waits for a click on
    // a control. learnNotMappable: the last control clicked has no target.
    // learnTargetChosen and learnCaptureCount are not used by the dispatch.
    std::atomic<int> learnTarget { -1 };
    std::atomic<juce::int64> learnStartTime { 0 };
    int learnCaptureCount = 0;
    std::atomic<int> selectedMappingTarget { 0 };
    std::atomic<bool> learnMode { false };
    std::atomic<bool> learnAwaitingTarget { false };
    std::atomic<bool> learnTargetChosen { false };
    std::atomic<bool> learnNotMappable { false };
    // Source key of the message learned last, 0 none (status line).
    std::atomic<juce::uint32> lastLearnedSource { 0 };
    std::atomic<bool> keyLearnArmed { false };
    std::atomic<int> keyLearnPad { -1 };
    // Key-map learn waits for a click on a pad, which then arms keyLearnArmed
    // for that pad.
    std::atomic<bool> keyMapLearnActive { false };
    std::array<std::atomic<int>, 16> keyboardPads {};
    // Per mapping slot, whether its control was last seen pressed (audio
    // thread only).
    std::array<juce::uint8, 128> midiControlState {};
    // What the MIDI of the current block asked of the deck's transport: -1
    // nothing, 0 a stop, 1 a start (audio thread only).
    int midiDeckTransportAsked = -1;
    // The last MIDI values of the FX X and WET targets (audio thread only).
    std::array<float, 4> midiXValues { 0.5f, 0.5f, 0.5f, 0.5f };
    std::array<float, 4> midiWetValues { 1.0f, 1.0f, 1.0f, 1.0f };

    // Controllers, message thread. The ports come from the system; tests
    // replace them before the first timer tick.
    std::unique_ptr<brimza::MidiPorts> midiPorts { brimza::MidiPorts::createSystemPorts() };
    std::unique_ptr<brimza::MidiOutputPort> controllerOutput;
    std::vector<std::unique_ptr<brimza::MidiInputPort>> midiInputs;
    juce::String controllerOutputName;
    bool outputIsPadController = false;
    // Identifiers of midiInputs, sorted.
    juce::StringArray openInputNames;
    juce::String controllerStatus { "MOTOR SEARCH" };
    std::atomic<bool> motorResendNeeded { true };
    int lastMotorPosition = -1;
    // High 7 bits of a fader position waiting for its low 7 bits, -1 none
    // (audio thread; reset by the timer when the output changes).
    std::atomic<int> lastFaderInput { -1 };
    // Timer ticks since the last rescan (60 at first, so the first tick rescans).
    int rescanCountdown = 60;
    // No MIDI sequencer was found at the last rescan: the next comes only
    // after sequencerRetryTicks (about 5 s).
    bool sequencerMissing = false;
    static constexpr int sequencerRetryTicks = 150;
    // Per mapping slot: the LED state code last sent and the note lit, -1 none.
    std::array<int, 128> ledSentColour {};
    std::array<int, 128> ledLitNote {};
    std::array<std::atomic<int>, numMidiTargets> padColours {};
    juce::CriticalSection pendingDeviceMidiLock;
    juce::MidiBuffer pendingDeviceMidi;

    // The audio block swaps the device queue with this preallocated buffer,
    // so taking the device MIDI never allocates on the audio thread.
    juce::MidiBuffer deviceMidiBlock;

    // Bytes of device MIDI held while no audio block drains the queue (device
    // stopped); older events are dropped beyond this, they would only fire
    // stale actions when audio resumes.
    static constexpr int deviceMidiQueueBytes = 64 * 1024;

    // Work handed from the audio thread to the message thread.
    brimza::DeferredCalls<BrimzaPlugKORVANEAudioProcessor, 256> messageThreadCalls;
    // Runs the queued calls as soon as the audio thread has queued one,
    // instead of at the next tick of the timer.
    brimza::MessageThreadWaker messageThreadWaker { [this] { runQueuedMessageThreadCalls(); } };

    // Set by MIDI and the fader when they move the master output on the audio
    // thread; the timer then brings the parameter's listeners and tree up to date.
    std::atomic<bool> masterOutputMovedByControl { false };

private:
    // The block's tempo: the last one, the host's if its play head has one,
    // the loaded song's in the standalone application; clamped to 40..240.
    double resolveBlockTempo();

    // The two paths of the audio block after its tempo and MIDI.
    void processKorvaneBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, double tempo);
    void processSketchBlock (juce::AudioBuffer<float>& buffer);

    // The ten FX buses after the effect engine, then the output stage when a
    // bus mixed its return into the block.
    void runFxBuses (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // The deck's 0..1 activity level for the turntable view, end of a block.
    void publishActivityLevel();

    // Device preparation helpers (message thread, no block running).
    void reloadRecordedTags();

    // Pieces of the state restore (setStateInformation).
    void mergeCueLibrary (const juce::ValueTree& library, const juce::String& assetsFolder);
    void restoreSelections (const juce::ValueTree& root);
    void restoreSnapshot (const juce::ValueTree& root);
    void restoreDeck (const juce::ValueTree& root, const juce::String& assetsFolder);
    // A restored set's song has landed (or failed): its cues become the live
    // ones, the database's when it knows the song, else the set's.
    void restoredSongArrived (const brimza::StandaloneDeck::SongLoadOutcome& outcome);
    // Turns the one-bank sample keys of old states into bank 0 keys.
    void migrateOneBankSamples (juce::ValueTree& root, const juce::String& assetsFolder) const;
    void writeDeck (juce::ValueTree& root);

    // MIDI dispatch helpers (audio thread).
    void performMapping (int slot, const brimza::midi::MidiEvent& event, int sampleOffset);
    bool captureLearnedMessage (const brimza::midi::MidiEvent& event);
    void setMasterOutputFromControl (float normalised);
    // The asynchronous update, asked for from any thread without allocating
    // or locking there.
    void requestAsyncUpdate();

    // The controller part of the timer: rescan when due, then feedback.
    void updateControllers();
    void rescanControllers();
    void rescanControllerInputs();
    void sendMotorFeedback();
    void sendLedFeedback();
    void sendToController (const juce::MidiMessage& message);
    void publishMasterOutputFromControl();
    void fireFaderButton (int button, bool pressed);

    juce::RangedAudioParameter* const masterOutputParameter { parameters.getParameter ("masterOutput") };
    std::atomic<float>* const masterOutputValue { parameters.getRawParameterValue ("masterOutput") };
    std::atomic<bool> asyncUpdateQueued { false };

    // triggerStandaloneSample on the message thread.
    void playStandaloneSample (int slot, bool down);
    // A sample press whose file is another song waits, with the old song
    // playing on, while the deck loads that song in the background; it
    // starts once the song can play. Message thread only.
    struct SamplePressLoad
    {
        juce::uint32 load = 0; // the deck's number for the load; 0: none
        int slot = -1, mode = 0;
        bool released = false;     // its key came up meanwhile
        bool windDownAsked = false; // the old song's stop tail was asked for
        bool wasPlaying = false;   // the song it replaces was playing then
        double windDownStarted = 0.0;
    };
    SamplePressLoad samplePressLoad;
    // Set while a sample press waits for its song: the audio thread leaves
    // every slot's press and release to the message thread meanwhile, so that
    // they keep their order with the waiting press.
    std::atomic<bool> samplePressLoading { false };
    // The waiting press, forgotten when the deck no longer loads its song
    // (another load took its place); false when there is none.
    bool samplePressWaits();
    void forgetSamplePress();
    void finishSamplePress (const brimza::StandaloneDeck::SongLoadOutcome& outcome);
    // triggerStandaloneSample without the message thread, for a slot whose
    // file is already the song (no file work): atomics and deck commands
    // only. False when the press needs the message thread after all.
    bool playLoadedSample (int slot, bool down);
    // Trigger modes of the sample slots (0 is ONE SHOT).
    static constexpr int gateSampleMode = 1, toggleSampleMode = 2;

    // Hook: the path of the deck's song, read under the deck's lock ("" when
    // no song is loaded).
    juce::String loadedSongPathFromDeck();
    void createDataFolders();

    // A global file that could not be parsed and could not be moved aside is
    // never overwritten by this run.
    bool midiMappingsWritable = true;
    // The global files' text as last written, so that unchanged content is
    // not written again; when they were last written (millisecond counter,
    // 0 never) and whether a change still waits for the interval to pass.
    juce::String savedMidiMappingsText, savedCueDatabaseText;
    juce::uint32 lastGlobalSave = 0;
    bool globalSavePending = false;
    bool cueDatabaseWritable = true;

    // A framework-hosted load completes from the message loop, possibly after
    // this processor is gone; it holds only a weak reference to this token.
    std::shared_ptr<int> pluginLoadLifetime = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimzaPlugKORVANEAudioProcessor)
};
