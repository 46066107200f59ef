#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace brimza
{
// What one asynchronous file chooser shows and allows.
struct FileChooserRequest
{
    juce::String title;
    juce::File initialLocation; // none: the platform's choice
    juce::String patterns;      // "*.wav;*.aif", empty for every file
    int flags = 0;              // juce::FileBrowserComponent::FileChooserFlags
};

// The one open file chooser of a component. Opening another closes the one
// open before; destroying the slot closes it. A closed chooser's handler never
// runs. Message thread only.
class FileChooserSlot
{
public:
    // Receives the chosen file, or an empty juce::File when the chooser was
    // cancelled.
    using Handler = std::function<void (const juce::File&)>;

    FileChooserSlot() = default;
    ~FileChooserSlot();

    void open (const FileChooserRequest& request, Handler onResult);
    void close();

    // Where choosers go instead of the screen while one is installed: lets
    // code that asks for files run, and be answered, without a display. A
    // presenter's `answer` does nothing once its chooser was closed.
    class Presenter
    {
    public:
        virtual ~Presenter() = default;
        virtual void chooser (const FileChooserRequest& request, Handler answer) = 0;
    };

    // Null restores the screen.
    static void setPresenter (Presenter* presenter);

private:
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<bool> openFlag; // shared with a presenter's answer

    JUCE_DECLARE_NON_COPYABLE (FileChooserSlot)
};
} // namespace brimza
