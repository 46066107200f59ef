#include "ui/PadGrid.h"

namespace brimza
{
namespace
{
const juce::String bullet (juce::CharPointer_UTF8 (" \xe2\x80\xa2 "));
constexpr const char* effectCaptions[] { "FX 1  FILTER / ISOLATOR", "FX 2  REVERB", "FX 3  VINYL BRAKE", "FX 4  DELAY" };
constexpr const char* stemNames[] { "VOCALS", "DRUMS", "BASS", "OTHER" };
constexpr int firstCuePad = 12;
} // namespace

PadGrid::PadGrid (PerformanceState& s) : state (s)
{
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = pads[(size_t) i];
        pad = std::make_unique<PerformancePad> ("PAD " + juce::String (i + 1), i, true);
        addAndMakeVisible (*pad);
        pad->onStateChange = [this, i] { padStateChanged (i); };
        if (i <= 3)
            pad->onXY = [this, i] (float x, float y, float z) {
                if (onPadXY)
                    onPadXY (i, x, y, z);
            };
    }
    refreshLabels();
}

void PadGrid::padStateChanged (int i)
{
    const auto edge = padEdges[(size_t) i].next (*pads[(size_t) i]);
    if (edge == PressEdge::Edge::none)
        return;
    const bool down = edge == PressEdge::Edge::press;

    if (down && isLearnPending && isLearnPending())
    {
        if (onPadStateChanged)
            onPadStateChanged (i, true);
        return;
    }

    if (i >= firstCuePad)
    {
        // Cue pads fire on the press only.
        if (down && onCuePad)
            onCuePad (state.cueBank.load() * 4 + (i - 11));
        return;
    }

    if (onPadStateChanged)
        onPadStateChanged (i, down);
}

void PadGrid::refreshStemPad (PerformancePad& pad, int stem)
{
    const bool soloed = stemSoloed[(size_t) stem], muted = stemMuted[(size_t) stem];
    const juce::String name (stemNames[stem]);
    pad.setButtonText (soloed ? name + "\nSOLO" : muted ? name + "\nMUTED" : name);
    pad.setAccentColour (juce::Colour (! stemsReady ? 0xff657282 : soloed ? 0xffffb020 : 0xffb56cff));
    pad.setEnabled (stemsReady);
    const bool audible = (soloed || ! muted) && stemsReady;
    pad.setLatched (audible);
    pad.setEngaged (audible);
}

void PadGrid::refreshLabels()
{
    const auto& scene = state.currentScene();
    const auto row = [] (int r) { return juce::Colour (hardwareRowColours[(size_t) r]); };
    const juce::String mode = state.holdMode.load() != 0 ? "PRESS & HOLD" : "TOGGLE";

    for (int s = 0; s < 4; ++s)
    {
        auto& pad = *pads[(size_t) s];
        const bool on = state.fxActive[(size_t) s].load();
        pad.setButtonText (effectCaptions[s]);
        pad.setAccentColour (row (0));
        pad.setLatched (on);
        pad.setStateOn (on);
        pad.setDetailText (state.getFxPresetName (s * PerformanceState::numPresetsPerSlot + state.presetForSlot (s)) + bullet + mode);
    }

    for (int p = 4; p <= 7; ++p)
    {
        auto& pad = *pads[(size_t) p];
        if (stemMode)
        {
            refreshStemPad (pad, p - 4);
            continue;
        }
        pad.setButtonText (p == 4 ? juce::String ("RHYTHMIC GATE") : scene.gestures[(size_t) (p - 4)].name);
        pad.setAccentColour (row (1));
        pad.setEnabled (true);
        pad.setEngaged (false);
    }

    for (int p = 8; p <= 9; ++p)
    {
        auto& pad = *pads[(size_t) p];
        pad.setButtonText (scene.gestures[(size_t) (p - 4)].name);
        pad.setAccentColour (row (2));
        pad.setEnabled (true);
    }

    pads[10]->setButtonText (stutterMode ? "STUTTER" : "ROLL");
    pads[10]->setAccentColour (rollAccent.value_or (row (2)));
    pads[11]->setButtonText ("LOOP");
    pads[11]->setAccentColour (row (2));

    const int bank = state.cueBank.load();
    for (int p = firstCuePad; p < numPads; ++p)
    {
        auto& pad = *pads[(size_t) p];
        const int n = bank * 4 + (p - 11);
        pad.setButtonText ("CUE POINT " + juce::String (n));
        pad.setAccentColour (row (3));
        pad.setLatched (n >= 0 && n < PerformanceState::numCues && state.cues[(size_t) n].load() >= 0.0);
    }
}

void PadGrid::resized()
{
    const int w = getWidth(), h = getHeight();
    const int m = std::min (w, h);
    const int g = m < 464 ? 8 : std::min (std::max (m, 1) / 58, 16);

    const int colW = std::max ((w - 3 * g) / 4, 1);
    const int avail = std::max (h - 3 * g, 4);
    const int rowH = std::max (avail / 5, 1);
    const int topH = avail - 3 * rowH;

    for (int i = 0; i < numPads; ++i)
    {
        const int r = i / 4, c = i % 4;
        const int x = c * (colW + g);
        if (r == 0)
            pads[(size_t) i]->setBounds (x, 0, colW, topH);
        else
            pads[(size_t) i]->setBounds (x, topH + g + (r - 1) * (rowH + g), colW, rowH);
    }
}
} // namespace brimza
