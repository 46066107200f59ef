#pragma once

#include "deck/StandaloneDeck.h"
#include "ui/CaptionFitting.h"
#include "ui/FileChooserSlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace brimza
{
// The deck's control strip on the Korvane surface: loads and plays the song,
// steps the sample bank and the quantise grid, starts a stem split, triggers
// the five samples of the active bank and the two drops (the deck's tags),
// records six-second drops from the live input and opens the performance-set
// choosers.
//
// It drives one deck that it never owns and keeps no lasting state of its
// own: every 66 ms its timer copies the deck's state into captions, colours
// and visibility, and hands a finished drop recording over to disk and to the
// deck. Its owner fills the hooks below to route controls elsewhere; with a
// hook empty the panel falls back as noted, acting on the deck itself, so the
// panel also works alone. Drop and slot arguments are 0-based (drop n on
// screen is tag n - 1). Message thread only.
class DeckPanel : public juce::Component,
                  public juce::Timer
{
public:
    // The five sample slots' name displays: a green LCD window.
    class TriggerLcdButton : public juce::TextButton
    {
    public:
        TriggerLcdButton() = default;
        ~TriggerLcdButton() override;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        // The caption as it is drawn.
        FittedCaption caption() const;
    };

    // Raised hardware buttons whose rims glow in their text colour.
    class HardwareButtonLookAndFeel : public FittedCaptionLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                                   bool highlighted, bool down) override;
    };

    static constexpr std::array<const char*, StandaloneDeck::numStems> stemNames { "VOCALS", "DRUMS", "BASS", "OTHER" };
    static constexpr std::array<const char*, 3> sampleModeNames { "ONE SHOT", "GATE", "TOGGLE" };
    static constexpr int refreshIntervalMs = 66;
    static constexpr double maxDropSeconds = 15.0;
    static constexpr const char* setFileExtension = ".brimzaset";

    explicit DeckPanel (StandaloneDeck& deck);
    ~DeckPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The refresh: captions, colours, enablement and visibility from the
    // deck, the hand-over of a finished drop recording, and a repaint of the
    // information line when its text changed.
    void timerCallback() override;

    // File choosers; at most one is open, a new one closes the previous one.
    void chooseSong();
    // Loads `file` as the song in the background (what the song chooser does
    // with its choice); a load still running is abandoned.
    void loadSong (const juce::File& file);
    void chooseSample (int slot);
    void chooseTag (int drop);
    void choosePerformanceSet (bool save);
    // The drop's IN/OUT menu, shown when no onEditDropTrim hook is set.
    void chooseTagTrim (int drop);

    // The recorded file of a drop: "Beta1_Tag_<drop + 1>.wav" in the
    // "Recorded Tags" folder.
    static juce::File recordedDropFile (int drop);
    // The set chooser's start when no getDefaultSetFile hook is set.
    static juce::File defaultSetFile();

    // The song information line: name (or "NO SONG LOADED"), position and
    // length in seconds and the tempo.
    juce::String informationText() const;

    //==========================================================================
    // Hooks, all empty after construction; each call checks that it is set.

    std::function<void()> onSongLoaded;                  // a chosen song was loaded
    std::function<void()> onStemSplit;                   // STEM SPLIT clicked
    std::function<juce::String()> getStemButtonText;     // empty: caption unchanged
    std::function<bool()> canSplitStems;                 // empty: true
    std::function<void()> onStop;                        // empty: deck.stop()
    std::function<void()> onDeckStart;                   // about to start deck audio
    std::function<void (int slot, bool down)> onSampleTrigger; // empty: the panel gates the sample
    std::function<bool()> isLearnPending;                // empty: false
    std::function<void (int slot)> onLearnSampleTrigger; // trigger pressed while learn is pending
    std::function<void (int slot)> onLearnLoadTarget;    // LOAD SONG (-1) or an LCD (0..4) while learn is pending
    std::function<void (int drop)> onEditDropTrim;       // empty: TRIM shows the trim menu
    std::function<void (int drop)> onDropRecorded;       // a recorded drop was written and loaded
    std::function<void (const juce::File&)> onSaveSet;   // a file was picked in the save chooser
    std::function<void (const juce::File&)> onLoadSet;   // an existing file was picked in the load chooser
    std::function<juce::File()> getDefaultSetFile;       // empty: defaultSetFile()

    //==========================================================================
    HardwareButtonLookAndFeel buttonLookAndFeel;
    StandaloneDeck& deck;

    juce::TextButton modeButton { "MODE: INPUT" };
    juce::TextButton loadSongButton { "LOAD SONG" };
    juce::TextButton stemSplitButton { "STEM SPLIT" };
    juce::TextButton bankButton { "TRIG BANK A" };
    juce::TextButton quantizeButton { "QUANT 1 BAR" };
    juce::TextButton saveSetButton { "SAVE SET" };
    juce::TextButton loadSetButton { "LOAD SET" };
    juce::TextButton playButton { "PLAY" };
    juce::TextButton stopButton { "STOP" };
    juce::TextButton advancedButton { "ADVANCED" };
    std::array<juce::TextButton, StandaloneDeck::numStems> stemButtons;
    bool advancedOpen = false;

    std::array<TriggerLcdButton, StandaloneDeck::numSampleSlots> sampleLcdButtons;
    std::array<juce::TextButton, StandaloneDeck::numSampleSlots> sampleModeButtons;
    std::array<juce::TextButton, StandaloneDeck::numSampleSlots> sampleTriggerButtons;
    // A press of trigger i went to MIDI learn; its release is swallowed.
    std::array<bool, StandaloneDeck::numSampleSlots> triggerPressTaken {};

    std::array<juce::TextButton, StandaloneDeck::numTags> dropTriggerButtons;
    std::array<juce::TextButton, StandaloneDeck::numTags> dropLoadButtons;
    std::array<juce::TextButton, StandaloneDeck::numTags> dropRecordButtons;
    std::array<juce::TextButton, StandaloneDeck::numTags> dropClearButtons;
    std::array<juce::TextButton, StandaloneDeck::numTags> dropTrimButtons;

    // Declared last: an open chooser goes first, with no callback.
    FileChooserSlot chooser;

    // Where the information line is drawn.
    juce::Rectangle<float> informationArea() const;

private:
    // What the information line showed last.
    juce::String shownInformation;

    // Trigger i was seen pressed: hover changes of its state are not releases.
    std::array<bool, StandaloneDeck::numSampleSlots> triggerHeld {};

    void styleButton (juce::Button&, juce::uint32 textColour);
    void buildControls();
    void layOutSetupRow (juce::Rectangle<int> row);

    // Control actions (construction, layout and controls).
    void toggleInputMode();
    void loadSongClicked();
    void stepBank();
    void stepQuantize();
    void playClicked();
    void stopClicked();
    void toggleAdvanced();
    void stemClicked (int stem);
    void lcdClicked (int slot);
    void stepSampleMode (int slot);
    void triggerStateChanged (int slot);
    void gateSampleLocally (int slot, bool down);

    // Drops and the refresh.
    void triggerDrop (int drop);
    void recordDrop (int drop);
    void clearDrop (int drop);
    void editDropTrim (int drop);
    void refreshStems();
    void refreshDrops();
    void finishRecording();
    void applyTrimMenuResult (int drop, int result);

    bool learnPending() const;
    juce::String playerName (const StandaloneDeck::Player&) const;
    juce::File playerFile (const StandaloneDeck::Player&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckPanel)
};
} // namespace brimza
