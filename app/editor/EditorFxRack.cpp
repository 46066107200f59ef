// The editor's FX rack window, its menu, the start of a fill-all run and the
// list of makers left out of the automatic effect choice.
#include "app/editor/PluginEditor.h"

#include "fxrack/FxMakerExclusions.h"
#include "fxrack/FxRackView.h"
#include "ui/AsyncDialogs.h"

namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;
using brimza::FxBusRack;

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
} // namespace

void Editor::showFxRackView()
{
    auto& inventory = audioProcessor.vst3Inventory;
    if (! inventory.isScanning() && inventory.getPlugins().isEmpty())
        inventory.startScan (false);

    if (fxRackWindow == nullptr)
    {
        fxRackWindow = std::make_unique<CloseableDocumentWindow> ("BrimzaPlugKORVANE - FX RACK", juce::Colour (0xff080b10),
                                                                  juce::DocumentWindow::closeButton);
        fxRackWindow->setUsingNativeTitleBar (true);
        fxRackWindow->setResizable (true, false);
        fxRackWindow->setResizeLimits (FxRackView::minimumWidth, FxRackView::minimumHeight, 4096, 4096);

        auto view = std::make_unique<FxRackView> (audioProcessor);
        view->autoPickButton.setButtonText ("AUTO-PICK " + juce::String (FxRackView::slotsPerBus));
        view->resized();
        view->refresh();

        view->onBusSelected = [this] (int bus) { selectedFxBus = bus; };
        view->onAutoPick = [this] (int bus) {
            selectedFxBus = bus;
            autoPickFxChain (bus);
        };
        view->onFillAll = [this] { startAutoFillAll(); };
        view->onScanOrLoad = [this] { showFxRackMenu(); };
        view->onExcludeMakers = [this] (juce::Component* anchor) { showFxManufacturerExclusions (anchor); };
        view->onClose = [this] {
            if (fxRackWindow != nullptr)
                fxRackWindow->setVisible (false);
        };

        fxRackWindow->setContentOwned (view.release(), false);
        fxRackWindow->centreWithSize (1080, 650);
    }

    if (auto* view = dynamic_cast<FxRackView*> (fxRackWindow->getContentComponent()))
        view->refresh();

    fxRackWindow->setVisible (true);
    fxRackWindow->toFront (true);
}

//==============================================================================
void Editor::startAutoFillAll()
{
    if (refuseWhileAutoPicking())
        return;

    auto& inventory = audioProcessor.vst3Inventory;
    if (inventory.isScanning())
    {
        brimza::dialogs::showMessageBox (juce::MessageBoxIconType::InfoIcon, "FX inventory is still scanning",
                                         "KORVANE is still building the plug-in inventory. Auto Fill will be available "
                                         "when the scan finishes.",
                                         this);
        return;
    }

    if (inventory.getPlugins().isEmpty())
    {
        inventory.startScan (false);
        brimza::dialogs::showMessageBox (juce::MessageBoxIconType::InfoIcon, "FX scan started",
                                         "No completed plug-in inventory was available, so KORVANE started a safe scan. "
                                         "Open Auto Fill again when the FX RACK button reports the scan is complete.",
                                         this);
        return;
    }

    fillAllActive = true;
    fillAllBus = 0;
    fillAllLoaded = 0;
    fillAllReport.clear();
    setFxRackCaption ("FILLING RACK");
    continueAutoFillAll();
}

//==============================================================================
void Editor::showFxRackMenu()
{
    const auto bus = selectedFxBus;
    const bool scanning = audioProcessor.vst3Inventory.isScanning();
    const auto plugins = audioProcessor.vst3Inventory.getPlugins();
    const bool canLoad = ! plugins.isEmpty() && ! scanning;

    juce::PopupMenu menu;
    menu.addSectionHeader ("FX " + juce::String (bus + 1) + " - " + FxBusRack::targetName (juce::jlimit (0, 9, bus)));
    menu.addItem (1, scanning ? "SCANNING" + ellipsis : juce::String ("SCAN VST3 INVENTORY"), ! scanning);
    menu.addItem (2, "FULL RESCAN", ! scanning);
    menu.addItem (3, "AUTO-PICK 4 FOR THIS BUS", canLoad);

    juce::PopupMenu buses;
    for (int n = 0; n < FxBusRack::numBuses; ++n)
        buses.addItem (100 + n, juce::String (n + 1) + "  " + FxBusRack::targetName (n), true, n == bus);
    menu.addSubMenu ("SELECT FX BUS", buses);

    for (int slot = 0; slot < FxBusRack::slotsPerBus; ++slot)
    {
        const auto status = audioProcessor.fxRack.getSlotStatus (bus, slot);
        juce::PopupMenu insert;
        insert.addSectionHeader (status.loaded ? status.name : juce::String ("EMPTY"));
        insert.addItem (1000 + slot, "CLEAR INSERT", status.loaded);
        insert.addSeparator();
        for (int j = 0; j < plugins.size(); ++j)
            insert.addItem ((slot == 0 ? 2000 : 12000) + j, plugins[j].manufacturerName + " - " + plugins[j].name);
        menu.addSubMenu ("INSERT " + juce::String (slot + 1), insert, canLoad);
    }

    juce::Component::SafePointer<Editor> safeThis (this);
    brimza::dialogs::showMenu (menu, &fxRackButton, [safeThis, plugins] (int result) {
        if (safeThis != nullptr && result != 0)
            safeThis->fxRackMenuResult (result, plugins);
    });
}

