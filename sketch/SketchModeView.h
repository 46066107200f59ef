#pragma once

#include "deck/StandaloneDeck.h"
#include "sketch/SketchSequencerGrid.h"
#include "ui/PressEdge.h"
#include "ui/CaptionFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class BrimzaPlugKORVANEAudioProcessor;

namespace brimza
{
// The whole surface of the Sketch mode: transport and option buttons with a
// tempo slider, source and drum-folder buttons, banks with a status line and
// the overview of the last loaded source, 4 x 4 pads with lock buttons, the
// selected-pad button, bar pages over the step grid, eight clips with their
// actions, and a hidden arrangement overlay.
//
// The screen keeps no musical state of its own: everything it shows and
// changes lives in the processor's Sketch engine, read and written directly
// on the message thread. Its 50 ms timer refreshes it, visible or not.
//
// Implementation: SketchModeView.cpp (construction, painting, layout),
// SketchModeViewRefresh.cpp, SketchModeViewActions.cpp (transport, pads,
// clips) and SketchModeViewSources.cpp (sources, drums, hand-off to the deck).
class SketchModeView : public juce::Component,
                       public juce::Timer
{
public:
    explicit SketchModeView (BrimzaPlugKORVANEAudioProcessor& processor);
    ~SketchModeView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    static void fitLabelFont (juce::Label&, float height);
    void timerCallback() override;

    // Makes every caption, colour and visibility follow the engine, then
    // repaints the grid and the screen.
    void refresh();

    //==========================================================================
    // Actions of the controls (message thread). The buttons call these; the
    // owner may too.

    void togglePlay();
    void stopTransport();
    void toggleRecord();
    void toggleLoop();
    void toggleClick();
    void cyclePrecount();
    void cycleBars();
    void cycleTiming();
    void toggleRecordMode();
    void selectBank (int bank);
    // A press (down) or release of pad button 0..15.
    void padStateChanged (int pad, bool down);
    void toggleLock (int pad);
    // The selected-pad button: chops a loaded source pad, else opens the pad menu.
    void selectedPadClicked();
    // The pad menu's result `itemId` applied to `pad` (0: dismissed).
    void applyPadMenuResult (int pad, int itemId);
    void selectClip (int clip);
    void clearCurrentClip();
    void duplicateCurrentClip();
    void showBarPage (int page);
    void showArrangement (bool shouldShow);
    void addSelectedClipToArrangement();
    void removeLastArrangementEntry();

    void chooseSource();
    void chopSmart();
    void chopTransient();
    void chopEqual();
    void chooseDrumFolder();
    void pickDrums();
    void restorePreviousDrums();
    // SEND 8 TO CUES: true when the joined render went to the deck.
    bool sendClipsToCues();
    // EXPORT STEMS: true when both stem files were written.
    bool exportStems();

    // "Sketch Renders" in the processor's data folder.
    juce::File rendersFolder() const;
    // The first free "Sketch Stems" folder name in "BrimzaPlugKORVANE Exports"
    // of the user's documents folder (not created).
    static juce::File nextStemsFolder();

    //==========================================================================
    std::function<void()> onSwitchToKorvane;

    BrimzaPlugKORVANEAudioProcessor& processor;
    SketchModeEngine& engine;
    // Before every control, so it outlives them: captions that fit.
    brimza::FittedCaptionLookAndFeel captionLook;
    SketchSequencerGrid grid;

    juce::Label titleLabel;
    juce::TextButton korvaneModeButton { "KORVANE MODE" };
    juce::TextButton playButton { "PLAY" }, stopButton { "STOP" }, recordButton { "RECORD" };
    juce::TextButton loopButton { "LOOP ON" }, clickButton { "CLICK OFF" }, precountButton { "PRECOUNT 1" };
    juce::TextButton barsButton { "2 BARS" }, timingButton { "TIMING TIGHT" }, recordModeButton { "OVERDUB" };
    juce::Slider bpmSlider;
    juce::Label bpmLabel;
    juce::TextButton loadSourceButton { "LOAD SOURCE" };
    juce::TextButton smartChopButton { "SMART 16" }, transientChopButton { "TRANSIENT" }, equalChopButton { "EQUAL 16" };
    juce::TextButton drumFolderButton { "DRUM FOLDER" }, drumPickButton { "DRUM PICK" }, drumBackButton { "BACK" };
    juce::Label statusLabel;
    // Why the last source or drum folder could not be taken whole; shown in
    // the status line in place of the usual text until the next one is.
    juce::String notice;
    std::array<juce::TextButton, 3> bankButtons;
    std::array<juce::TextButton, 16> padButtons;
    std::array<PressEdge, 16> padEdges;
    std::array<juce::TextButton, 16> lockButtons;
    int selectedPad = 0;
    juce::TextButton selectedPadButton { "PAD 01: CHOP / CHOKE" };
    std::array<juce::TextButton, 8> clipButtons;
    juce::TextButton clearClipButton { "CLEAR CLIP" }, duplicateButton { "DUPLICATE" }, arrangeButton { "ARRANGE" };
    juce::TextButton sendToCuesButton { "SEND 8 TO CUES" }, exportStemsButton { "EXPORT STEMS" };
    std::array<juce::TextButton, 4> barPageButtons;
    juce::Component arrangementPanel;
    juce::Label arrangementLabel;
    std::array<juce::TextButton, 16> arrangementSlots;
    juce::TextButton addClipButton { "ADD SELECTED CLIP" }, removeLastButton { "REMOVE LAST" },
        backToSketchButton { "BACK TO SKETCH" };
    std::unique_ptr<juce::FileChooser> sourceChooser, drumFolderChooser;

private:
    void styleButtons();
    void wireActions();
    void layOutArrangement();

    // Renders every clip with steps, joins them and starts loading the result
    // as the deck's song; false on any failure before the load. Once the song
    // can play, takeOverSentClips gives it one cue per clip and switches to
    // the Korvane mode.
    bool renderAndSendClips();
    void takeOverSentClips (const StandaloneDeck::SongLoadOutcome& outcome,
                            const std::array<double, SketchModeEngine::numClips>& cues);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SketchModeView)
};
} // namespace brimza
