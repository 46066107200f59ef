// Stem separation of the deck's song, and the loading of its four stems into
// the deck's stem players.
#include "app/processor/PluginProcessor.h"

#include <memory>
#include <vector>

namespace
{
using Deck = brimza::StandaloneDeck;

juce::String loadedSongPath (Deck& deck)
{
    const juce::ScopedLock sl (deck.lock);
    return deck.song.readerSource != nullptr ? deck.song.path.load() : juce::String();
}

// Empties the stem players and everything the deck shows of them.
void clearStems (Deck& deck)
{
    {
        const juce::ScopedLock sl (deck.lock); // clearPlayer rewrites the players' names
        for (auto& stem : deck.stems)
            deck.clearPlayer (stem);
    }
    for (int s = 0; s < Deck::numStems; ++s)
    {
        deck.stemMuted[(size_t) s].store (false);
        deck.stemSolo[(size_t) s].store (false);
    }
    deck.stemCount.store (0);

    const juce::ScopedLock sl (deck.lock);
    for (auto& overview : deck.stemOverviews)
        overview.fill (0.0f);
}

// Loads the four stems with their overviews; false (stems cleared) when any
// of them cannot be read or loaded.
bool loadStems (Deck& deck, const brimza::StemFiles& files)
{
    clearStems (deck);

    const std::array<juce::File, Deck::numStems> inOrder { files.vocals, files.drums, files.bass, files.other };
    std::vector<Deck::Overview> overviews ((size_t) Deck::numStems); // 512 KB: not on the stack

    for (size_t i = 0; i < inOrder.size(); ++i)
    {
        bool loaded = false;
        {
            std::unique_ptr<juce::AudioFormatReader> reader (deck.formatManager.createReaderFor (inOrder[i]));
            if (reader != nullptr)
            {
                Deck::computeOverview (reader.get(), overviews[i]);
                loaded = deck.loadPlayer (deck.stems[i], inOrder[i], false);
            }
        }

        if (! loaded)
        {
            clearStems (deck);
            return false;
        }

        deck.stemMuted[i].store (false);
        deck.stemSolo[i].store (false);
    }

    {
        const juce::ScopedLock sl (deck.lock);
        for (size_t i = 0; i < overviews.size(); ++i)
            deck.stemOverviews[i] = overviews[i];
    }
    deck.stemCount.store (Deck::numStems);

    // The stems take up the song where it is now, and play if it plays.
    const double position = deck.song.transport.getCurrentPosition();
    for (auto& stem : deck.stems)
        stem.transport.setPosition (position); // does nothing while the transport has no sample rate

    if (deck.song.transport.isPlaying())
        for (auto& stem : deck.stems)
            stem.transport.start();

    return true;
}

using Report = std::function<void (bool ok, const juce::String& message)>;

// The end of a split of the song at `songPath`: its stems go into the deck
// when the split worked and that song is still the deck's.
void takeStems (Deck& deck, const juce::String& songPath, bool ok, const brimza::StemFiles& files,
                const juce::String& message, const Report& report)
{
    if (! ok)
    {
        report (false, message);
        return;
    }

    // Another song loaded meanwhile: these stems are not its own. They stay
    // in the cache for the song they belong to.
    if (loadedSongPath (deck) != songPath)
    {
        report (false, "The song changed before its stems were ready.");
        return;
    }

    if (! loadStems (deck, files))
    {
        report (false, "Stems were created but could not be loaded into the deck.");
        return;
    }

    report (true, message);
}
} // namespace

void BrimzaPlugKORVANEAudioProcessor::startStemSeparation (std::function<void (bool ok, juce::String message)> onComplete)
{
    const Report report = [onComplete] (bool ok, const juce::String& message) {
        if (onComplete)
            onComplete (ok, message);
    };

    if (! isStandaloneApplication() || deck.song.readerSource == nullptr)
    {
        report (false, "Load a song before Stem Split.");
        return;
    }

    const auto path = loadedSongPath (deck);
    const auto song = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    const auto cacheRoot = getPerformanceDataDirectory().getChildFile ("Stem Cache");

    // The service drops a completion still queued when it is destroyed, and
    // it goes before the deck, so this never reaches a destroyed processor.
    juce::String whyNot;
    const bool started = stemService.start (
        song, cacheRoot,
        [this, report, path] (bool ok, const brimza::StemFiles& files, const juce::String& message) {
            takeStems (deck, path, ok, files, message, report);
        },
        &whyNot);
    // The box shows what went wrong, not the button's caption.
    if (! started)
        report (false, whyNot);
}
