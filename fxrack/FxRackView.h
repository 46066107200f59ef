#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CaptionFitting.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class BrimzaPlugKORVANEAudioProcessor;

namespace BrimzaPlugTorvix
{
class HostedVST3Node;
}

// A document window whose close button only hides it: the window and its
// content survive and can be shown again.
class CloseableDocumentWindow : public juce::DocumentWindow
{
public:
    using juce::DocumentWindow::DocumentWindow;
    void closeButtonPressed() override { setVisible (false); }
};

// The content of the FX rack window: the ten buses of the processor's rack
// with their two inserts each. Everything shown is read back from the rack
// (every 200 ms and after every action); the view keeps only its selected bus
// and the framework editor windows it opened. Message thread only.
class FxRackView : public juce::Component,
                   public juce::Timer
{
public:
    class RackHardwareLookAndFeel : public brimza::FittedCaptionLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool isMouseOverButton, bool isButtonDown) override;
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOverButton, bool isButtonDown) override;
    };

    // A text button that remembers the modifiers of the click that triggered
    // it: a right-click is over by the time the click is reported, so the
    // real-time modifiers no longer show its button.
    class InsertButton : public juce::TextButton
    {
    public:
        juce::ModifierKeys clickModifiers;

    private:
        void clicked (const juce::ModifierKeys& modifiers) override { clickModifiers = modifiers; }
    };

    explicit FxRackView (BrimzaPlugKORVANEAudioProcessor&);

    // The header's painted title and help line, as they are drawn.
    brimza::FittedCaption titleCaption() const;
    brimza::FittedCaption helpCaption() const;
    static void leftAlign (brimza::FittedCaption&, juce::Rectangle<float> area);
    ~FxRackView() override;

    // Re-reads the rack and re-labels every control that changed.
    void refresh();

    // The insert menu of one slot, anchored to its insert button.
    void showSlotMenu (int bus, int slot);

    // The plug-in's own editor for a native insert, else a framework editor
    // window (the plug-in's editor or a generic one) for a framework insert.
    void openEditor (int bus, int slot);

    // Closes every framework editor window of the view, then empties the slot.
    void clearSlotAndEditor (int bus, int slot);

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Set by the editor; an empty one makes its button do nothing.
    std::function<void (int bus)> onAutoPick;
    std::function<void()> onFillAll;
    std::function<void (int bus)> onBusSelected;
    std::function<void()> onScanOrLoad;
    std::function<void (juce::Component* anchor)> onExcludeMakers;
    std::function<void()> onClose;

    // Shows a native insert's own editor; true when it is shown. Replaceable
    // so that the choice between editors can be exercised without a display.
    std::function<bool (BrimzaPlugTorvix::HostedVST3Node&)> showNativeEditor;

    static constexpr int numBuses = 10;
    static constexpr int slotsPerBus = 2;
    // The smallest window the rack keeps readable in.
    static constexpr int minimumWidth = 760, minimumHeight = 480;

    BrimzaPlugKORVANEAudioProcessor& processor;
    RackHardwareLookAndFeel rackLookAndFeel;
    std::array<juce::TextButton, numBuses> busButtons;
    std::array<std::array<InsertButton, slotsPerBus>, numBuses> insertButtons;
    std::array<std::array<juce::ToggleButton, slotsPerBus>, numBuses> bypassToggles;
    std::array<std::array<juce::TextButton, slotsPerBus>, numBuses> loadButtons;
    std::array<std::array<juce::TextButton, slotsPerBus>, numBuses> clearButtons;
    std::array<juce::ToggleButton, numBuses> allBypassToggles;
    juce::TextButton scanButton, excludeButton, autoPickButton, fillAllButton, closeButton;
    int selectedBus = 0;
    std::vector<std::unique_ptr<juce::DocumentWindow>> editorWindows;
    std::vector<std::shared_ptr<juce::AudioPluginInstance>> editorInstances;

private:
    void insertClicked (int bus, int slot);
    void toggleSlotBypass (int bus, int slot);
    void toggleBusBypass (int bus);
    void slotMenuResult (int bus, int slot, int result);
    void closeEditorWindows();
    // Closes the framework editor windows whose plug-in is in no slot now.
    void closeEditorsOfDepartedInserts();

    // The rows of the rack area, in the layout's geometry (also used to paint).
    juce::Rectangle<int> rackArea() const;
    juce::Rectangle<int> rowBounds (int bus) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxRackView)
};
