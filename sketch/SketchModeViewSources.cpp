// The Sketch screen's actions that reach outside the screen: source files and
// chopping, the drum folder with DRUM PICK and BACK, sending the rendered
// clips to the deck, and exporting the current clip's stems.
#include "sketch/SketchModeView.h"
#include "app/processor/PluginProcessor.h"
#include "platform/SongFormats.h"
#include "ui/AsyncDialogs.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace brimza
{
namespace
{
bool isExistingFile (const juce::File& file) { return file.getFullPathName().isNotEmpty() && file.existsAsFile(); }

// The first entry of `candidates`, after a uniform shuffle with `rng`, that is
// neither the pad's current file nor the one it held before; else the first.
const SketchModeEngine::DrumEntry& chooseDrum (std::vector<SketchModeEngine::DrumEntry>& candidates, std::mt19937& rng,
                                               const juce::File& current, const juce::File& prior)
{
    for (size_t i = 0; i + 1 < candidates.size(); ++i)
    {
        std::uniform_int_distribution<size_t> pick (i, candidates.size() - 1);
        std::swap (candidates[i], candidates[pick (rng)]);
    }

    for (const auto& entry : candidates)
    {
        const auto path = entry.file.getFullPathName();
        if (! path.equalsIgnoreCase (current.getFullPathName()) && ! path.equalsIgnoreCase (prior.getFullPathName()))
            return entry;
    }
    return candidates.front();
}
} // namespace

//==============================================================================
// Sources and chopping

void SketchModeView::chooseSource()
{
    if (engine.activeBank.load() != 0 || selectedPad > 7)
        selectedPad = engine.selectedSource.load();

    dialogs::FileRequest request;
    request.title = "Load source audio";
    request.initialLocation = songformats::songFolder();
    request.patterns = songformats::chooserPatterns();
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    juce::Component::SafePointer<SketchModeView> safe (this);
    dialogs::chooseFile (sourceChooser, request, [safe] (const juce::File& file) {
        if (safe == nullptr)
            return;
        if (isExistingFile (file))
        {
            juce::String problem;
            if (safe->engine.loadSourceIntoPad (safe->selectedPad, file, &problem))
                safe->notice.clear();
            else
                safe->notice = "NOT LOADED: " + file.getFileName().toUpperCase() + " IS " + problem;
        }
        safe->refresh();
    });
}

void SketchModeView::chopSmart()
{
    engine.chopSource (SketchModeEngine::chopSmart);
    refresh();
}

void SketchModeView::chopTransient()
{
    engine.chopSource (SketchModeEngine::chopTransient);
    refresh();
}

void SketchModeView::chopEqual()
{
    engine.chopSource (SketchModeEngine::chopEqual);
    refresh();
}

//==============================================================================
// Drums

void SketchModeView::chooseDrumFolder()
{
    dialogs::FileRequest request;
    request.title = "Choose drum sample folder";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    juce::Component::SafePointer<SketchModeView> safe (this);
    dialogs::chooseFile (drumFolderChooser, request, [safe] (const juce::File& folder) {
        if (safe == nullptr)
            return;
        const auto outcome = safe->engine.indexDrumFolder (folder);
        if (outcome == SketchModeEngine::drumIndexStopped)
            safe->notice = "DRUM FOLDER TOO LARGE: INDEX STOPPED AT " + juce::String (safe->engine.drumCount.load())
                           + " FILES";
        else if (outcome == SketchModeEngine::drumIndexComplete)
            safe->notice.clear();
        safe->refresh();
    });
}

void SketchModeView::pickDrums()
{
    std::vector<SketchModeEngine::DrumEntry> index;
    {
        const juce::ScopedLock sl (engine.lock);
        index = engine.drumIndex;
    }
    if (index.empty())
    {
        refresh();
        return;
    }

    engine.previousDrumFiles = engine.currentDrumFiles;

    for (int p = SketchModeEngine::numSourcePads; p < SketchModeEngine::numPads; ++p)
    {
        const auto pad = (size_t) p;
        if (engine.pads[pad].locked.load())
            continue;

        std::vector<SketchModeEngine::DrumEntry> candidates;
        std::copy_if (index.begin(), index.end(), std::back_inserter (candidates),
                      [p] (const auto& entry) { return (int) entry.role == SketchModeEngine::defaultRoles[(size_t) p]; });
        if (candidates.empty())
            continue;

        const auto chosen = chooseDrum (candidates, engine.rng, engine.currentDrumFiles[pad], engine.priorDrumFiles[pad]);
        engine.priorDrumFiles[pad] = engine.currentDrumFiles[pad];
        // A file that no longer decodes leaves the pad as it was.
        engine.assignDrum (p, chosen.file, chosen.role);
    }
    refresh();
}

void SketchModeView::restorePreviousDrums()
{
    const auto saved = engine.previousDrumFiles;
    engine.previousDrumFiles = engine.currentDrumFiles;
    const bool padBank = engine.activeBank.load() == 0;

    for (int p = SketchModeEngine::numSourcePads; p < SketchModeEngine::numPads; ++p)
    {
        const auto pad = (size_t) p;
        auto& state = engine.pads[pad];
        if (state.locked.load())
            continue;

        if (isExistingFile (saved[pad]))
        {
            // The file's own classification; a failed decode changes nothing.
            engine.assignDrum (p, saved[pad], SketchModeEngine::roleOther);
        }
        else if (padBank)
        {
            state.drum.store (nullptr);
            state.locked.store (false);
            engine.currentDrumFiles[pad] = juce::File();
            state.layer.store (SketchModeEngine::layerDrum);
        }
    }
    refresh();
}

//==============================================================================
// Hand-off to the deck

juce::File SketchModeView::rendersFolder() const
{
    return processor.getPerformanceDataDirectory().getChildFile ("Sketch Renders");
}

bool SketchModeView::sendClipsToCues()
{
    if (renderAndSendClips())
        return true;

    dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Nothing sent",
                             "Add steps to at least one Sketch Clip before sending it to Korvane.", this);
    return false;
}

