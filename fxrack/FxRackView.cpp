#include "fxrack/FxRackView.h"

#include "app/processor/PluginProcessor.h"
#include "ui/AsyncDialogs.h"

#include <type_traits>
#include <utility>

namespace
{
using brimza::FxBusRack;

const juce::String emDashSeparator = juce::String::fromUTF8 (" \xe2\x80\x94 ");

bool isBus (int bus) { return bus >= 0 && bus < FxRackView::numBuses; }
bool isSlot (int slot) { return slot >= 0 && slot < FxRackView::slotsPerBus; }

void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text); // repaints only on a change
}

void setTooltipIfChanged (juce::SettableTooltipClient& client, const juce::String& tip)
{
    if (client.getTooltip() != tip)
        client.setTooltip (tip);
}

void styleTextButton (juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
}
} // namespace

FxRackView::FxRackView (BrimzaPlugKORVANEAudioProcessor& p) : processor (p)
{
    showNativeEditor = [] (BrimzaPlugTorvix::HostedVST3Node& node) { return node.showEditor(); };

    const juce::Colour panel (0xff111b26), headerButton (0xff164f36), headerText (0xffe4f8ff), amber (0xffffc247);

    auto adopt = [this] (juce::Button& button) {
        button.setLookAndFeel (&rackLookAndFeel);
        addAndMakeVisible (button);
    };

    for (int b = 0; b < numBuses; ++b)
    {
        auto& bus = busButtons[(size_t) b];
        bus.setButtonText ("FX " + juce::String (b + 1));
        styleTextButton (bus, panel, juce::Colour (0xffaee9ff));
        bus.onClick = [this, b] {
            selectedBus = b;
            if (onBusSelected)
                onBusSelected (b);
            refresh();
        };
        adopt (bus);

        auto& all = allBypassToggles[(size_t) b];
        all.setButtonText ("ALL BYP");
        all.setColour (juce::ToggleButton::textColourId, amber);
        all.setClickingTogglesState (false);
        all.onClick = [this, b] { toggleBusBypass (b); };
        adopt (all);

        for (int s = 0; s < slotsPerBus; ++s)
        {
            auto& insert = insertButtons[(size_t) b][(size_t) s];
            styleTextButton (insert, panel, juce::Colour (0xffd8f3ff));
            insert.onClick = [this, b, s] { insertClicked (b, s); };
            adopt (insert);

            auto& bypass = bypassToggles[(size_t) b][(size_t) s];
            bypass.setButtonText ("BYP");
            bypass.setColour (juce::ToggleButton::textColourId, amber);
            bypass.setClickingTogglesState (false);
            bypass.onClick = [this, b, s] { toggleSlotBypass (b, s); };
            adopt (bypass);

            auto& load = loadButtons[(size_t) b][(size_t) s];
            load.setButtonText ("LOAD");
            styleTextButton (load, juce::Colour (0xff183046), juce::Colour (0xff9de6ff));
            load.onClick = [this, b, s] { showSlotMenu (b, s); };
            adopt (load);

            auto& clear = clearButtons[(size_t) b][(size_t) s];
            clear.setButtonText ("CLEAR");
            styleTextButton (clear, juce::Colour (0xff421820), juce::Colour (0xffffb6bf));
            clear.onClick = [this, b, s] { clearSlotAndEditor (b, s); };
            adopt (clear);
        }
    }

    const std::pair<juce::TextButton*, const char*> header[] = {
        { &scanButton, "SCAN / MANUAL LOAD" }, { &excludeButton, "EXCLUDE MAKERS" },
        { &autoPickButton, nullptr },          { &fillAllButton, "FILL ALL" },
        { &closeButton, "CLOSE" },
    };
    for (const auto& [button, text] : header)
    {
        button->setButtonText (text != nullptr ? juce::String (text) : "AUTO-PICK " + juce::String (slotsPerBus));
        styleTextButton (*button, headerButton, headerText);
        adopt (*button);
    }
    scanButton.onClick = [this] { if (onScanOrLoad) onScanOrLoad(); };
    excludeButton.onClick = [this] { if (onExcludeMakers) onExcludeMakers (&excludeButton); };
    autoPickButton.onClick = [this] { if (onAutoPick) onAutoPick (selectedBus); };
    fillAllButton.onClick = [this] { if (onFillAll) onFillAll(); };
    closeButton.onClick = [this] { if (onClose) onClose(); };

    refresh();
    startTimer (200);
}

