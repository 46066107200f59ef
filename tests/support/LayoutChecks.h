#pragma once

#include "ui/CaptionFitting.h"
#include "ui/DeckPanel.h"
#include "ui/PerformancePad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <typeinfo>
#include <string>
#include <vector>

namespace brimza::test
{
// What a performer would find wrong with a window's layout: a visible
// control with no size, outside its parent, lying on a sibling, or a caption
// that does not fit its box at the font it is drawn with.
class LayoutChecker
{
public:
    // Components (and their subtrees) left out, e.g. a layer that covers a
    // surface on purpose.
    std::set<const juce::Component*> skipped;
    std::vector<std::string> faults;

    void checkTree (juce::Component& parent, const std::string& where)
    {
        std::vector<juce::Component*> visible;
        for (auto* child : parent.getChildren())
            if (child->isVisible() && skipped.count (child) == 0)
                visible.push_back (child);

        for (auto* child : visible)
        {
            const auto name = where + " / " + describe (*child);
            if (child->getWidth() <= 0 || child->getHeight() <= 0)
            {
                fault (name + " has no size " + child->getBounds().toString().toStdString());
                continue;
            }
            if (! parent.getLocalBounds().contains (child->getBounds()))
                fault (name + " lies outside its parent: " + child->getBounds().toString().toStdString() + " in "
                       + parent.getLocalBounds().toString().toStdString());
            checkCaption (*child, name);
            checkTree (*child, name);
        }

        for (size_t i = 0; i < visible.size(); ++i)
            for (size_t j = i + 1; j < visible.size(); ++j)
                if (visible[i]->getWidth() > 0 && visible[j]->getWidth() > 0 && visible[i]->getHeight() > 0
                    && visible[j]->getHeight() > 0 && visible[i]->getBounds().intersects (visible[j]->getBounds()))
                    fault (where + ": " + describe (*visible[i]) + " " + visible[i]->getBounds().toString().toStdString() + " and "
                           + describe (*visible[j]) + " " + visible[j]->getBounds().toString().toStdString() + " overlap");
    }

    // Text painted by a component itself into `area` (in its own space).
    void checkText (juce::GlyphArrangement glyphs, const juce::String& text, juce::Rectangle<float> area,
                    const std::string& name)
    {
        juce::String shown;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            if (glyph.isWhitespace())
                continue;
            shown += juce::String::charToString (glyph.getCharacter());
            const auto box = glyph.getBounds();
            if (! area.expanded (1.0f).contains (box))
            {
                fault (name + ": \"" + text.toStdString() + "\" runs out of its box " + area.toString().toStdString());
                return;
            }
            if (box.getHeight() < captionFloorHeight - 0.01f)
            {
                fault (name + ": \"" + text.toStdString() + "\" is drawn " + juce::String (box.getHeight(), 1).toStdString()
                       + " px high");
                return;
            }
        }
        if (shown != text.removeCharacters (" \t\r\n"))
            fault (name + ": \"" + text.toStdString() + "\" is shown as \"" + shown.toStdString() + "\"");
    }

    static std::string describe (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            return "\"" + button->getButtonText().replace ("\n", "\\n").toStdString() + "\"";
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return "label \"" + label->getText().toStdString() + "\"";
        if (c.getName().isNotEmpty())
            return c.getName().toStdString();
        return typeid (c).name();
    }

private:
    void fault (const std::string& text) { faults.push_back (text); }

    void checkCaption (juce::Component& c, const std::string& name)
    {
        if (auto* pad = dynamic_cast<PerformancePad*> (&c))
            return checkFitted (pad->caption(), pad->displayText(), name);
        if (auto* lcd = dynamic_cast<DeckPanel::TriggerLcdButton*> (&c))
            return checkFitted (lcd->caption(), lcd->getButtonText(), name);
        if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        {
            if (dynamic_cast<FittedCaptionLookAndFeel*> (&button->getLookAndFeel()) != nullptr)
                return checkFitted (textButtonCaption (*button), button->getButtonText(), name);
            // The framework's own button text.
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            const int yIndent = std::min (4, button->proportionOfHeight (0.3f));
            const int corner = std::min (button->getHeight(), button->getWidth()) / 2;
            const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
            const int left = std::min (fontHeight, 2 + corner / 2), right = left;
            const juce::Rectangle<float> area ((float) left, (float) yIndent, (float) (button->getWidth() - left - right),
                                               (float) (button->getHeight() - 2 * yIndent));
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, button->getButtonText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Justification::centred, 2, 0.0f);
            return checkText (glyphs, button->getButtonText(), area, name);
        }
        if (auto* label = dynamic_cast<juce::Label*> (&c); label != nullptr && ! label->isBeingEdited())
        {
            const auto font = label->getLookAndFeel().getLabelFont (*label);
            const auto area = label->getLookAndFeel().getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).toFloat();
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, label->getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  label->getJustificationType(), std::max (1, (int) (area.getHeight() / font.getHeight())),
                                  label->getMinimumHorizontalScale());
            checkText (glyphs, label->getText(), area, name);
        }
    }

    void checkFitted (const FittedCaption& caption, const juce::String& text, const std::string& name)
    {
        if (text.trim().isEmpty())
            return;
        const auto bounds = caption.glyphs.getBoundingBox (0, -1, false);
        checkText (caption.glyphs, text, bounds, name); // characters and size
        if (! caption.complete)
            fault (name + ": \"" + text.toStdString() + "\" does not fit its box");
    }
};
} // namespace brimza::test