void Editor::fxRackMenuResult (int result, const juce::Array<juce::PluginDescription>& plugins)
{
    auto& inventory = audioProcessor.vst3Inventory;

    if (result == 1 || result == 2)
    {
        inventory.startScan (result == 2); // ignored while a scan is requested
        return;
    }

    if (result == 3)
    {
        autoPickFxChain (selectedFxBus);
        return;
    }

    if (result >= 100 && result <= 109)
    {
        selectedFxBus = result - 100;
        setFxRackCaption ("FX RACK " + juce::String (selectedFxBus + 1));
        return;
    }

    if (result == 1000 || result == 1001)
    {
        audioProcessor.fxRack.clearSlot (selectedFxBus, result - 1000);
        return;
    }

    if (result < 2000)
        return;

    const auto d = result - 2000;
    const auto slot = d / 10000;
    const auto index = d % 10000;
    if (d >= 20000 || index >= plugins.size())
        return;

    const auto bus = selectedFxBus;
    const auto description = plugins[index];
    setFxRackCaption ("LOADING" + ellipsis);

    juce::Component::SafePointer<Editor> safeThis (this);
    audioProcessor.loadVst3IntoRack (
        description, bus, slot,
        [safeThis, bus, slot, name = description.name] (bool ok, juce::String message) {
            if (safeThis == nullptr)
                return;
            auto& editor = *safeThis;
            editor.setFxRackCaption (ok ? "FX " + juce::String (bus + 1) + " I" + juce::String (slot + 1)
                                        : juce::String ("LOAD FAILED"));
            const auto status = editor.audioProcessor.fxRack.getSlotStatus (bus, slot);
            if (ok)
                brimza::dialogs::showMessageBox (
                    juce::MessageBoxIconType::InfoIcon, "FX insert loaded",
                    name + " loaded into FX " + juce::String (bus + 1) + ", Insert " + juce::String (slot + 1) + ". "
                        + (status.startingPoint.isNotEmpty() ? status.startingPoint : juce::String ("START: PLUG-IN DEFAULT"))
                        + ". The insert engages only while its performance FX is active.",
                    &editor);
            else
                brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "FX insert failed",
                                                 name + ": " + message, &editor);
        },
        false);
}

//==============================================================================
void Editor::showFxManufacturerExclusions (juce::Component* anchor)
{
    const auto makers = brimza::makers::distinctMakers (audioProcessor.vst3Inventory.getPlugins());

    juce::PopupMenu menu;
    menu.addSectionHeader ("EXCLUDE FROM AUTO-PICK");
    menu.addItem (1, "CLEAR ALL EXCLUSIONS", ! excludedFxMakers.isEmpty());
    menu.addSeparator();
    if (makers.isEmpty())
        menu.addItem (2, "SCAN PLUG-INS FIRST", false);
    for (int k = 0; k < makers.size(); ++k)
        menu.addItem (5000 + k, makers[k], true, excludedFxMakers.contains (makers[k], true));

    juce::Component::SafePointer<Editor> safeThis (this);
    brimza::dialogs::showMenu (menu, anchor != nullptr ? anchor : &fxRackButton, [safeThis, makers] (int result) {
        if (safeThis == nullptr || result == 0)
            return;

        auto& excluded = safeThis->excludedFxMakers;
        if (result == 1)
        {
            excluded.clear();
        }
        else
        {
            const auto k = result - 5000;
            if (k < 0 || k >= makers.size())
                return;
            brimza::makers::toggleExclusion (excluded, makers[k]);
        }
        // A write that fails keeps the previous file; the change stays in memory.
        brimza::makers::saveExclusions (brimza::makers::exclusionsFile(), excluded);
    });
}
