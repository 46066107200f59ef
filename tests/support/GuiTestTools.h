#pragma once

#include "ui/AsyncDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace brimza::test
{
// Catches the message boxes, menus and file choosers that code under test
// opens, so that they can be read and answered without a display. Installed
// for its lifetime. An answer when none is open does nothing: the step that
// should have opened it has failed already.
class DialogRecorder : public dialogs::Presenter
{
public:
    struct Box
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        juce::Component* associated;
    };

    struct Menu
    {
        juce::PopupMenu menu;
        juce::Component* anchor;
        std::function<void (int)> onResult;
    };

    DialogRecorder() { dialogs::setPresenter (this); }
    ~DialogRecorder() override { dialogs::setPresenter (nullptr); }

    void messageBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                     juce::Component* associated) override
    {
        boxes.push_back ({ icon, title, message, associated });
    }

    struct Chooser
    {
        dialogs::FileRequest request;
        std::function<void (const juce::File&)> onResult;
    };

    void menu (const juce::PopupMenu& m, juce::Component* anchor, std::function<void (int)> onResult) override
    {
        menus.push_back ({ m, anchor, std::move (onResult) });
    }

    void okCancelBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                      const juce::String& okText, const juce::String& cancelText, juce::Component* associated,
                      std::function<void (int)> onResult) override
    {
        questions.push_back ({ { icon, title, message, associated }, okText, cancelText, std::move (onResult) });
    }

    // Answers the question asked last (and forgets it): 1 OK, 0 cancel.
    void answer (int result)
    {
        if (questions.empty())
            return;
        auto last = std::move (questions.back());
        questions.pop_back();
        last.onResult (result);
    }

    void fileChooser (const dialogs::FileRequest& request, std::function<void (const juce::File&)> onResult) override
    {
        choosers.push_back ({ request, std::move (onResult) });
    }

    // Answers the file chooser opened last (and forgets it); an empty file
    // is a cancel.
    void answerChooser (const juce::File& file)
    {
        if (choosers.empty())
            return;
        auto last = std::move (choosers.back());
        choosers.pop_back();
        last.onResult (file);
    }

    // Answers the menu opened last (and forgets it) with the item id.
    void choose (int id)
    {
        if (menus.empty())
            return;
        auto last = std::move (menus.back());
        menus.pop_back();
        last.onResult (id);
    }

    struct Question
    {
        Box box;
        juce::String okText, cancelText;
        std::function<void (int)> onResult;
    };

    std::vector<Box> boxes;
    std::vector<Menu> menus;
    std::vector<Question> questions;
    std::vector<Chooser> choosers;
};

// One item of a pop-up menu, with its sub-menu's items.
struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool enabled = false, ticked = false, header = false, separator = false;
    std::vector<MenuEntry> subMenu;
    bool hasSubMenu = false;
};

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu);

// The first entry with this text, searched in sub-menus too; null if none.
const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text);

// Presses and releases the mouse over the middle of the button, as a click
// with the given button and keys would (the keys are also held "now").
void click (juce::Button& button, juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

// Renders the component into an image of its size.
juce::Image render (juce::Component& component);
} // namespace brimza::test