FxRackView::~FxRackView()
{
    stopTimer();
    closeEditorWindows();
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

void FxRackView::timerCallback() { refresh(); }

//==============================================================================
void FxRackView::refresh()
{
    auto& rack = processor.fxRack;
    closeEditorsOfDepartedInserts();

    for (int b = 0; b < numBuses; ++b)
    {
        auto& bus = busButtons[(size_t) b];
        setTextIfChanged (bus, "FX " + juce::String (b + 1) + "  " + FxBusRack::targetName (juce::jmin (b, 9)));
        const auto busColour = b == selectedBus                               ? juce::Colour (0xff164f76)
                               : rack.buses[(size_t) b].liveInsert.load() ? juce::Colour (0xff164f36)
                                                                              : juce::Colour (0xff111b26);
        bus.setColour (juce::TextButton::buttonColourId, busColour);

        bool anyLoaded = false, allLoadedBypassed = true;
        for (int s = 0; s < slotsPerBus; ++s)
        {
            const auto status = rack.getSlotStatus (b, s);
            const auto slotNumber = juce::String (s + 1);
            auto& insert = insertButtons[(size_t) b][(size_t) s];

            if (status.loaded)
            {
                auto text = "I" + slotNumber + "  " + status.name;
                if (status.startingPoint.isNotEmpty())
                    text << "\n" << status.startingPoint;
                if (status.bypassed)
                    text << "  [BYPASS]";
                setTextIfChanged (insert, text);
                setTooltipIfChanged (insert, status.name + emDashSeparator
                                                 + (status.startingPoint.isNotEmpty() ? status.startingPoint
                                                                                      : juce::String ("START: PLUG-IN DEFAULT")));
                insert.setColour (juce::TextButton::buttonColourId,
                                  juce::Colour (status.bypassed ? 0xff453b19 : 0xff164f36));
                anyLoaded = true;
                allLoadedBypassed = allLoadedBypassed && status.bypassed;
            }
            else
            {
                setTextIfChanged (insert, "I" + slotNumber + "  EMPTY");
                setTooltipIfChanged (insert, juce::String ("Load a compatible ") + "VST3" + " effect into this insert.");
                insert.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff111b26));
            }

            auto& bypass = bypassToggles[(size_t) b][(size_t) s];
            bypass.setEnabled (status.loaded);
            bypass.setToggleState (status.bypassed, juce::dontSendNotification);

            setTextIfChanged (loadButtons[(size_t) b][(size_t) s], status.loaded ? "SWAP" : "LOAD");
            clearButtons[(size_t) b][(size_t) s].setEnabled (status.loaded);
        }

        auto& all = allBypassToggles[(size_t) b];
        all.setEnabled (anyLoaded);
        all.setToggleState (anyLoaded && allLoadedBypassed, juce::dontSendNotification);
    }
}

//==============================================================================
void FxRackView::insertClicked (int bus, int slot)
{
    // The keys held now, and the button of the click itself.
    const auto clickMods = insertButtons[(size_t) bus][(size_t) slot].clickModifiers;
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime().withFlags (clickMods.getRawFlags());
    const bool wantsMenu = mods.isPopupMenu() || mods.isCtrlDown() || mods.isAltDown();

    if (processor.fxRack.getSlotStatus (bus, slot).loaded && ! wantsMenu)
        openEditor (bus, slot);
    else
        showSlotMenu (bus, slot);
}

void FxRackView::toggleSlotBypass (int bus, int slot)
{
    if (isBus (bus) && isSlot (slot))
    {
        const auto status = processor.fxRack.getSlotStatus (bus, slot);
        if (status.loaded)
        {
            processor.fxRack.buses[(size_t) bus].slots[(size_t) slot].bypassed.store (! status.bypassed);
            processor.fxRack.refreshLiveInsertState (bus);
        }
    }
    refresh();
}

void FxRackView::toggleBusBypass (int bus)
{
    if (isBus (bus))
    {
        auto& rack = processor.fxRack;
        bool anyRunning = false;
        for (int s = 0; s < slotsPerBus; ++s)
        {
            const auto status = rack.getSlotStatus (bus, s);
            anyRunning = anyRunning || (status.loaded && ! status.bypassed);
        }

        // Any running insert: bypass them all; all bypassed: run them all.
        for (int s = 0; s < slotsPerBus; ++s)
        {
            if (! rack.getSlotStatus (bus, s).loaded)
                continue;
            rack.buses[(size_t) bus].slots[(size_t) s].bypassed.store (anyRunning);
            rack.refreshLiveInsertState (bus);
        }
    }
    refresh();
}

