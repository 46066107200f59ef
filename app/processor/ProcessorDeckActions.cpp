// The deck's performance actions: the nine cue points of the loaded song and
// the five sample slots of the active bank, which play their file as the song.
#include "app/processor/PluginProcessor.h"
#include "platform/FileIdentity.h"

#include <algorithm>
#include <cmath>

namespace
{
// `position` moved to the nearest line of a grid of `gridBeats` beats at
// `bpm` that passes through the song's first downbeat (`beatOffset`, folded
// into one bar). Without a grid (0 beats) the position stays.
double snapToGrid (double position, double gridBeats, double bpm, double beatOffset)
{
    if (! (gridBeats > 0.0))
        return position;

    const double beat = 60.0 / juce::jlimit (40.0, 240.0, bpm);
    const double step = std::max (gridBeats * beat, 0.000001);
    const double bar = 4.0 * beat;
    const double offset = std::isfinite (beatOffset) ? beatOffset : 0.0;
    const double origin = std::fmod (bar + std::fmod (offset, bar), bar);

    const double snapped = std::round ((position - origin) / step) * step + origin; // halves away from zero
    return std::isfinite (snapped) ? snapped : position;
}
} // namespace

void BrimzaPlugKORVANEAudioProcessor::triggerDeckCue (int index)
{
    if (! isStandaloneApplication() || index < 0 || index >= brimza::PerformanceState::numCues)
        return;

    auto& song = deck.song;
    if (song.readerSource == nullptr)
        return;

    auto& cue = performanceState.cues[(size_t) index];

    if (engine.shiftHeld.load())
    {
        cue.store (-1.0);
    }
    else
    {
        if (cue.load() < 0.0)
        {
            double position = deck.getPosition();
            if (! std::isfinite (position))
                position = 0.0;

            const double length = std::max (deck.getLength(), 0.0);
            // A song still being analysed has no grid yet: its cue stays
            // where it was pressed rather than snapping to a guessed one.
            if (length > 0.0 && deck.isSongAnalysed())
            {
                // The song may have gone since the check above: its tempo then
                // counts as the default.
                const bool loaded = song.readerSource != nullptr;
                position = snapToGrid (position, deck.getQuantizeBeats(), loaded ? song.bpm.load() : 120.0,
                                       song.beatOffset.load());
            }

            cue.store (position < 0.0 ? 0.0 : std::min (length, position));
        }
        else
        {
            engine.endRollAndLoop();
            deck.triggerAt (cue.load());
        }
    }

    publishCueStarts();
    storeActiveSongCues();
}

void BrimzaPlugKORVANEAudioProcessor::publishCueStarts() noexcept
{
    auto& starts = deck.cueStarts.seconds;
    static_assert (brimza::PerformanceState::numCues < brimza::ReadAheadSource::PrerollTimes::count);
    for (size_t i = 0; i < (size_t) brimza::PerformanceState::numCues; ++i)
        starts[i].store (performanceState.cues[i].load());
    starts[(size_t) brimza::PerformanceState::numCues].store (engine.loopStartSeconds.load());
}

void BrimzaPlugKORVANEAudioProcessor::triggerStandaloneSample (int slot, bool down)
{
    if (slot < 0 || slot >= brimza::StandaloneDeck::numSampleSlots || ! isStandaloneApplication())
        return;

    // A slot whose file is already the song needs no file work: off the
    // message thread it starts (or stops) at once, so that a mapped press is
    // heard in the block that carried it. Only while nothing waits for the
    // message thread, whose queued work must keep its order.
    if (! onMessageThread() && messageThreadCalls.numPending() == 0 && playLoadedSample (slot, down))
        return;

    // A press reads, loads and hashes files; its release must not overtake
    // it. Both therefore run on the message thread, in the order they came.
    callOnMessageThread ([] (BrimzaPlugKORVANEAudioProcessor& p, int s, int d) { p.playStandaloneSample (s, d != 0); },
                         slot, down ? 1 : 0);
}

bool BrimzaPlugKORVANEAudioProcessor::playLoadedSample (int slot, bool down)
{
    // A press waits for its song: what follows it must come after it.
    if (samplePressLoading.load())
        return false;

    const auto mode = deck.slotModes[(size_t) slot].load();

    if (! down)
    {
        auto held = slot;
        if (mode == gateSampleMode && heldSampleSlot.compare_exchange_strong (held, -1))
            deck.stopSongAndRewind();
        return true;
    }

    const int bank = deck.activeBank.load();
    if (bank < 0 || bank >= brimza::StandaloneDeck::numBanks)
        return true; // no bank, no file: nothing to play

    const auto bit = 1u << (bank * brimza::StandaloneDeck::numSampleSlots + slot);
    if ((deck.songSlots.load() & bit) == 0)
        return false; // another file: it must be loaded first

    // Storing a first cue 0 writes the cue map: left to the message thread.
    const double cue0 = performanceState.cues[0].load();
    if (cue0 < 0.0)
        return false;

    deck.inputMode.store (0);
    heldSampleSlot.store (slot);

    if (mode == toggleSampleMode && deck.song.transport.isPlaying())
        deck.togglePlay();
    else
        deck.triggerAt (cue0);
    return true;
}

