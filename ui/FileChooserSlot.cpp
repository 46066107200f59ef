#include "ui/FileChooserSlot.h"

namespace brimza
{
namespace
{
FileChooserSlot::Presenter*& installedPresenter()
{
    static FileChooserSlot::Presenter* presenter = nullptr;
    return presenter;
}
} // namespace

void FileChooserSlot::setPresenter (Presenter* presenter) { installedPresenter() = presenter; }

FileChooserSlot::~FileChooserSlot() { close(); }

void FileChooserSlot::close()
{
    if (openFlag != nullptr)
        *openFlag = false;
    openFlag.reset();
    chooser.reset(); // the framework's chooser calls nothing once destroyed
}

void FileChooserSlot::open (const FileChooserRequest& request, Handler onResult)
{
    close();

    auto flag = std::make_shared<bool> (true);
    openFlag = flag;

    // The handler may open the next chooser (destroying the one answering),
    // so the result is copied out before it runs.
    auto answer = [flag, onResult = std::move (onResult)] (const juce::File& file) {
        if (*flag && onResult)
            onResult (file);
    };

    if (auto* presenter = installedPresenter())
    {
        presenter->chooser (request, std::move (answer));
        return;
    }

    chooser = std::make_unique<juce::FileChooser> (request.title, request.initialLocation, request.patterns);
    chooser->launchAsync (request.flags, [answer = std::move (answer)] (const juce::FileChooser& fc) {
        const auto file = fc.getResult();
        answer (file);
    });
}
} // namespace brimza
