// The deck panel's refresh: every 66 ms (and after most clicks) the deck's
// state becomes captions, colours, enablement and visibility.
#include "ui/DeckPanel.h"

#include "ui/DeckReadouts.h"

#include <cstdio>

namespace brimza
{
namespace
{
struct ButtonColours
{
    juce::uint32 face, text;
};

constexpr ButtonColours stemSoloed { 0xff7a5412, 0xffffd46a };
constexpr ButtonColours stemMutedColours { 0xff271a31, 0xff8b7899 };
constexpr ButtonColours stemOpen { 0xff452461, 0xffe7baff };

constexpr ButtonColours dropBusy { 0xff0d5f35, 0xffb8ffd0 };
constexpr ButtonColours dropReady { 0xff123f31, 0xff64ff9b };
constexpr ButtonColours dropEmpty { 0xff14181d, 0xff65717d };

void paintButtonColours (juce::Button& button, ButtonColours colours)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colours.face));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (colours.text));
}

// A recording's file is named by its slot ("Beta1_Tag_2"), which means
// nothing to a performer: such a drop goes by its own caption instead.
bool isRecordingName (const juce::String& name)
{
    const juce::String prefix ("Beta1_Tag_");
    return name.startsWith (prefix) && name.length() > prefix.length()
           && name.substring (prefix.length()).containsOnly ("0123456789");
}

// Shortest general notation, at most six significant digits: 2 -> "2", 3.25 -> "3.25".
juce::String trimSeconds (double seconds)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", seconds);
    return text;
}
} // namespace

void DeckPanel::timerCallback()
{
    modeButton.setButtonText (deck.inputMode.load() != 0 ? "MODE: INPUT" : "MODE: DECK");
    bankButton.setButtonText ("TRIG BANK "
                              + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, StandaloneDeck::numBanks - 1,
                                                                                                     deck.activeBank.load()))));
    quantizeButton.setButtonText ("QUANT " + deck.getQuantizeName());
    playButton.setButtonText (songAudiblyPlaying (deck) ? "PAUSE" : "PLAY");

    if (getStemButtonText)
        stemSplitButton.setButtonText (getStemButtonText());
    stemSplitButton.setEnabled (songLoaded (deck) && (! canSplitStems || canSplitStems()));

    for (int i = 0; i < StandaloneDeck::numSampleSlots; ++i)
    {
        const auto n = juce::String (i + 1);
        const auto name = playerName (deck.samples[(size_t) i]);
        sampleLcdButtons[(size_t) i].setButtonText (name.isNotEmpty() ? name : "LOAD " + n);
        sampleTriggerButtons[(size_t) i].setButtonText ("TRIGGER " + n);
        const int mode = juce::jlimit (0, 2, deck.slotModes[(size_t) i].load());
        sampleModeButtons[(size_t) i].setButtonText (sampleModeNames[(size_t) mode]);
    }

    refreshStems();
    finishRecording();
    refreshDrops();

    // The buttons repaint themselves when a caption or colour changes; the
    // slab itself only shows the information line.
    auto information = informationText();
    if (information != shownInformation)
    {
        shownInformation = std::move (information);
        repaint (informationArea().getSmallestIntegerContainer());
    }
}

void DeckPanel::refreshStems()
{
    const int count = deck.stemCount.load();
    const bool shown = advancedOpen && count == StandaloneDeck::numStems;
    bool visibilityChanged = false;

    for (int j = 0; j < StandaloneDeck::numStems; ++j)
    {
        auto& button = stemButtons[(size_t) j];
        visibilityChanged = visibilityChanged || button.isVisible() != shown;
        button.setVisible (shown);

        const bool soloed = j < count && deck.stemSolo[(size_t) j].load();
        const bool muted = j < count && deck.stemMuted[(size_t) j].load();
        button.setButtonText (juce::String (stemNames[(size_t) j]) + (soloed ? " SOLO" : muted ? " MUTE" : ""));
        paintButtonColours (button, soloed ? stemSoloed : muted ? stemMutedColours : stemOpen);
    }

    // Stems that arrive while the setup row is open need their place in it.
    if (visibilityChanged && shown)
        resized();
}

void DeckPanel::refreshDrops()
{
    for (int d = 0; d < StandaloneDeck::numTags; ++d)
    {
        const auto n = juce::String (d + 1);
        auto& tag = deck.tags[(size_t) d];

        const bool recordingThis = deck.recording.load() && deck.recordSlot.load() == d;
        dropRecordButtons[(size_t) d].setButtonText (recordingThis ? "STOP" : "REC 6S");

        const double in = deck.tagTrimStart[(size_t) d].load();
        const double out = deck.tagTrimEnd[(size_t) d].load();
        dropTrimButtons[(size_t) d].setButtonText (out > in ? "TRIM " + trimSeconds (in) + "-" + trimSeconds (out) : "TRIM");

        const bool available = playerFile (tag).existsAsFile();
        const auto name = playerName (tag);
        auto& drop = dropTriggerButtons[(size_t) d];
        drop.setButtonText (! available || isRecordingName (name) ? "DROP " + n
                            : name.isNotEmpty()                    ? "DROP " + n + ": " + name
                                                                   : "LOAD TAG " + n);
        drop.setEnabled (available);

        const bool busy = tag.transport.isPlaying() || deck.tagStartDelay[(size_t) d].load() >= 0;
        paintButtonColours (drop, busy ? dropBusy : available ? dropReady : dropEmpty);
    }
}
} // namespace brimza
