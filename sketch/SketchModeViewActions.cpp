// The Sketch screen's actions on the engine: transport and options, banks,
// pads and locks, the pad menu, clips, bar pages and the arrangement.
#include "sketch/SketchModeView.h"
#include "ui/AsyncDialogs.h"

namespace brimza
{
void SketchModeView::wireActions()
{
    const auto action = [this] (void (SketchModeView::*member)()) { return [this, member] { (this->*member)(); }; };

    playButton.onClick = action (&SketchModeView::togglePlay);
    stopButton.onClick = action (&SketchModeView::stopTransport);
    recordButton.onClick = action (&SketchModeView::toggleRecord);
    loopButton.onClick = action (&SketchModeView::toggleLoop);
    clickButton.onClick = action (&SketchModeView::toggleClick);
    precountButton.onClick = action (&SketchModeView::cyclePrecount);
    barsButton.onClick = action (&SketchModeView::cycleBars);
    timingButton.onClick = action (&SketchModeView::cycleTiming);
    recordModeButton.onClick = action (&SketchModeView::toggleRecordMode);
    bpmSlider.onValueChange = [this] { engine.bpm.store (juce::jlimit (40.0, 240.0, bpmSlider.getValue())); };

    loadSourceButton.onClick = action (&SketchModeView::chooseSource);
    smartChopButton.onClick = action (&SketchModeView::chopSmart);
    transientChopButton.onClick = action (&SketchModeView::chopTransient);
    equalChopButton.onClick = action (&SketchModeView::chopEqual);
    drumFolderButton.onClick = action (&SketchModeView::chooseDrumFolder);
    drumPickButton.onClick = action (&SketchModeView::pickDrums);
    drumBackButton.onClick = action (&SketchModeView::restorePreviousDrums);

    for (int b = 0; b < (int) bankButtons.size(); ++b)
        bankButtons[(size_t) b].onClick = [this, b] { selectBank (b); };
    for (int i = 0; i < SketchModeEngine::numPads; ++i)
    {
        // The state callback, so that a press and a release each reach the
        // engine; hovering is neither.
        auto& pad = padButtons[(size_t) i];
        // Acting on the press also keeps the button from flashing itself down
        // again when it is released before its pressed look was painted,
        // which would be heard as a second hit.
        pad.setTriggeredOnMouseDown (true);
        pad.onStateChange = [this, i, &pad] {
            if (const auto edge = padEdges[(size_t) i].next (pad); edge != PressEdge::Edge::none)
                padStateChanged (i, edge == PressEdge::Edge::press);
        };
        lockButtons[(size_t) i].onClick = [this, i] { toggleLock (i); };
    }
    selectedPadButton.onClick = action (&SketchModeView::selectedPadClicked);

    for (int c = 0; c < SketchModeEngine::numClips; ++c)
        clipButtons[(size_t) c].onClick = [this, c] { selectClip (c); };
    clearClipButton.onClick = action (&SketchModeView::clearCurrentClip);
    duplicateButton.onClick = action (&SketchModeView::duplicateCurrentClip);
    arrangeButton.onClick = [this] { showArrangement (true); };
    sendToCuesButton.onClick = [this] { sendClipsToCues(); };
    exportStemsButton.onClick = [this] { exportStems(); };

    for (int k = 0; k < (int) barPageButtons.size(); ++k)
        barPageButtons[(size_t) k].onClick = [this, k] { showBarPage (k); };
    addClipButton.onClick = action (&SketchModeView::addSelectedClipToArrangement);
    removeLastButton.onClick = action (&SketchModeView::removeLastArrangementEntry);
    backToSketchButton.onClick = [this] { showArrangement (false); };
}

//==============================================================================
void SketchModeView::togglePlay()
{
    engine.togglePlay();
    refresh();
}

void SketchModeView::stopTransport()
{
    engine.stopTransport();
    refresh();
}

void SketchModeView::toggleRecord()
{
    engine.toggleRecord();
    refresh();
}

void SketchModeView::toggleLoop()
{
    engine.loopEnabled.store (! engine.loopEnabled.load());
    refresh();
}

void SketchModeView::toggleClick()
{
    engine.clickEnabled.store (! engine.clickEnabled.load());
    refresh();
}

void SketchModeView::cyclePrecount()
{
    engine.precountBars.store ((engine.precountBars.load() + 1) % 3);
    refresh();
}

void SketchModeView::cycleBars()
{
    int next = 1;
    switch (engine.loopBars.load())
    {
        case 1: next = 2; break;
        case 2: next = 4; break;
        case 4: next = 8; break;
        default: next = 1; break;
    }
    engine.loopBars.store (next);
    const int clip = engine.currentClip.load();
    if (clip >= 0 && clip < SketchModeEngine::numClips)
        engine.clipBars[(size_t) clip].store (next);
    refresh();
}

void SketchModeView::cycleTiming()
{
    engine.timing.store ((engine.timing.load() + 1) % 3);
    refresh();
}

void SketchModeView::toggleRecordMode()
{
    engine.recordMode.store (engine.recordMode.load() == 0 ? 1 : 0);
    refresh();
}

void SketchModeView::selectBank (int bank)
{
    if (bank < 0 || bank > 2)
        return;

    engine.activeBank.store (bank);
    const int source = engine.selectedSource.load();
    if (bank == 2 && source >= 0 && source <= 3)
        engine.selectedSource.store (4);
    else if (bank == 1 && source >= 4 && source <= 7)
        engine.selectedSource.store (0);
    refresh();
}

//==============================================================================
void SketchModeView::padStateChanged (int pad, bool down)
{
    if (pad < 0 || pad >= SketchModeEngine::numPads)
        return;

    if (down)
    {
        selectedPad = pad;
        if (engine.activeBank.load() == 0 && pad <= 7)
            engine.selectSourcePad (pad);
    }

    (down ? engine.pressedPads : engine.releasedPads).fetch_or (1 << pad);

    // The engine records only while armed and past the pre-count.
    if (down)
        engine.recordPadHit (pad);
    refresh();
}

void SketchModeView::toggleLock (int pad)
{
    if (pad < 0 || pad >= SketchModeEngine::numPads)
        return;

    engine.pads[(size_t) pad].locked.store (! engine.getPadSnapshot (pad).locked);
    refresh();
}

void SketchModeView::selectedPadClicked()
{
    if (engine.activeBank.load() == 0 && selectedPad <= 7 && engine.selectSourcePad (selectedPad))
    {
        engine.chopSource (SketchModeEngine::chopSmart);
        refresh();
        return;
    }

    const int p = selectedPad;
    const auto s = engine.getPadSnapshot (p);
    juce::PopupMenu menu;
    menu.addSectionHeader ("PAD " + juce::String (p + 1).paddedLeft ('0', 2));
    menu.addItem (1, "LAYER: CHOP", true, s.layer == SketchModeEngine::layerChop);
    menu.addItem (2, "LAYER: DRUM", true, s.layer == SketchModeEngine::layerDrum);
    menu.addItem (3, "LAYER: BOTH", true, s.layer == SketchModeEngine::layerBoth);
    menu.addSeparator();
    menu.addItem (4, "PLAY: TRIGGER", true, s.playback == SketchModeEngine::playTrigger);
    menu.addItem (5, "PLAY: GATE", true, s.playback == SketchModeEngine::playGate);
    menu.addItem (6, "PLAY: CHOKE", true, s.playback == SketchModeEngine::playChoke);
    menu.addSeparator();
    menu.addItem (7, "CLEAR CHOP", s.chopName.isNotEmpty(), false);
    menu.addItem (8, "CLEAR DRUM", s.drumName.isNotEmpty(), false);

    juce::Component::SafePointer<SketchModeView> safe (this);
    dialogs::showMenu (menu, &selectedPadButton, [safe, p] (int result) {
        if (safe != nullptr)
            safe->applyPadMenuResult (p, result);
    });
    refresh();
}

void SketchModeView::applyPadMenuResult (int pad, int itemId)
{
    if (pad < 0 || pad >= SketchModeEngine::numPads)
        return;

    auto& p = engine.pads[(size_t) pad];
    const bool padBank = engine.activeBank.load() == 0;
    switch (itemId)
    {
        case 1:
        case 2:
        case 3:
            if (padBank)
                p.layer.store (itemId - 1);
            break;
        case 4:
        case 5:
        case 6:
            p.playback.store (itemId - 4);
            break;
        case 7:
            if (padBank)
                p.sample.store (nullptr);
            else
                engine.slices[(size_t) juce::jlimit (0, SketchModeEngine::numSources - 1, engine.selectedSource.load())]
                             [(size_t) pad]
                                 .store (nullptr);
            break;
        case 8:
            if (padBank)
            {
                p.drum.store (nullptr);
                p.locked.store (false);
                engine.currentDrumFiles[(size_t) pad] = juce::File();
                if (pad >= SketchModeEngine::numSourcePads)
                    p.layer.store (SketchModeEngine::layerDrum);
            }
            break;
        default:
            break;
    }
    refresh();
}

//==============================================================================
void SketchModeView::selectClip (int clip)
{
    if (clip < 0 || clip >= SketchModeEngine::numClips)
        return;

    engine.currentClip.store (clip);
    engine.loopBars.store (engine.clipBars[(size_t) clip].load());
    engine.position.store (0);
    engine.lastStep.store (-1);
    refresh();
}

void SketchModeView::clearCurrentClip()
{
    engine.clearClip (engine.currentClip.load());
    refresh();
}

void SketchModeView::duplicateCurrentClip()
{
    const int a = engine.currentClip.load();
    if (a < 0 || a >= SketchModeEngine::numClips)
    {
        refresh();
        return;
    }

    const auto from = (size_t) a, to = (size_t) ((a + 1) % SketchModeEngine::numClips);
    for (auto* lane : { &engine.pattern, &engine.drumPattern, &engine.sources, &engine.chopFlags })
        for (size_t row = 0; row < (size_t) SketchModeEngine::numPads; ++row)
            for (size_t step = 0; step < (size_t) SketchModeEngine::numSteps; ++step)
                (*lane)[to][row][step].store ((*lane)[from][row][step].load());
    engine.clipBars[to].store (engine.clipBars[from].load());
    engine.clipHasSteps[to].store (engine.clipHasSteps[from].load());
    {
        const juce::ScopedLock sl (engine.lock);
        engine.clipNames[to] = engine.clipNames[from] + " COPY";
    }

    engine.currentClip.store ((int) to);
    engine.loopBars.store (engine.clipBars[to].load());
    engine.position.store (0);
    engine.lastStep.store (-1);
    refresh();
}

void SketchModeView::showBarPage (int page)
{
    grid.page = juce::jlimit (0, 7, page);
    grid.repaint();
    refresh();
}

void SketchModeView::showArrangement (bool shouldShow)
{
    arrangementPanel.setVisible (shouldShow);
    if (shouldShow)
        arrangementPanel.toFront (false);
    resized();
    refresh();
}

void SketchModeView::addSelectedClipToArrangement()
{
    const int clip = engine.currentClip.load();
    const int count = engine.arrangementCount.load();
    if (clip >= 0 && clip < SketchModeEngine::numClips && count >= 0 && count < SketchModeEngine::maxArrangement)
    {
        engine.arrangement[(size_t) count].store (clip);
        engine.arrangementCount.store (count + 1);
    }
    refresh();
}

void SketchModeView::removeLastArrangementEntry()
{
    const int count = engine.arrangementCount.load();
    if (count >= 1 && count <= SketchModeEngine::maxArrangement)
    {
        engine.arrangement[(size_t) count - 1].store (-1);
        engine.arrangementCount.store (count - 1);
    }
    refresh();
}
} // namespace brimza
