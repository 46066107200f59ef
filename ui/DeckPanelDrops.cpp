// The deck panel's two drops: triggering a trimmed, time-limited and
// optionally quantised one-shot of a deck tag, recording six seconds of the
// live input into a drop, clearing a drop, and handing a finished recording
// over to disk and to the deck.
#include "ui/DeckPanel.h"

#include "platform/DataFolders.h"
#include "ui/DeckReadouts.h"

#include <cmath>

namespace brimza
{
namespace
{
bool validDrop (int drop) { return drop >= 0 && drop < StandaloneDeck::numTags; }

// The take's peak brought to 0.98; a silent take stays as it is.
void normalise (juce::AudioBuffer<float>& take, int numSamples)
{
    if (take.getNumChannels() < 1 || take.hasBeenCleared())
        return;

    float peak = 0.0f;
    for (int ch = 0; ch < take.getNumChannels(); ++ch)
        peak = std::max (peak, take.getMagnitude (ch, 0, numSamples));

    if (peak > 1.0e-6f)
        take.applyGain (0, numSamples, 0.98f / peak);
}

// Writes the first `numSamples` of `take` as a 24-bit WAV file. The take goes
// into a temporary file beside the target that replaces it only once it is
// complete, so a failed write leaves the previous recording in place.
bool writeTake (const juce::File& target, const juce::AudioBuffer<float>& take, int numSamples, double sampleRate)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temporary (target);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 32768);
        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) take.getNumChannels(), 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        if (! writer->writeFromAudioSampleBuffer (take, 0, numSamples))
            return false;
    } // the writer closes the file here, completing its header

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

juce::File DeckPanel::recordedDropFile (int drop)
{
    return folders::recordedTagsDirectory().getChildFile ("Beta1_Tag_" + juce::String (drop + 1) + ".wav");
}

//==============================================================================
void DeckPanel::triggerDrop (int drop)
{
    if (! validDrop (drop))
        return;
    auto& tag = deck.tags[(size_t) drop];

    if (! playerFile (tag).existsAsFile())
        return;

    if (onDeckStart)
        onDeckStart();

    if (tag.readerSource == nullptr)
        return;

    auto& transport = tag.transport;
    if (transport.isPlaying())
        transport.stop();

    const double length = transport.getLengthInSeconds(); // 0 while the rate is unknown
    const double start = juce::jlimit (0.0, std::max (length, 0.0), deck.tagTrimStart[(size_t) drop].load());
    const double storedEnd = deck.tagTrimEnd[(size_t) drop].load();
    double end = storedEnd > start ? storedEnd : std::min (start + maxDropSeconds, length);
    end = std::min (std::max (end, start), length);

    transport.setPosition (start);

    const double rate = deck.preparedRate;
    deck.tagRemaining[(size_t) drop].store (
        std::max (std::min (juce::roundToInt ((end - start) * rate), juce::roundToInt (maxDropSeconds * rate)), 1));

    const double beats = deck.getQuantizeBeats();
    if (songLoaded (deck) && beats > 0.0)
    {
        // The audio thread starts the tag when the delay has run out.
        const double grid = beats * 60.0 / std::max (deck.song.bpm.load(), 1.0);
        const double position = deck.getPosition();
        const double offset = deck.song.beatOffset.load();
        const double next = std::ceil ((position - offset - 1.0e-7) / grid) * grid + offset;
        deck.tagStartDelay[(size_t) drop].store (juce::roundToInt (std::max (next - position, 0.0) * rate));
    }
    else
    {
        deck.tagStartDelay[(size_t) drop].store (0);
        transport.start();
    }
}

void DeckPanel::recordDrop (int drop)
{
    if (deck.recording.load() && deck.recordSlot.load() == drop)
    {
        // A second press ends the take early; the next refresh writes it.
        if (deck.recording.exchange (false))
            deck.recordDoneSlot.store (deck.recordSlot.load());
        return;
    }

    auto& take = deck.recordBuffer;
    if (! validDrop (drop) || take.getNumChannels() < 1 || take.getNumSamples() < 1)
        return; // not prepared yet

    deck.recording.store (false);
    take.clear(); // only touches the samples when they are not already marked clear
    deck.recordWritePos.store (0);
    deck.recordDoneSlot.store (-1);
    deck.lastRecordedSlot.store (-1);
    deck.recordSlot.store (drop);
    deck.recording.store (true); // last: the audio thread starts filling now
}

void DeckPanel::clearDrop (int drop)
{
    if (! validDrop (drop))
        return;
    auto& tag = deck.tags[(size_t) drop];
    const auto d = (size_t) drop;

    if (tag.transport.isPlaying() || deck.tagStartDelay[d].load() >= 0)
    {
        // A busy drop is only stopped; the next "C" clears it.
        if (tag.transport.isPlaying())
            tag.transport.stop();
        tag.transport.setPosition (0.0);
        deck.tagRemaining[d].store (0);
        deck.tagStartDelay[d].store (-1);
        return;
    }

    deck.recording.store (false);
    deck.recordDoneSlot.store (-1);
    deck.lastRecordedSlot.store (-1);
    deck.recordSlot.store (-1);
    deck.tagRemaining[d].store (0);
    deck.tagStartDelay[d].store (-1);
    deck.cancelTagLoad (drop); // a file still opening would fill it again
    {
        const juce::ScopedLock sl (deck.lock);
        deck.clearPlayer (tag);
        deck.tagOverviews[d].fill (0.0f);
    }

    const auto recorded = recordedDropFile (drop);
    if (recorded.existsAsFile())
        recorded.deleteFile();

    deck.tagTrimStart[d].store (0.0);
    deck.tagTrimEnd[d].store (-1.0);
}

void DeckPanel::editDropTrim (int drop)
{
    if (onEditDropTrim)
        onEditDropTrim (drop);
    else
        chooseTagTrim (drop);
}

//==============================================================================
void DeckPanel::finishRecording()
{
    const int drop = deck.recordDoneSlot.exchange (-1);
    auto& take = deck.recordBuffer;
    const int length = std::min (deck.recordWritePos.load(), take.getNumSamples());
    if (! validDrop (drop) || length < 1)
        return;

    normalise (take, length);

    const auto file = recordedDropFile (drop);
    const bool written = writeTake (file, take, length, deck.preparedRate);

    // The take is handed over (or lost) either way.
    deck.recordSlot.store (-1);
    deck.recordWritePos.store (0);
    if (! written)
        return;

    // Loaded like a chosen file, in the background.
    deck.loadTagInBackground (drop, file, [safeThis = juce::Component::SafePointer<DeckPanel> (this), drop] (bool opened) {
        if (safeThis == nullptr || ! opened)
            return;
        safeThis->deck.lastRecordedSlot.store (drop);
        if (safeThis->onDropRecorded)
        {
            const int recorded = safeThis->deck.lastRecordedSlot.exchange (-1);
            if (recorded >= 0)
                safeThis->onDropRecorded (recorded);
        }
    });
}
} // namespace brimza