//==============================================================================
void FxRackView::showSlotMenu (int bus, int slot)
{
    if (! isBus (bus) || ! isSlot (slot))
        return;

    const auto status = processor.fxRack.getSlotStatus (bus, slot);
    const auto plugins = processor.vst3Inventory.getPlugins();

    juce::PopupMenu menu;
    menu.addSectionHeader ("FX " + juce::String (bus + 1) + " / INSERT " + juce::String (slot + 1));
    menu.addItem (1, "OPEN PLUGIN EDITOR", status.loaded);
    menu.addItem (2, status.bypassed ? "ENABLE INSERT" : "BYPASS INSERT", status.loaded);
    menu.addItem (3, "CLEAR INSERT", status.loaded);

    juce::PopupMenu choices;
    for (int i = 0; i < plugins.size(); ++i)
        choices.addItem (100 + i, plugins[i].manufacturerName + " - " + plugins[i].name);
    menu.addSubMenu (status.loaded ? "REPLACE PLUGIN" : "LOAD PLUGIN", choices, ! plugins.isEmpty());

    if (plugins.isEmpty())
        menu.addItem (4, "SCAN PLUGINS FIRST");

    juce::Component::SafePointer<FxRackView> safeThis (this);
    brimza::dialogs::showMenu (menu, &insertButtons[(size_t) bus][(size_t) slot], [safeThis, bus, slot] (int result) {
        if (safeThis != nullptr && result != 0)
            safeThis->slotMenuResult (bus, slot, result);
    });
}

void FxRackView::slotMenuResult (int bus, int slot, int result)
{
    switch (result)
    {
        case 1:
            openEditor (bus, slot);
            return;
        case 2:
            if (isBus (bus) && isSlot (slot))
            {
                auto& flag = processor.fxRack.buses[(size_t) bus].slots[(size_t) slot].bypassed;
                flag.store (! processor.fxRack.getSlotStatus (bus, slot).bypassed);
                processor.fxRack.refreshLiveInsertState (bus);
            }
            refresh();
            return;
        case 3:
            clearSlotAndEditor (bus, slot);
            return;
        case 4:
            if (onScanOrLoad)
                onScanOrLoad();
            return;
        default:
            break;
    }

    if (result < 100)
        return;

    // The list may have changed since the menu was built: an entry that is
    // gone loads nothing.
    const auto plugins = processor.vst3Inventory.getPlugins();
    const auto index = result - 100;
    if (index >= plugins.size())
        return;

    juce::Component::SafePointer<FxRackView> safeThis (this);
    processor.loadVst3IntoRack (
        plugins[index], bus, slot,
        [safeThis] (bool ok, juce::String message) {
            if (safeThis == nullptr)
                return;
            safeThis->refresh();
            if (! ok)
                brimza::dialogs::showMessageBox (juce::MessageBoxIconType::WarningIcon, "Plug-in not loaded", message,
                                                 safeThis.getComponent());
        },
        false);
}

//==============================================================================
void FxRackView::openEditor (int bus, int slot)
{
    if (! isBus (bus) || ! isSlot (slot))
        return;

    auto& s = processor.fxRack.buses[(size_t) bus].slots[(size_t) slot];

    if (auto node = s.node.load())
        if (node->controller != nullptr && showNativeEditor != nullptr && showNativeEditor (*node))
            return;

    auto instance = s.instance.load();
    if (instance == nullptr)
        return;

    // A window left from a plug-in that has since left its slot (swapped for
    // one of the same name, cleared, replaced by an automatic pick) must not
    // be mistaken for this one's.
    closeEditorsOfDepartedInserts();
    const auto title = "FX " + juce::String (bus + 1) + " / I" + juce::String (slot + 1) + " - " + instance->getName();

    for (size_t i = 0; i < editorWindows.size(); ++i)
        if (editorInstances[i] == instance && editorWindows[i]->getName() == title)
        {
            editorWindows[i]->setVisible (true);
            editorWindows[i]->toFront (true);
            return;
        }

    juce::Component* editor = instance->getActiveEditor();
    if (editor == nullptr)
        editor = instance->createEditorIfNeeded();
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*instance);

    for (auto* parent = editor->getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (parent))
        {
            window->setVisible (true);
            window->toFront (true);
            return;
        }

    auto window = std::make_unique<CloseableDocumentWindow> (title, juce::Colour (0xff090d12),
                                                             juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar (true);
    // The window owns every editor it shows, also the plug-in's own: an
    // instance's editor must be gone before the instance is released, and
    // clearing the window's content deletes it first.
    window->setContentOwned (editor, true);
    window->setResizable (true, false);
    window->setAlwaysOnTop (true);
    window->centreWithSize (juce::jmax (editor->getWidth(), 360), juce::jmax (editor->getHeight(), 240));
    window->setVisible (true);
    window->toFront (true);

    editorWindows.push_back (std::move (window));
    editorInstances.push_back (std::move (instance));
}

