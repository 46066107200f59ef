// The editor's construction: the component tree of both surfaces, the order
// in which it is built and wired, the start-up skin and the window's size.
#include "app/editor/PluginEditor.h"

#include "fxrack/FxMakerExclusions.h"
#include "ui/VinylLogo.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

Editor::BrimzaPlugKORVANEAudioProcessorEditor (BrimzaPlugKORVANEAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      sketchView (p),
      padGrid (p.performanceState),
      fxPresetStrip (p.performanceState),
      statusDisplay (p.performanceState, p.engine),
      activityDisplay (p.performanceState, p.engine, p.deck),
      vinylDisplay (p.deck),
      deckPanel (p.deck),
      meterDisplay (p.performanceState, p.engine)
{
    isStandalone = audioProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    // The surface always opens on the deck, whatever a restored state said.
    audioProcessor.deck.inputMode.store (0);

    excludedFxMakers = brimza::makers::loadExclusions (brimza::makers::exclusionsFile());

    addSketchScreen();
    logoImage = juce::ImageFileFormat::loadFrom (brimza::vinylLogoPngData(), brimza::vinylLogoPngSize());
    setWantsKeyboardFocus (true);
    // The backdrop covers every pixel, so nothing behind the editor is drawn.
    setOpaque (true);

    hotkeyMonitor = std::make_unique<brimza::GlobalHotkeyMonitor> (
        [this] (wchar_t key, bool isDown, juce::ModifierKeys modifiers) { globalHotkey (key, isDown, modifiers); });
    if (isStandalone && hotkeyMonitor != nullptr)
        globalKeysEnabled = hotkeyMonitor->setEnabled (true);

    addDisplaysAndDeck();
    wireDisplayAndDeckHooks();
    deckPanel.setVisible (isStandalone);
    deckPanel.resized();
    deckPanel.timerCallback();

    for (int pad = 10; pad < brimza::PadGrid::numPads; ++pad)
        padGrid.pads[(size_t) pad]->setEnabled (isStandalone);
    padGrid.refreshLabels();

    addPadGridAndMeters();
    addMasterFader();
    addTopRightButtons();
    wirePadGridAndPresets();
    addModePads();
    refreshModeSurface();
    addRollButtons();
    addStatusButtons();
    setUpSkinOverlay();
    loadStartupSkin();
    applyWindowSize();
    attachShortcutListener (*this);

    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<Editor> (this)] {
        if (safeThis != nullptr)
            safeThis->grabKeyboardFocus();
    });

    startTimer (50);
    addMouseListener (this, true);
    refreshModeSurface();
}

// Members go in reverse order of declaration: the rack window before the
// buttons, every component before the look-and-feel it uses.
Editor::~BrimzaPlugKORVANEAudioProcessorEditor() = default;

//==============================================================================
void Editor::addSketchScreen()
{
    addAndMakeVisible (sketchView);
    sketchView.onSwitchToKorvane = [this] { returnToKorvane(); };
}

void Editor::addDisplaysAndDeck()
{
    addAndMakeVisible (statusDisplay);
    addAndMakeVisible (activityDisplay);
    addAndMakeVisible (vinylDisplay);
    addAndMakeVisible (deckPanel);
}

void Editor::addPadGridAndMeters()
{
    addAndMakeVisible (padGrid);
    addAndMakeVisible (fxPresetStrip);
    addAndMakeVisible (meterDisplay);
}

void Editor::setUpSkinOverlay()
{
    skinOverlay.imageOpacity = 0.85f;
    skinOverlay.shadeLevel = 0.10f;
    skinOverlay.lightLevel = 0.09f;
    skinOverlay.scanlineLevel = 0.022f;
    skinOverlay.glowLevel = 0.42f;

    for (auto* component : std::initializer_list<juce::Component*> { &statusDisplay, &activityDisplay, &vinylDisplay,
                                                                      &meterDisplay, &masterSlider, &masterLabel,
                                                                      &settingsButton })
        skinOverlay.protectComponent (*component);

    // The logo, the footer text and the deck panel's information line stay
    // readable through the skin.
    skinOverlay.protectedAreaProvider = [this] {
        const int logoSize = isStandalone ? 90 : 70;
        std::vector<juce::Rectangle<int>> areas { { 16, 5, 2 * logoSize + 8, logoSize + 6 },
                                                  { getWidth() - 225, isStandalone ? 64 : 46, 205, 30 } };
        if (isStandalone)
        {
            const auto d = deckPanel.getBounds();
            areas.push_back ({ d.getX() + 4, d.getY() + 34, d.getWidth() - 8, 25 });
        }
        return areas;
    };

    addAndMakeVisible (skinOverlay);
}

void Editor::loadStartupSkin()
{
    const auto stored = getSkinFolder().findChildFiles (juce::File::findFiles, false, "active-skin.*");
    if (skinOverlay.loadSkin (stored.isEmpty() ? juce::File() : stored.getFirst()))
    {
        skinButton.setButtonText ("SKIN FILE");
    }
    else
    {
        skinOverlay.skinImage = logoImage;
        skinOverlay.repaint();
        skinButton.setButtonText ("SKIN DEFAULT");
    }

    setSkinWrapEnabled (false);
    skinButton.setEnabled (true);
    skinToggleButton.setEnabled (true);
    skinToggleButton.setButtonText ("SKIN OFF");
}

//==============================================================================
Editor::WindowSize Editor::windowSizeFor (juce::Rectangle<int> userArea, bool standalone)
{
    WindowSize size {};
    size.maxW = juce::jlimit (800, 1640, userArea.getWidth()) - 40;
    size.maxH = juce::jlimit (700, 1260, userArea.getHeight()) - 60;
    size.minW = 760;
    size.minH = standalone ? 640 : 540;

    if (standalone)
    {
        const float s = juce::jmin ((float) size.maxW / 1032.0f, (float) size.maxH / 820.0f, 1.0f);
        size.width = juce::roundToInt (1032.0f * s);
        size.height = juce::roundToInt (820.0f * s);
    }
    else
    {
        size.width = 980;
        size.height = 680;
    }

    // The constrainer never lets a maximum fall below its minimum.
    size.maxW = juce::jmax (size.maxW, size.minW);
    size.maxH = juce::jmax (size.maxH, size.minH);
    return size;
}

void Editor::applyWindowSize()
{
    setResizable (true, true);

    // Without a display (tests, a headless host) the smallest size applies.
    juce::Rectangle<int> userArea;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;

    const auto size = windowSizeFor (userArea, isStandalone);
    setResizeLimits (size.minW, size.minH, size.maxW, size.maxH);
    setSize (size.width, size.height);
}