void BrimzaPlugKORVANEAudioProcessor::playStandaloneSample (int slot, bool down)
{
    constexpr int gate = gateSampleMode, toggle = toggleSampleMode;
    const auto mode = deck.slotModes[(size_t) slot].load();

    if (! down)
    {
        // A gate key that comes up before its song could play leaves that
        // song loaded but silent, as if it had been let go at once.
        if (samplePressWaits() && samplePressLoad.slot == slot)
            samplePressLoad.released = true;

        // Only the slot whose press loaded the song may stop it: releasing
        // another gate slot must not drop that hold, or the song would play on
        // after every key is up.
        auto held = slot;
        if (mode == gate && heldSampleSlot.compare_exchange_strong (held, -1))
            deck.stopSongAndRewind();
        return;
    }

    juce::File file;
    juce::String songPath;
    {
        const juce::ScopedLock sl (deck.lock);
        const auto bank = deck.activeBank.load();
        if (bank >= 0 && bank < brimza::StandaloneDeck::numBanks)
            file = deck.bankFiles[(size_t) bank][(size_t) slot];
        songPath = deck.song.path.load();
    }

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;

    // The latest press wins: one still waiting for its song gives way.
    if (samplePressWaits())
    {
        deck.cancelSongLoad();
        forgetSamplePress();
    }

    const bool sameSong = juce::File::isAbsolutePath (songPath) && brimza::files::sameFile (juce::File (songPath), file);
    if (! sameSong)
    {
        // Opened, buffered and its lead-in found in the background while the
        // old song plays on; finishSamplePress starts it.
        samplePressLoad = {};
        samplePressLoad.slot = slot;
        samplePressLoad.mode = mode;
        brimza::StandaloneDeck::SongLoadOptions options;
        options.leadInBeforePlayable = true;
        options.windingDown = [this] { return windingDownPlayingSong(); };
        samplePressLoading.store (true);
        samplePressLoad.load = deck.loadSongInBackground (
            file, [this] (const brimza::StandaloneDeck::SongLoadOutcome& outcome) { finishSamplePress (outcome); },
            std::move (options));
        return;
    }

    auto& cue0 = performanceState.cues[0];
    if (cue0.load() < 0.0)
    {
        cue0.store (deck.leadInSeconds);
        storeActiveSongCues();
    }
    publishCueStarts();

    deck.inputMode.store (0);
    heldSampleSlot.store (slot);

    if (mode == toggle && deck.song.transport.isPlaying())
        deck.togglePlay();
    else
        deck.triggerAt (cue0.load());
}

bool BrimzaPlugKORVANEAudioProcessor::samplePressWaits()
{
    if (samplePressLoad.load == 0)
        return false;
    if (deck.getSongLoadNumber() == samplePressLoad.load)
        return true;
    forgetSamplePress(); // another load took its place
    return false;
}

void BrimzaPlugKORVANEAudioProcessor::forgetSamplePress()
{
    samplePressLoad = {};
    samplePressLoading.store (false);
}

void BrimzaPlugKORVANEAudioProcessor::finishSamplePress (const brimza::StandaloneDeck::SongLoadOutcome& outcome)
{
    const auto press = samplePressLoad;
    forgetSamplePress();
    if (! outcome.ok)
        return; // the deck's status line names the file and why; nothing changed

    songDidChange();

    // Nothing of the old song is left to roll or loop over.
    if (! press.wasPlaying)
        engine.recorderReset.store (true);

    auto& cue0 = performanceState.cues[0];
    if (cue0.load() < 0.0)
    {
        cue0.store (deck.leadInSeconds);
        storeActiveSongCues();
    }
    publishCueStarts();

    if (press.mode == gateSampleMode && press.released)
        return;

    deck.inputMode.store (0);
    heldSampleSlot.store (press.slot);

    auto& transport = deck.song.transport;
    if (press.wasPlaying)
    {
        // The audio block starts the new song once the old one has wound
        // down (by now, unless no audio block ran the tail yet). Positioned
        // there already, the stopped song has its first block decoded by then.
        transport.setPosition (std::min (cue0.load(), transport.getLengthInSeconds()));
        pendingSongTrigger.store (cue0.load());
        pendingTriggerClearsCapture.store (true);
        return;
    }

    deck.triggerAt (cue0.load());
}

bool BrimzaPlugKORVANEAudioProcessor::windingDownPlayingSong()
{
    auto& press = samplePressLoad;
    const bool playing = deck.song.transport.isPlaying();
    if (! press.windDownAsked)
    {
        press.windDownAsked = true;
        press.wasPlaying = playing;
        press.windDownStarted = millisecondClock();
        if (! playing)
            return false;

        // The request first: a block that sees songWindingDown without a tail
        // requested or running would stop the song before its tail.
        engine.stopTailRequested.store (true);
        songWindingDown.store (true);
    }

    if (! playing || ! press.wasPlaying)
        return false;
    const auto waited = millisecondClock() - press.windDownStarted;
    const auto tailMs = 1000.0 * brimza::StopTail::seconds;
    return waited <= (engine.stopTailRequested.load() ? 250.0 : tailMs + 500.0);
}
