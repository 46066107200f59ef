#pragma once

#include "support/EditorFixture.h"
#include "support/StemFixtures.h"
#include "support/TestFiles.h"

namespace brimza::test
{
// The editor on a standalone processor whose audio device is prepared (so
// the engine's roll and loop controls are live); dialogs are caught.
class EditorActionFixture : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        processor->prepareToPlay (44100.0, 512);
    }

    // The editor's text button constructed with `caption`.
    juce::TextButton& button (const juce::String& caption)
    {
        for (auto* child : editor->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getName() == caption)
                return *b;
        ADD_FAILURE() << "no button " << caption;
        return editor->newSetButton;
    }

    // A song in the deck (a drum loop of `seconds`).
    void loadSong (double seconds = 6.0)
    {
        const auto file = writeSong (testFolder ("editor-actions").getChildFile ("Song.wav"), seconds);
        ASSERT_TRUE (processor->deck.loadSong (file));
    }

    // Presses or releases a pad as the mouse does, through its state change.
    static void press (juce::Button& pad) { pad.setState (juce::Button::buttonDown); }
    static void release (juce::Button& pad) { pad.setState (juce::Button::buttonNormal); }

    brimza::PerformancePad& gridPad (int pad) { return *editor->padGrid.pads[(size_t) pad]; }
    brimza::PerformancePad& modePad (int index) { return *editor->modePads[(size_t) index]; }

    // Starts MIDI learn so that it waits for a click on a control.
    void armMidiLearn()
    {
        processor->learnMode.store (false);
        editor->toggleMidiLearn();
        ASSERT_TRUE (processor->learnAwaitingTarget.load());
    }
};
} // namespace brimza::test
