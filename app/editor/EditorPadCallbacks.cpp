// What the pad grid, the FX preset strip and the mode pads do: picking
// MIDI-learn and key-map targets, stem mute and solo in stem mode, and the
// performance actions of the processor.
#include "app/editor/PluginEditor.h"

#include "control/MidiMapping.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
constexpr int firstStemPad = 4;
constexpr int lastStemPad = 7;
constexpr int stemModePad = 3;

bool isStemPad (int pad) { return pad >= firstStemPad && pad <= lastStemPad; }

// The first `count` stem players all hold audio.
bool stemsLoaded (const brimza::StandaloneDeck& deck, int count)
{
    if (count < 1 || count > brimza::StandaloneDeck::numStems)
        return false;
    for (int s = 0; s < count; ++s)
        if (deck.stems[(size_t) s].readerSource == nullptr)
            return false;
    return true;
}
} // namespace

//==============================================================================
void Editor::padStateChanged (int pad, bool down)
{
    auto& p = audioProcessor;

    if (down && (p.learnAwaitingTarget.load() || p.keyMapLearnActive.load()))
    {
        // The press picks; the pad does not act, nor does its release.
        learnHeldPad = pad;
        if (pad < 0 || pad >= brimza::PadGrid::numPads)
            return;

        if (p.keyMapLearnActive.exchange (false))
        {
            p.keyLearnPad.store (pad);
            p.keyLearnArmed.store (true);
        }
        else
        {
            pickLearnTarget (pad < 4 ? brimza::midi::fx1Active + pad : brimza::midi::pad1 + pad);
        }
        return;
    }

    if (down && stemPadMode && isStemPad (pad))
    {
        auto& deck = p.deck;
        const int stem = pad - firstStemPad;
        const int count = deck.stemCount.load();
        if (stemsLoaded (deck, count) && stem < count)
        {
            auto& flag = p.engine.shiftHeld.load() ? deck.stemSolo[(size_t) stem] : deck.stemMuted[(size_t) stem];
            flag.store (! flag.load());
        }
        refreshStemPadMode();
        return;
    }

    if (! down)
    {
        if (pad == learnHeldPad)
        {
            learnHeldPad = -1;
            return;
        }
        if (stemPadMode && isStemPad (pad))
        {
            refreshStemPadMode();
            return;
        }
    }

    // triggerPad ignores the velocity.
    p.triggerPad (pad, down, 1.0f, 0);
    padGrid.refreshLabels();
}

void Editor::padXY (int slot, float x, float y, float z)
{
    if (slot >= 0 && slot < brimza::PerformanceState::numFxSlots)
    {
        audioProcessor.performanceState.fxActive[(size_t) slot].store (true);
        auto& engine = audioProcessor.engine;
        engine.fxX[(size_t) slot].store (juce::jlimit (0.0f, 1.0f, x));
        engine.fxY[(size_t) slot].store (juce::jlimit (0.0f, 1.0f, y));
        engine.fxZ[(size_t) slot].store (juce::jlimit (0.0f, 1.0f, z));
    }
    // The rack clamps the values and ignores buses it does not have.
    audioProcessor.fxRack.setXYZ (slot, x, y, z);
}

void Editor::cuePadPressed (int cue)
{
    audioProcessor.triggerDeckCue (cue);
    padGrid.refreshLabels();
}

void Editor::presetClicked (int slot)
{
    if (slot >= 0 && slot < brimza::PerformanceState::numFxSlots)
    {
        auto& preset = audioProcessor.performanceState.fxPreset[(size_t) slot];
        const int current = preset.load();
        preset.store (current >= brimza::PerformanceState::numPresetsPerSlot - 1 ? 0 : juce::jmax (current, 0) + 1);
    }
    padGrid.refreshLabels();
}

//==============================================================================
void Editor::modePadStateChanged (brimza::PerformancePad& pad, int index)
{
    auto& state = audioProcessor.performanceState;
    const auto edge = modePadEdges[(size_t) index].next (pad);
    if (edge == brimza::PressEdge::Edge::none)
        return;
    const bool down = edge == brimza::PressEdge::Edge::press;

    switch (index)
    {
        case 0:
            if (down)
            {
                state.stepScene (1);
                padGrid.refreshLabels();
                fxPresetStrip.refresh();
            }
            break;
        case 1:
            if (down)
                state.holdMode.store (state.holdMode.load() == 0 ? 1 : 0);
            break;
        case 2:
            if (down)
            {
                state.cueBank.store (1 - state.cueBank.load());
                padGrid.refreshLabels();
            }
            break;
        case stemModePad:
            if (down)
            {
                stemPadMode = ! stemPadMode;
                refreshStemPadMode();
            }
            break;
        case 5: audioProcessor.engine.shiftHeld.store (down); break;
        default: break; // RECORD is disabled.
    }
}

void Editor::refreshStemPadMode()
{
    auto& deck = audioProcessor.deck;
    const bool ready = deck.stemCount.load() == brimza::StandaloneDeck::numStems;

    std::array<bool, 4> muted {}, soloed {};
    if (ready)
        for (size_t s = 0; s < muted.size(); ++s)
        {
            muted[s] = deck.stemMuted[s].load();
            soloed[s] = deck.stemSolo[s].load();
        }

    padGrid.stemMode = stemPadMode;
    padGrid.stemsReady = ready;
    padGrid.stemMuted = muted;
    padGrid.stemSoloed = soloed;
    padGrid.refreshLabels();

    if (auto* stemPad = modePads[(size_t) stemModePad].get())
    {
        stemPad->latched = stemPadMode;
        stemPad->animateSurface (stemPadMode ? brimza::PerformancePad::latchedLight : 0.0f);
        stemPad->engaged = stemPadMode;
        stemPad->repaint();
        const juce::String caption (stemPadMode ? "STEM MODE\nON" : "STEM MODE");
        if (stemPad->getButtonText() != caption)
            stemPad->setButtonText (caption);
    }
}
