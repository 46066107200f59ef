#pragma once

#include "support/EditorFixture.h"
#include "support/StemFixtures.h"
#include "support/TestFiles.h"

#include <functional>
#include <vector>

namespace brimza::test
{
// Catches message boxes and menus like DialogRecorder, and also holds the
// OK/cancel questions and file choosers opened, so a test can answer them.
class AnsweringDialogs : public DialogRecorder
{
public:
    struct Question
    {
        juce::MessageBoxIconType icon;
        juce::String title, message, okText, cancelText;
        juce::Component* associated;
        std::function<void (int)> onResult;
    };

    struct Chooser
    {
        dialogs::FileRequest request;
        std::function<void (const juce::File&)> onResult;
    };

    void okCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText, juce::Component* associated,
                      std::function<void (int)> onResult) override
    {
        questions.push_back ({ icon, title, message, okText, cancelText, associated, std::move (onResult) });
    }

    void fileChooser (const dialogs::FileRequest& request, std::function<void (const juce::File&)> onResult) override
    {
        choosers.push_back ({ request, std::move (onResult) });
    }

    // Answers the question asked last (1 = its OK button, 0 = cancel).
    void answer (int result)
    {
        auto last = std::move (questions.back());
        questions.pop_back();
        last.onResult (result);
    }

    // Answers the chooser opened last with `file` (empty = cancelled).
    void choose (const juce::File& file)
    {
        auto last = std::move (choosers.back());
        choosers.pop_back();
        last.onResult (file);
    }

    std::vector<Question> questions;
    std::vector<Chooser> choosers;
};

// The editor on a standalone processor whose audio device is prepared (so
// the engine's roll and loop controls are live), with every dialog caught
// and answerable.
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

    AnsweringDialogs answers;
};
} // namespace brimza::test
