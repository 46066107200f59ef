#pragma once

#include "app/processor/PluginProcessor.h"
#include "control/GlobalHotkeyMonitor.h"
#include "ui/ActivityDisplay.h"
#include "ui/CaptionFitting.h"
#include "ui/DeckPanel.h"
#include "ui/FaceplateSkinOverlay.h"
#include "ui/FxPresetStrip.h"
#include "ui/MeterDisplay.h"
#include "ui/PadGrid.h"
#include "ui/PerformancePad.h"
#include "ui/PressEdge.h"
#include "sketch/SketchModeView.h"
#include "ui/StatusDisplay.h"
#include "ui/VinylDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

// The content of the application's only main window: the Korvane surface
// (turntable, status and waveform displays, deck panel, pad grid, mode
// column, master fader, two rows of hardware buttons, skin overlay) and the
// Sketch screen, one of them shown according to the processor's appMode.
//
// A 50 ms poll keeps every caption, colour and light in step with the
// processor and serves the two mailboxes through which the MIDI side asks for
// work that only the message thread may do. Widgets report user actions
// through hooks that the constructor fills with the handlers below.
//
// Members are declared in construction order; destruction runs in reverse,
// so every component goes before the look-and-feel it uses. Message thread
// only.
class BrimzaPlugKORVANEAudioProcessorEditor : public juce::AudioProcessorEditor,
                                              public juce::KeyListener,
                                              public juce::Timer
{
public:
    explicit BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor&);
    ~BrimzaPlugKORVANEAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;

    //==========================================================================
    // Look-and-feels of the master fader and of the hardware text buttons.
    class MixerFaderLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                               juce::Slider&) override;
        // The level box's font, smaller where its value would not fit.
        juce::Font getLabelFont (juce::Label&) override;
    };

    class HardwareButtonLookAndFeel : public brimza::FittedCaptionLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
    };

    //==========================================================================
    // Start-up figures.

    // Resize limits and initial size of the window for a display whose user
    // area (without menu bar and dock) is `userArea`, in logical pixels.
    struct WindowSize
    {
        int minW, minH, maxW, maxH, width, height;
    };
    static WindowSize windowSizeFor (juce::Rectangle<int> userArea, bool standalone);

    //==========================================================================
    // Mode surfaces and poll.

    // Shows the Korvane surface or the Sketch screen according to appMode
    // and resets the mode pads' captions and states.
    void refreshModeSurface();

    // One UI action taken from the processor's mailbox (the MIDI target's
    // number; only the low 8 bits count).
    void performUiAction (int code);
    // One deck-chooser request: below -1 the song chooser, 0..4 a sample slot.
    void serveDeckChooserRequest (int request);
    // The MIDI LEARN button and UI action 61.
    void toggleMidiLearn();
    // UI action 63: arms key-map learn, or cancels a pending one.
    void toggleKeyMapLearn();

    // FX RACK button: the rack menu with Shift held, else the rack window.
    void fxRackClicked();
    // RACK LIVE button: inverts the rack bypass and shows it at once.
    void toggleRackBypass();

    //==========================================================================
    // Deck, sets and stems (the deck panel's hooks).

    // "Current Performance Set.brimzaset" in the data folder's "Performance
    // Sets" folder (created).
    juce::File defaultPerformanceSetFile() const;
    void savePerformanceSetTo (const juce::File& setFile);
    void loadPerformanceSetFrom (const juce::File& setFile);

    // NEW SET: asks for confirmation, then starts a new set.
    void confirmNewSet();
    // After confirmation: a new set, relabelled pads and repainted surfaces.
    void startNewSet();

    // The STEM button: cancels a running separation, else starts one whose
    // end repaints the deck panel and reports a failure in a box.
    void stemSplitPressed();
    juce::String stemButtonText() const;

    //==========================================================================
    // Handlers whose behaviour lives with the actions of the surface.

    // Keyboard shortcuts.
    void attachShortcutListener (juce::Component& component);
    void releaseShortcutState();
    void cycleFxScene (int delta);
    // Gives the editor the keyboard when its window opens, when a dialog of
    // ours has closed and whenever its window has the keyboard but no
    // component of the editor does (called by the poll).
    void keepKeyboardFocus();

    // Skin.
    void chooseSkin();
    juce::File getSkinFolder() const;
    void setSkinWrapEnabled (bool enabled);
    // The skin chooser's answer: stores a copy of the picture as the one
    // skin file and shows it; a file that is no picture changes nothing.
    void storeChosenSkin (const juce::File& chosen);

    // Buttons, fader and hooks.
    void turntableStartStop();
    void deckStopPressed();
    void deckStartPressed();
    void songLoaded();
    void sampleTriggered (int slot, bool down);
    void editDropTrim (int drop);
    void dropRecorded (int drop);
    void cuesEdited();
    void rollSizeClicked();
    void rollModeClicked();
    void loopBarsClicked();
    void clearLoopClicked();
    void returnToKorvane();
    // SKETCH MODE (and Ctrl+M): enters the Sketch mode from the Korvane
    // mode; from the Sketch mode it returns as the screen's own button does.
    void toggleSketchMode();
    void masterValueChanged();
    void masterDragStarted();
    bool canSplitStems() const;

    // MIDI learn and map files.
    bool isLearnPending() const;
    void pickLearnTarget (int target);
    void learnSampleTrigger (int slot);
    void learnLoadTarget (int slot);
    void midiResetClicked();
    void chooseMidiMappingFile (bool save);
    // The chooser's answers: the map written as JSON (a file without the
    // ".json" extension gets it), or a map file replacing the live map. A
    // failure is reported in a box and changes nothing.
    void exportMidiMappings (const juce::File& chosen);
    void importMidiMappingFile (const juce::File& file);
    void rgbPrevClicked();
    void rgbNextClicked();

    // Settings, global keys, readability, skin buttons.
    void settingsClicked();
    void hotkeysClicked();
    void maxReadClicked();
    void skinClicked();
    void skinToggleClicked();
    void globalHotkey (wchar_t key, bool isDown, juce::ModifierKeys modifiers);

    // Pads, XY, cues, presets and mode pads.
    void padStateChanged (int pad, bool down);
    void padXY (int slot, float x, float y, float z);
    void cuePadPressed (int cue);
    void presetClicked (int slot);
    void modePadStateChanged (brimza::PerformancePad& pad, int index);
    void refreshStemPadMode();

    //==========================================================================
    // FX rack window and menu (message thread).

    // Opens the rack window, or shows and raises it; starts a scan first when
    // no plug-in is known.
    void showFxRackView();

    // The FX rack menu (scan, bus choice, auto-pick, clear and load inserts),
    // anchored to the FX RACK button.
    void showFxRackMenu();

    // The menu of makers left out of the automatic effect choice, anchored to
    // `anchor` (the FX RACK button when null).
    void showFxManufacturerExclusions (juce::Component* anchor);

    // FILL ALL: auto-picks every bus in turn and reports once at the end;
    // refused while scanning or while no plug-in is known.
    void startAutoFillAll();

    // Automatic effect choice: chooses up to two effects for the bus by
    // keyword and loads them one after the other. Refused with a message
    // while another pick or a fill-all run is still loading.
    void autoPickFxChain (int bus);
    // The pick itself, also one step of a fill-all run.
    void startAutoPick (int bus);
    // True (after telling the user) while a pick or fill-all run is loading.
    bool refuseWhileAutoPicking();
    void loadNextAutoPickedPlugin();
    void continueAutoFillAll();

    //==========================================================================
    BrimzaPlugKORVANEAudioProcessor& audioProcessor;

    brimza::SketchModeView sketchView;
    brimza::PadGrid padGrid;
    brimza::FxPresetStrip fxPresetStrip;
    brimza::StatusDisplay statusDisplay;
    brimza::ActivityDisplay activityDisplay;
    brimza::VinylDisplay vinylDisplay;
    brimza::DeckPanel deckPanel;
    brimza::MeterDisplay meterDisplay;

    MixerFaderLookAndFeel mixerFaderLookAndFeel;
    HardwareButtonLookAndFeel hardwareButtonLookAndFeel;

    juce::Slider masterSlider;
    juce::Label masterLabel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterAttachment;

    // NEXT SCENE, MAIN HOLD, CUE BANK, STEM MODE, RECORD DISABLED, SHIFT.
    static constexpr int numModePads = 6;
    std::array<std::unique_ptr<brimza::PerformancePad>, numModePads> modePads;
    std::array<brimza::PressEdge, numModePads> modePadEdges;

    // Keyboard shortcuts held down (each fires once per physical press).
    std::array<bool, 16> padKeyHeld {};
    std::array<bool, 5> sampleKeyHeld {};
    std::array<bool, 7> digitChordHeld {};
    std::array<bool, 2> sceneKeyHeld {};
    std::array<bool, 2> cueKeyHeld {};
    bool spaceHeld = false;
    bool modeKeyHeld = false; // Ctrl+M
    // Poll ticks left in which the editor claims the keyboard even though its
    // window does not have it yet (a window manager maps and focuses a new
    // window a moment later); set when the window opens or a dialog closes.
    int focusClaimTicks = 0;
    bool wasShowing = false;
    bool wasBlockedByDialog = false;

    bool globalKeysEnabled = false;
    std::unique_ptr<brimza::GlobalHotkeyMonitor> hotkeyMonitor;
    // The pad whose press picked a learn target; its release is swallowed.
    int learnHeldPad = -1;
    bool isStandalone = false;
    juce::Image logoImage;
    // The backdrop as last painted, at the window's size in physical pixels,
    // and the logo it was painted with.
    juce::Image backdropImage;
    const juce::ImagePixelData* backdropLogo = nullptr;
    // The line under the button rows, and where the layout puts it.
    static constexpr const char* footerText = "LIVE PERFORMANCE ENGINE  |  RELEASE 1.0";
    static juce::Font footerFont();
    juce::Rectangle<int> footerArea() const;
    int footerTop = 64;

    // The 21 hardware text buttons, in the order they are added.
    juce::TextButton skinButton { "SKIN" };
    juce::TextButton skinToggleButton { "SKIN OFF" };
    juce::TextButton settingsButton { "SETTINGS" };
    juce::TextButton hotkeysButton { "HOTKEYS ON" };
    juce::TextButton maxReadButton { "MAX READ" };
    juce::TextButton fxRackButton { "FX RACK" };
    juce::TextButton rackBypassButton { "RACK LIVE" };
    juce::TextButton linkButton { "BRIMZA LINK" };
    juce::TextButton midiStatusButton { "MIDI READY" };
    juce::TextButton midiLearnButton { "MIDI LEARN" };
    juce::TextButton midiResetButton { "MIDI RESET" };
    juce::TextButton midiSaveButton { "MIDI SAVE" };
    juce::TextButton midiLoadButton { "MIDI LOAD" };
    juce::TextButton rgbPrevButton { "RGB <" };
    juce::TextButton rgbNextButton { "RGB BLUE" };
    juce::TextButton rollSizeButton { "ROLL SIZE" };
    juce::TextButton rollModeButton { "ROLL MODE" };
    juce::TextButton loopBarsButton { "LOOP BARS" };
    juce::TextButton clearLoopButton { "CLEAR LOOP" };
    juce::TextButton newSetButton { "NEW SET" };
    juce::TextButton sketchModeButton { "SKETCH MODE" };

    // Row 2 of the pad grid drives the four stems.
    bool stemPadMode = false;
    std::unique_ptr<juce::DocumentWindow> fxRackWindow;
    bool maxReadability = false;
    // Set while the poll sees an inventory scan; cleared once its end was shown.
    bool scanWasRunning = false;

    // FX rack state: the selected bus, the automatic choice and fill-all runs.
    int selectedFxBus = 0;
    int autoPickBus = -1;
    int autoPickIndex = 0;
    int autoPickLoaded = 0;
    juce::Array<juce::PluginDescription> autoPickQueue;
    juce::StringArray autoPickFailures;
    // A pick's loads are under way (their answers may come from the message
    // loop): the queue, bus and counts above belong to it.
    bool autoPickRunning = false;
    bool fillAllActive = false;
    int fillAllBus = 0;
    int fillAllLoaded = 0;
    juce::StringArray fillAllReport;
    // Makers left out of the automatic effect choice.
    juce::StringArray excludedFxMakers;

    FaceplateSkinOverlay skinOverlay { *this };
    std::unique_ptr<juce::FileChooser> skinChooser;
    std::unique_ptr<juce::FileChooser> midiMapChooser;