bool SketchModeView::renderAndSendClips()
{
    if (! processor.isStandaloneApplication())
        return false;

    const auto folder = rendersFolder();
    if (! folder.createDirectory())
        return false;

    std::array<bool, SketchModeEngine::numClips> rendered {};
    for (int c = 0; c < SketchModeEngine::numClips; ++c)
    {
        if (! engine.getClipSnapshot (c).hasSteps)
            continue;
        if (! engine.renderClipToFile (c, folder.getChildFile ("Sketch Cue " + juce::String (c + 1) + ".wav"),
                                       SketchModeEngine::renderMix))
            return false;
        rendered[(size_t) c] = true;
    }
    if (std::none_of (rendered.begin(), rendered.end(), [] (bool r) { return r; }))
        return false;

    // The joined file is written beside its target and moved over it only
    // once whole: the deck may still be playing the previous one.
    const auto joined = folder.getChildFile ("Sketch Cue Deck.wav");
    juce::TemporaryFile temp (joined);
    std::array<double, SketchModeEngine::numClips> cues {};
    {
        std::unique_ptr<juce::OutputStream> stream (temp.getFile().createOutputStream (32768));
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), engine.sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        juce::int64 appended = 0;
        for (int c = 0; c < SketchModeEngine::numClips; ++c)
        {
            const auto file = folder.getChildFile ("Sketch Cue " + juce::String (c + 1) + ".wav");
            cues[(size_t) c] = -1.0;
            if (! rendered[(size_t) c] || ! file.existsAsFile())
                continue;

            std::unique_ptr<juce::AudioFormatReader> reader (engine.formatManager.createReaderFor (file));
            // Copied as integer samples, so the join is lossless; a one-channel
            // render fills the first channel and leaves the second silent.
            if (reader == nullptr || ! writer->writeFromAudioReader (*reader, 0, -1))
                return false;

            cues[(size_t) c] = (double) appended / engine.sampleRate;
            appended += reader->lengthInSamples;
        }
        if (! writer->flush())
            return false;
    }
    if (! temp.overwriteTargetFileWithTemporary() || ! joined.existsAsFile())
        return false;

    // The joined file opens in the background; the deck and the mode change
    // once it can play, and the window answers meanwhile.
    processor.deck.loadSongInBackground (joined, [safeThis = juce::Component::SafePointer<SketchModeView> (this),
                                                  cues] (const StandaloneDeck::SongLoadOutcome& outcome) {
        if (safeThis != nullptr)
            safeThis->takeOverSentClips (outcome, cues);
    });
    return true;
}

void SketchModeView::takeOverSentClips (const StandaloneDeck::SongLoadOutcome& outcome,
                                        const std::array<double, SketchModeEngine::numClips>& cues)
{
    if (! outcome.ok)
    {
        dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Nothing sent",
                                 "The rendered Sketch Clips could not be opened: " + outcome.error + ".", this);
        return;
    }

    // The deck's song changed when the load swapped it in: the previous
    // song's cues are stored under it there, before the new ones are set.
    processor.songDidChange();
    for (size_t c = 0; c < cues.size(); ++c)
        processor.performanceState.cues[c + 1].store (cues[c]);
    processor.publishCueStarts();
    processor.storeActiveSongCues();
    processor.deck.triggerAt (juce::jmax (cues[0], 0.0));

    if (processor.appMode.exchange (0) != 0)
        engine.stopTransport();
    if (onSwitchToKorvane)
        onSwitchToKorvane();
}

//==============================================================================
// Stems of the current clip

juce::File SketchModeView::nextStemsFolder()
{
    const auto exports = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("BrimzaPlugKORVANE Exports");
    auto folder = exports.getChildFile ("Sketch Stems");
    for (int n = 2; folder.exists(); ++n)
        folder = exports.getChildFile ("Sketch Stems (" + juce::String (n) + ")");
    return folder;
}

bool SketchModeView::exportStems()
{
    const auto folder = nextStemsFolder();
    const int clip = engine.currentClip.load();
    bool written = false;

    if (clip >= 0 && clip < SketchModeEngine::numClips && folder.createDirectory())
    {
        const auto prefix = "Clip " + juce::String (clip + 1).paddedLeft ('0', 2);
        written = engine.renderClipToFile (clip, folder.getChildFile (prefix + " - DRUMS.wav"),
                                           SketchModeEngine::renderDrumLane)
                  && engine.renderClipToFile (clip, folder.getChildFile (prefix + " - SAMPLES.wav"),
                                              SketchModeEngine::renderChopLane);
    }

    if (written)
        dialogs::showMessageBox (juce::MessageBoxIconType::InfoIcon, "STEMS EXPORTED",
                                 "Created separate DRUMS and SAMPLES tracks in:\n" + folder.getFullPathName(), nullptr);
    else
        dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "EXPORT FAILED",
                                 "The two track stems could not be written.", nullptr);
    return written;
}
} // namespace brimza
