// The deck panel's file choosers (song, sample, drop, performance set) and the
// drop trim menu.
#include "ui/DeckPanel.h"

#include "platform/DataFolders.h"
#include "platform/SongFormats.h"
#include "ui/AsyncDialogs.h"
#include "ui/ReplaceConfirmation.h"

namespace brimza
{
namespace
{
constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                        | juce::FileBrowserComponent::warnAboutOverwriting;

// The song, sample and drop choosers offer every format that opens.
FileChooserRequest audioRequest (const juce::String& title)
{
    return { title, songformats::songFolder(), songformats::chooserPatterns(), openFlags };
}

juce::File performanceSetsFolder() { return folders::performanceDataDirectory().getChildFile ("Performance Sets"); }

// Menu ids of the trim menu.
constexpr int fullTrimId = 1;
constexpr int setStartBase = 100; // + 0..14 seconds
constexpr int setEndBase = 200;   // + 1..15 seconds
} // namespace

juce::File DeckPanel::defaultSetFile() { return performanceSetsFolder().getChildFile ("Performance Set.brimzaset"); }

void DeckPanel::chooseSong()
{
    chooser.open (audioRequest ("Load a song"), [this] (const juce::File& file) {
        if (file.getFullPathName().isNotEmpty())
            loadSong (file);
    });
}

void DeckPanel::loadSong (const juce::File& file)
{
    // Decoded and analysed in the background; the old song plays on and the
    // information line shows the progress, or why the file did not open.
    deck.loadSongInBackground (file, [safeThis = juce::Component::SafePointer<DeckPanel> (this)] (
                                         const StandaloneDeck::SongLoadOutcome& outcome) {
        if (safeThis == nullptr)
            return;
        if (outcome.ok)
        {
            if (safeThis->onDeckStart)
                safeThis->onDeckStart();
            safeThis->deck.inputMode.store (0); // a new song brings the panel back to MODE: DECK
            if (safeThis->onSongLoaded)
                safeThis->onSongLoaded();
        }
        safeThis->timerCallback();
        safeThis->repaint();
    });
    timerCallback();
}

void DeckPanel::chooseSample (int slot)
{
    chooser.open (audioRequest ("Load trigger audio"), [this, slot] (const juce::File& file) {
        if (file.existsAsFile())
            // Opened and analysed in the background; the slot's caption
            // follows at the next refresh.
            deck.loadSampleInBackground (slot, file);
    });
}

void DeckPanel::chooseTag (int drop)
{
    chooser.open (audioRequest ("Load producer or DJ Drop (trim to a maximum of 15 seconds)"),
                  [this, drop] (const juce::File& file) {
                      if (file.getFullPathName().isEmpty())
                          return; // cancelled
                      // Opened in the background while the old drop plays on;
                      // the trim editor opens once the new one is in, and a
                      // file that does not open says why in the information
                      // line.
                      deck.loadTagInBackground (
                          drop, file, [safeThis = juce::Component::SafePointer<DeckPanel> (this), drop] (bool opened) {
                              if (safeThis == nullptr)
                                  return;
                              safeThis->timerCallback();
                              safeThis->repaint();
                              if (opened && safeThis->onEditDropTrim)
                                  safeThis->onEditDropTrim (drop);
                          });
                      timerCallback();
                  });
}

void DeckPanel::choosePerformanceSet (bool save)
{
    performanceSetsFolder().createDirectory(); // a failure only leaves the chooser elsewhere
    const auto initial = getDefaultSetFile ? getDefaultSetFile() : defaultSetFile();

    FileChooserRequest request { save ? "Save Performance Set" : "Load Performance Set", initial,
                                 juce::String ("*") + setFileExtension, save ? saveFlags : openFlags };

    chooser.open (request, [this, save] (const juce::File& chosen) {
        if (chosen.getFullPathName().isEmpty())
            return;

        if (save)
        {
            auto file = chosen;
            if (file.getFileExtension() != setFileExtension) // case-sensitive: ".BRIMZASET" is replaced too
                file = file.withFileExtension (setFileExtension);
            dialogs::saveReplacingOnlyWhenAgreed (chosen, file, "Save Performance Set", this,
                                                  [safeThis = juce::Component::SafePointer<DeckPanel> (this), file] {
                                                      if (safeThis != nullptr && safeThis->onSaveSet)
                                                          safeThis->onSaveSet (file);
                                                  });
        }
        else if (chosen.existsAsFile() && onLoadSet)
        {
            onLoadSet (chosen);
        }
    });
}

//==============================================================================
void DeckPanel::chooseTagTrim (int drop)
{
    if (drop < 0 || drop >= StandaloneDeck::numTags)
        return;

    const double in = deck.tagTrimStart[(size_t) drop].load();
    const double out = deck.tagTrimEnd[(size_t) drop].load();

    juce::PopupMenu menu;
    menu.addSectionHeader ("DROP " + juce::String (drop + 1) + " TRIM (SECONDS)");
    menu.addItem (fullTrimId, "FULL 0-15", true, in == 0.0 && out < 0.0);
    menu.addSeparator();

    juce::PopupMenu starts;
    for (int s = 0; s <= 14; ++s)
        starts.addItem (setStartBase + s, "START " + juce::String (s), true, s == juce::roundToInt (in));
    menu.addSubMenu ("SET START", starts);

    juce::PopupMenu ends;
    for (int e = 1; e <= 15; ++e)
        ends.addItem (setEndBase + e, "END " + juce::String (e), true, e == juce::roundToInt (out));
    menu.addSubMenu ("SET END", ends);

    juce::Component::SafePointer<DeckPanel> safeThis (this);
    dialogs::showMenu (menu, &dropTrimButtons[(size_t) drop], [safeThis, drop] (int result) {
        if (safeThis != nullptr && result != 0)
            safeThis->applyTrimMenuResult (drop, result);
    });
}

void DeckPanel::applyTrimMenuResult (int drop, int result)
{
    auto& trimIn = deck.tagTrimStart[(size_t) drop];
    auto& trimOut = deck.tagTrimEnd[(size_t) drop];
    const double length = deck.tags[(size_t) drop].transport.getLengthInSeconds(); // 0 without a rate
    const double lastStart = std::max (length - 0.01, 0.0);
    const double in = trimIn.load(), out = trimOut.load();

    if (result == fullTrimId)
    {
        trimIn.store (0.0);
        trimOut.store (-1.0);
    }
    else if (result >= setStartBase && result <= setStartBase + 14)
    {
        const double s = result - setStartBase;
        const double wantedOut = out > s ? out : std::min (s + 1.0, maxDropSeconds);
        const double newIn = std::min (lastStart, s);
        trimIn.store (newIn);
        trimOut.store (wantedOut <= newIn          ? -1.0
                       : wantedOut < newIn + 0.01 ? newIn + 0.01
                                                  : std::min ({ wantedOut, newIn + maxDropSeconds, length }));
    }
    else if (result >= setEndBase + 1 && result <= setEndBase + 15)
    {
        const double e = result - setEndBase;
        const double wantedIn = in < e ? in : std::max (e - 1.0, 0.0);
        const double newIn = std::min (lastStart, std::max (wantedIn, 0.0));
        trimIn.store (newIn);
        trimOut.store (newIn >= e           ? -1.0
                       : newIn + 0.01 > e ? newIn + 0.01
                                          : std::min ({ e, newIn + maxDropSeconds, length }));
    }

    timerCallback();
}
} // namespace brimza
