// The skin: the picture laid over the Korvane surface, stored as the one
// "active-skin.<ext>" file of the skin folder, its chooser, and the SKIN and
// SKIN OFF buttons.
#include "app/editor/PluginEditor.h"

#include "platform/DataFolders.h"
#include "platform/ImageDecoding.h"
#include "platform/StoredPaths.h"
#include "platform/SafeFile.h"
#include "ui/AsyncDialogs.h"

using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

namespace
{
constexpr const char* storedSkinPattern = "active-skin.*";

// Deletes the stored skins directly in `folder` except `keep`; a file that
// cannot be deleted stays.
void deleteStoredSkins (const juce::File& folder, const juce::File& keep = {})
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, storedSkinPattern))
        if (file != keep)
            file.deleteFile();
}
} // namespace

juce::File Editor::getSkinFolder() const { return brimza::folders::korvaneLibraryDirectory().getChildFile ("Skins"); }

void Editor::setSkinWrapEnabled (bool enabled)
{
    skinOverlay.skinShown = enabled;
    skinOverlay.setVisible (enabled);
    skinOverlay.repaint();
    skinToggleButton.setButtonText (enabled ? "SKIN ON" : "SKIN OFF");
    placeSkinOverlay();
}

void Editor::chooseSkin()
{
    brimza::dialogs::FileRequest request;
    request.title = "Choose a BrimzaPlug skin";
    request.patterns = "*.png;*.jpg;*.jpeg";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    brimza::dialogs::chooseFile (skinChooser, request,
                                 [safeThis = juce::Component::SafePointer<Editor> (this)] (const juce::File& chosen) {
                                     if (safeThis != nullptr)
                                         safeThis->storeChosenSkin (chosen);
                                 });
}

// The chosen file is read and decoded before anything stored is touched: a
// file that is no picture leaves the stored skin in place, and choosing the
// stored skin file itself cannot delete it before it is copied.
void Editor::storeChosenSkin (const juce::File& chosen)
{
    if (! brimza::paths::isRegularFile (chosen) || chosen.getSize() > brimza::platform::maxImageFileBytes)
        return;

    juce::MemoryBlock bytes;
    if (! chosen.loadFileAsData (bytes))
        return;
    if (! brimza::platform::decodeImage (bytes.getData(), bytes.getSize()).isValid())
        return;

    const auto folder = getSkinFolder();
    if (! folder.createDirectory())
        return;

    const auto stored = folder.getChildFile ("active-skin" + chosen.getFileExtension().toLowerCase());
    if (! brimza::files::replaceWithData (stored, bytes.getData(), bytes.getSize()))
        return;
    deleteStoredSkins (folder, stored);

    if (! skinOverlay.loadSkin (stored))
        return;
    skinButton.setButtonText ("SKIN FILE");
    setSkinWrapEnabled (true);
}

//==============================================================================
// Shift-click clears the stored skin and shows the built-in picture.
void Editor::skinClicked()
{
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown())
    {
        chooseSkin();
        return;
    }

    deleteStoredSkins (getSkinFolder());
    skinOverlay.skinImage = logoImage;
    skinOverlay.repaint();
    setSkinWrapEnabled (true);
    skinButton.setButtonText ("SKIN DEFAULT");
}

void Editor::skinToggleClicked() { setSkinWrapEnabled (! skinOverlay.skinShown); }
