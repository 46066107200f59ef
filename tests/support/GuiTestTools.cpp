#include "support/GuiTestTools.h"

namespace brimza::test
{
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry e;
        e.id = item.itemID;
        e.text = item.text;
        e.enabled = item.isEnabled;
        e.ticked = item.isTicked;
        e.header = item.isSectionHeader;
        e.separator = item.isSeparator;
        if (item.subMenu != nullptr)
        {
            e.hasSubMenu = true;
            e.subMenu = entriesOf (*item.subMenu);
        }
        entries.push_back (std::move (e));
    }
    return entries;
}

const MenuEntry* findEntry (const std::vector<MenuEntry>& entries, const juce::String& text)
{
    for (const auto& e : entries)
    {
        if (e.text == text)
            return &e;
        if (auto* inner = findEntry (e.subMenu, text))
            return inner;
    }
    return nullptr;
}

void click (juce::Button& button, juce::ModifierKeys modifiers)
{
    const auto held = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = modifiers.withoutMouseButtons();

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const auto event = [&] (juce::ModifierKeys mods) {
        return juce::MouseEvent (source, centre, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button, now, centre, now,
                                 1, false);
    };

    // A component in a deleted parent must not be touched after the click.
    juce::Component::SafePointer<juce::Button> safe (&button);
    auto& component = static_cast<juce::Component&> (button);
    component.mouseDown (event (modifiers));
    if (safe != nullptr)
        component.mouseUp (event (modifiers));

    juce::ModifierKeys::currentModifiers = held;
}

juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
} // namespace brimza::test
