#pragma once

#include "app/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The processor's editor.
class BrimzaPlugKORVANEAudioProcessorEditor : public juce::AudioProcessorEditor,
                                              private juce::Timer
{
public:
    explicit BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor&);
    ~BrimzaPlugKORVANEAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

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

    //==========================================================================
    // Automatic effect choice (message thread).

    // Chooses up to two effects for the bus by keyword and loads them.
    void autoPickFxChain (int bus);
    // Loads the next chosen effect, or finishes the auto-pick.
    void loadNextAutoPickedPlugin();
    // Runs the next bus of a fill-all run, or finishes it.
    void continueAutoFillAll();

    //==========================================================================
    BrimzaPlugKORVANEAudioProcessor& processor;

    juce::TextButton fxRackButton { "FX RACK" };
    std::unique_ptr<juce::DocumentWindow> fxRackWindow;
    int selectedFxBus = 0;
    juce::StringArray excludedFxMakers;

    int autoPickBus = -1;
    int autoPickIndex = 0;
    int autoPickLoaded = 0;
    juce::Array<juce::PluginDescription> autoPickQueue;
    juce::StringArray autoPickFailures;
    bool fillAllActive = false;
    int fillAllBus = 0;
    int fillAllLoaded = 0;
    juce::StringArray fillAllReport;

    // Set while the poll sees an inventory scan; cleared once its end was shown.
    bool scanWasRunning = false;

private:
    void timerCallback() override;
    void showScanProgress();
    void fxRackMenuResult (int result, const juce::Array<juce::PluginDescription>& plugins);
    void setFxRackCaption (const juce::String& text);

    juce::Label title;
    juce::GenericAudioProcessorEditor parameterEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrimzaPlugKORVANEAudioProcessorEditor)
};