private:
    // Construction steps.
    void addSketchScreen();
    void addDisplaysAndDeck();
    void wireDisplayAndDeckHooks();
    void addPadGridAndMeters();
    void addMasterFader();
    void addTopRightButtons();
    void wirePadGridAndPresets();
    void addModePads();
    void addRollButtons();
    void addStatusButtons();
    void setUpSkinOverlay();
    void loadStartupSkin();
    void applyWindowSize();

    // Styles a text button, gives it its tooltip and handler and adds it.
    enum class ButtonColours
    {
        panel,
        midi,
        performance
    };
    void addTextButton (juce::TextButton& button, ButtonColours colours, const juce::String& tooltip,
                        std::function<void()> onClick, bool wantsFocus = false);

    // Everything of the Korvane backdrop: gradient, scan lines, speckle,
    // bezel, screws, logo and footer.
    void paintBackdrop (juce::Graphics&);

    // Layout pieces.
    void layoutSketchMode();
    void layoutKorvaneSurface();
    void layoutButtonRows (int firstRowY, int margin);
    void placeSkinOverlay();

    // Poll pieces.
    void pollSketchMode();
    void pollKorvaneMode();
    void showLinkState();
    void showScanProgress();
    void showRackBypass();
    void showPadGridState();
    void showModePads();
    void showRollAndLoopButtons();
    void showMidiButtons();
    void showKorvaneSurface();
    void showSketchSurface();

    void fxRackMenuResult (int result, const juce::Array<juce::PluginDescription>& plugins);
    void setFxRackCaption (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimzaPlugKORVANEAudioProcessorEditor)
};
