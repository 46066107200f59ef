// The Sketch screen's refresh: every caption, state colour and visibility
// recomputed from the engine.
#include "sketch/SketchModeView.h"

namespace brimza
{
namespace
{
const char* const timingNames[] = { "OFF", "LOOSE", "TIGHT" };
const char* const layerNames[] = { "CHOP", "DRUM", "BOTH" };
const char* const playNames[] = { "TRIGGER", "GATE", "CHOKE" };
// The fixed drum role of pads 9..16.
constexpr int padRoles[] = { SketchModeEngine::roleKick,  SketchModeEngine::roleSnare, SketchModeEngine::roleClosedHat,
                             SketchModeEngine::roleOpenHat, SketchModeEngine::roleClap,  SketchModeEngine::rolePerc,
                             SketchModeEngine::roleRim,   SketchModeEngine::roleTom };

constexpr juce::uint32 highlight = 0xff5b2991;

juce::String twoDigits (int n) { return juce::String (n).paddedLeft ('0', 2); }

template <size_t N>
const char* nameAt (const char* const (&names)[N], int index)
{
    return names[juce::jlimit (0, (int) N - 1, index)];
}

void setFace (juce::TextButton& button, juce::uint32 colour)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
}
} // namespace

void SketchModeView::refresh()
{
    const int bank = juce::jlimit (0, 2, engine.activeBank.load());
    const bool padBank = engine.activeBank.load() == 0;
    const int source = engine.selectedSource.load();

    juce::String sourcePath;
    {
        const juce::ScopedLock sl (engine.lock);
        sourcePath = engine.sourcePath;
    }
    const juce::File sourceFile = juce::File::isAbsolutePath (sourcePath) ? juce::File (sourcePath) : juce::File();
    const auto sourceName = sourceFile.existsAsFile() ? sourceFile.getFileNameWithoutExtension()
                                                      : juce::String ("DROP OR LOAD SOURCE AUDIO");
    statusLabel.setText (notice.isNotEmpty()
                             ? notice
                             : "BANK " + juce::String::charToString ((juce::juce_wchar) ('A' + bank)) + "  /  SOURCE "
                                   + juce::String (source + 1) + "  /  " + sourceName + "  /  DRUM INDEX "
                                   + juce::String (engine.drumCount.load()),
                         juce::dontSendNotification);

    loadSourceButton.setButtonText (padBank ? "LOAD PAD " + juce::String (juce::jlimit (0, 7, selectedPad) + 1)
                                            : juce::String ("LOAD IN BANK A"));

    playButton.setButtonText (engine.playing.load() ? "PAUSE" : "PLAY");
    recordButton.setButtonText (engine.recordArmed.load() ? "REC ON" : "RECORD");
    loopButton.setButtonText (engine.loopEnabled.load() ? "LOOP ON" : "LOOP OFF");
    clickButton.setButtonText (engine.clickEnabled.load() ? "CLICK ON" : "CLICK OFF");
    const int precount = engine.precountBars.load();
    precountButton.setButtonText (precount == 0 ? juce::String ("PRECOUNT OFF") : "PRECOUNT " + juce::String (precount));
    barsButton.setButtonText (juce::String (engine.loopBars.load()) + " BARS");
    timingButton.setButtonText ("TIMING " + juce::String (nameAt (timingNames, engine.timing.load())));
    recordModeButton.setButtonText (engine.recordMode.load() == 0 ? "OVERDUB" : "REPLACE");

    bpmSlider.setValue (engine.bpm.load(), juce::dontSendNotification);

    for (int p = 0; p < SketchModeEngine::numPads; ++p)
    {
        const auto s = engine.getPadSnapshot (p);
        const bool drumPadInBankA = padBank && p >= 8;
        const auto name = s.chopName.isNotEmpty() ? s.chopName : s.drumName.isNotEmpty() ? s.drumName : "EMPTY";
        const auto title = drumPadInBankA ? SketchModeEngine::drumRoleName ((SketchModeEngine::DrumRole) padRoles[p - 8])
                                          : name.substring (0, 15).toUpperCase();
        const char* const track = ! padBank ? "\nCHOP / SAMPLE TRACK" : p < 8 ? "\nSOURCE / EDIT" : "\nDRUM TRACK";

        auto& pad = padButtons[(size_t) p];
        pad.setButtonText (twoDigits (p + 1) + "  " + title + track);
        setFace (pad, s.sounding ? 0xff146044 : p == selectedPad ? 0xff174d73 : 0xff172434);

        auto& lock = lockButtons[(size_t) p];
        lock.setVisible (drumPadInBankA);
        lock.setButtonText (s.locked ? "LOCKED" : "LOCK");
        setFace (lock, s.locked ? 0xff694718 : 0xff252c34);
    }

    const auto selected = engine.getPadSnapshot (selectedPad);
    const auto padTitle = "PAD " + twoDigits (selectedPad + 1) + ": ";
    selectedPadButton.setButtonText (padBank && selectedPad < 8
                                         ? padTitle + "OPEN CHOP MODE / SMART 16"
                                         : padTitle + nameAt (layerNames, selected.layer) + " / "
                                               + nameAt (playNames, selected.playback) + "  - CLICK TO EDIT");

    for (int b = 0; b < (int) bankButtons.size(); ++b)
        setFace (bankButtons[(size_t) b], b == engine.activeBank.load() ? highlight : 0xff174d73);

    const int current = engine.currentClip.load();
    for (int c = 0; c < SketchModeEngine::numClips; ++c)
    {
        const auto clip = engine.getClipSnapshot (c);
        auto& button = clipButtons[(size_t) c];
        button.setButtonText (juce::String (c + 1) + " " + clip.name + "\n" + juce::String (clip.bars) + " BAR"
                              + (clip.hasSteps ? "  READY" : "  EMPTY"));
        setFace (button, c == current ? highlight : 0xff202938);
    }

    const int loopBars = engine.loopBars.load();
    for (int k = 0; k < (int) barPageButtons.size(); ++k)
    {
        barPageButtons[(size_t) k].setVisible (loopBars > k);
        setFace (barPageButtons[(size_t) k], grid.page == k ? highlight : 0xff202938);
    }

    const int count = engine.arrangementCount.load();
    for (int k = 0; k < (int) arrangementSlots.size(); ++k)
    {
        auto& slot = arrangementSlots[(size_t) k];
        slot.setVisible (k < count);
        if (k >= count)
            continue;
        const int entry = engine.arrangement[(size_t) k].load();
        if (entry < 0)
            continue;
        const auto clip = engine.getClipSnapshot (entry);
        slot.setButtonText (juce::String (k + 1) + "  CLIP " + juce::String (entry + 1) + "\n" + clip.name + "  /  "
                            + juce::String (clip.bars) + " BAR");
    }

    grid.repaint();
    repaint();
}
} // namespace brimza
