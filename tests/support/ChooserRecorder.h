#pragma once

#include "ui/FileChooserSlot.h"

#include <vector>

namespace brimza::test
{
// Catches the file choosers that code under test opens, so that they can be
// read and answered without a display. Installed for its lifetime.
class ChooserRecorder : public FileChooserSlot::Presenter
{
public:
    struct Opened
    {
        FileChooserRequest request;
        FileChooserSlot::Handler answer;
    };

    ChooserRecorder() { FileChooserSlot::setPresenter (this); }
    ~ChooserRecorder() override { FileChooserSlot::setPresenter (nullptr); }

    void chooser (const FileChooserRequest& request, FileChooserSlot::Handler answer) override
    {
        opened.push_back ({ request, std::move (answer) });
    }

    // Answers the chooser opened last with `file` (an empty file cancels).
    void answer (const juce::File& file)
    {
        auto last = std::move (opened.back());
        opened.pop_back();
        last.answer (file);
    }

    const FileChooserRequest& last() const { return opened.back().request; }

    std::vector<Opened> opened;
};
} // namespace brimza::test