void FxRackView::closeEditorsOfDepartedInserts()
{
    const auto stillInSomeSlot = [this] (const std::shared_ptr<juce::AudioPluginInstance>& instance) {
        for (auto& bus : processor.fxRack.buses)
            for (auto& slot : bus.slots)
                if (slot.instance.load() == instance)
                    return true;
        return false;
    };

    for (size_t i = editorWindows.size(); i-- > 0;)
    {
        if (stillInSomeSlot (editorInstances[i]))
            continue;
        // The editor goes before the instance that the window kept alive.
        editorWindows[i]->clearContentComponent();
        editorWindows.erase (editorWindows.begin() + (std::ptrdiff_t) i);
        editorInstances.erase (editorInstances.begin() + (std::ptrdiff_t) i);
    }
}

void FxRackView::closeEditorWindows()
{
    for (auto& window : editorWindows)
        window->clearContentComponent();
    editorWindows.clear();
    editorInstances.clear();
}

void FxRackView::clearSlotAndEditor (int bus, int slot)
{
    closeEditorWindows();

    if (isBus (bus) && isSlot (slot))
    {
        // The audio thread stops using the insert before it is taken out.
        processor.fxRack.buses[(size_t) bus].slots[(size_t) slot].bypassed.store (true);
        processor.fxRack.refreshLiveInsertState (bus);
    }

    processor.fxRack.clearSlot (bus, slot);
    refresh();
}

//==============================================================================
juce::Rectangle<int> FxRackView::rackArea() const
{
    auto area = getLocalBounds().reduced (16);
    area.removeFromTop (48);
    return area;
}

juce::Rectangle<int> FxRackView::rowBounds (int bus) const
{
    auto rack = rackArea();
    const auto rowHeight = juce::jmax (34, rack.getHeight() / numBuses);
    juce::Rectangle<int> row;
    for (int b = 0; b <= bus; ++b)
        row = rack.removeFromTop (rowHeight);

    // 3 pixels off the top and the bottom; a row too short for that keeps no
    // height and stays inside the rack area.
    const auto top = juce::jmin (row.getY() + 3, row.getBottom());
    return { row.getX(), top, row.getWidth(), juce::jmax (0, row.getHeight() - 6) };
}

void FxRackView::resized()
{
    auto area = getLocalBounds().reduced (16);
    auto header = area.removeFromTop (48);

    // The header's buttons leave the painted title and help line at least
    // 380 px on their left; on a narrow window they narrow evenly.
    const float narrow = juce::jlimit (0.0f, 1.0f, (float) (header.getWidth() - 380) / 658.0f);
    for (auto [button, width] : { std::pair { &closeButton, 88 }, std::pair { &fillAllButton, 108 },
                                  std::pair { &autoPickButton, 132 }, std::pair { &excludeButton, 150 },
                                  std::pair { &scanButton, 180 } })
        button->setBounds (header.removeFromRight ((int) ((float) width * narrow)).reduced (3, 8));

    for (int b = 0; b < numBuses; ++b)
    {
        auto row = rowBounds (b);

        busButtons[(size_t) b].setBounds (row.removeFromLeft (168));
        allBypassToggles[(size_t) b].setBounds (row.removeFromLeft (68).reduced (3, 0));
        row.removeFromLeft (5);

        const auto slotWidth = juce::jmax (1, row.getWidth() / 2);
        for (int s = 0; s < slotsPerBus; ++s)
        {
            auto slotArea = row.removeFromLeft (slotWidth).reduced (2, 0);
            auto cluster = slotArea.removeFromRight (juce::jmin (150, slotArea.getWidth() / 2));
            const auto third = juce::jmax (28, cluster.getWidth() / 3);

            bypassToggles[(size_t) b][(size_t) s].setBounds (cluster.removeFromLeft (third).reduced (1, 0));
            loadButtons[(size_t) b][(size_t) s].setBounds (cluster.removeFromLeft (third).reduced (1, 0));
            clearButtons[(size_t) b][(size_t) s].setBounds (cluster.reduced (1, 0));
            insertButtons[(size_t) b][(size_t) s].setBounds (slotArea.reduced (1, 0));
        }

        for (auto* c : std::initializer_list<juce::Component*> { &busButtons[(size_t) b], &allBypassToggles[(size_t) b] })
            c->setVisible (true);
        for (int s = 0; s < slotsPerBus; ++s)
            for (auto* c : std::initializer_list<juce::Component*> {
                     &insertButtons[(size_t) b][(size_t) s], &bypassToggles[(size_t) b][(size_t) s],
                     &loadButtons[(size_t) b][(size_t) s], &clearButtons[(size_t) b][(size_t) s] })
                c->setVisible (true);
    }
}
