// Every text readable and every control reachable at every window size the
// editor allows: the Korvane surface (with the deck panel's setup row closed
// and open), the Sketch screen and the FX rack window, at the default size,
// the minimum and two sizes between. A visible control must have a size, lie
// inside its parent and on no sibling, and its caption must fit its box at
// the font it is drawn with, in the longest forms a performer meets.
#include "fxrack/FxRackView.h"
#include "support/EditorFixture.h"
#include "support/LayoutChecks.h"

namespace brimza::test
{
namespace
{
using Editor = BrimzaPlugKORVANEAudioProcessorEditor;

struct WindowSize
{
    int width, height;
};

// Default, two between (the second is what a 1280 x 800 laptop opens), minimum.
constexpr WindowSize editorSizes[] { { 1032, 820 }, { 960, 760 }, { 893, 710 }, { 760, 640 } };

std::string joined (const std::vector<std::string>& faults)
{
    std::string text;
    for (const auto& f : faults)
        text += "\n  " + f;
    return text;
}

std::string sizeName (WindowSize s) { return std::to_string (s.width) + "x" + std::to_string (s.height); }

class WindowLayout : public EditorFixture
{
protected:
    // The longest captions of the surface: a drop recording while the other
    // has a trim, the global keys off, the stem pad mode on.
    void showLongestCaptions()
    {
        auto& e = *editor;
        auto& deck = processor->deck;
        deck.tagTrimStart[1].store (0.437);
        deck.tagTrimEnd[1].store (12.875);
        e.deckPanel.timerCallback();
        e.deckPanel.dropRecordButtons[0].setButtonText ("STOP");
        e.timerCallback();
        e.hotkeysButton.setButtonText ("GLOBAL KEYS OFF");
        e.modePads[3]->setButtonText ("STEM MODE\nON");
        // The Sketch button also has its place in the top rows.
        e.sketchModeButton.setVisible (true);
    }

    std::vector<std::string> korvaneFaults (const std::string& where)
    {
        LayoutChecker check;
        check.skipped = { &editor->sketchView, &editor->skinOverlay };
        check.checkTree (*editor, where);
        checkPaintedTexts (check, where);
        return check.faults;
    }

    // Texts the views paint themselves: each fits its place at its font and
    // no control lies on that place.
    void checkPaintedTexts (LayoutChecker& check, const std::string& where)
    {
        auto& e = *editor;
        const auto oneLine = [&check, &where] (juce::Component& owner, const juce::String& text, const juce::Font& font,
                                               juce::Rectangle<float> area, const std::string& name) {
            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                  juce::Justification::centredLeft, 1, 1.0f);
            check.checkText (glyphs, text, area, where + " / " + name);
            for (auto* child : owner.getChildren())
                if (child->isVisible() && child->getBounds().toFloat().intersects (area))
                    check.faults.push_back (where + " / " + name + " lies under " + LayoutChecker::describe (*child));
        };
        oneLine (e, Editor::footerText, Editor::footerFont(), e.footerArea().toFloat(), "footer");
        auto& wave = e.activityDisplay;
        oneLine (wave, ActivityDisplay::headerTitle, ActivityDisplay::headerFont(), wave.headerTitleArea(), "waveform title");
        oneLine (wave, wave.clockText(), ActivityDisplay::headerFont(), wave.clockArea(), "waveform clock");
        const auto info = e.deckPanel.informationArea();
        if (info.getWidth() < 100.0f)
            check.faults.push_back (where + " / deck information line has " + std::to_string ((int) info.getWidth()) + " px");
        for (auto* child : e.deckPanel.getChildren())
            if (child->isVisible() && child->getBounds().toFloat().intersects (info))
                check.faults.push_back (where + " / deck information line lies under " + LayoutChecker::describe (*child));
        const auto startStop = e.vinylDisplay.startStopCaption (e.vinylDisplay.geometry());
        if (! startStop.complete)
            check.faults.push_back (where + " / the turntable's start/stop caption does not fit");
    }
};
} // namespace

TEST_F (WindowLayout, KorvaneSurfaceFitsAtEverySize)
{
    showLongestCaptions();
    for (const auto size : editorSizes)
        for (const bool setupRowOpen : { false, true })
        {
            if (editor->deckPanel.advancedOpen != setupRowOpen)
                editor->deckPanel.advancedButton.onClick();
            editor->setSize (size.width, size.height);
            const auto where = "editor " + sizeName (size) + (setupRowOpen ? " setup row open" : "");
            const auto faults = korvaneFaults (where);
            EXPECT_TRUE (faults.empty()) << where << joined (faults);
        }
}

TEST (WindowLayoutOutsideTheStandaloneApplication, KorvaneSurfaceFitsAtEverySize)
{
    folders::performanceDataDirectory().deleteRecursively();
    DialogRecorder dialogs;
    auto processor = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
    std::unique_ptr<Editor> editor (static_cast<Editor*> (processor->createEditor()));
    editor->timerCallback();
    // Default, two between, minimum.
    for (const auto size : { WindowSize { 980, 680 }, WindowSize { 900, 620 }, WindowSize { 830, 580 }, WindowSize { 760, 540 } })
    {
        editor->setSize (size.width, size.height);
        const auto where = "plug-in editor " + sizeName (size);
        LayoutChecker check;
        check.skipped = { &editor->sketchView, &editor->skinOverlay };
        check.checkTree (*editor, where);
        EXPECT_TRUE (check.faults.empty()) << where << joined (check.faults);
    }
}

TEST_F (WindowLayout, SketchScreenFitsAtEverySize)
{
    processor->appMode.store (1);
    editor->refreshModeSurface();
    editor->timerCallback();
    auto& e = *editor;
    e.sketchModeButton.setVisible (true);

    for (const auto size : editorSizes)
    {
        e.setSize (size.width, size.height);
        const auto where = "Sketch " + sizeName (size);
        LayoutChecker check;
        // The mode button lies over the screen's free top-right corner and
        // the window's resize corner over its bottom-right corner: neither
        // may cover a control of the screen.
        std::vector<juce::Component*> layers { &e.sketchModeButton };
        if (e.resizableCorner != nullptr)
            layers.push_back (e.resizableCorner.get());
        check.skipped = { &e.skinOverlay };
        for (auto* layer : layers)
            check.skipped.insert (layer);
        check.checkTree (e, where);
        for (auto* layer : layers)
            for (auto* child : e.sketchView.getChildren())
                if (child->isVisible() && child->getBounds().translated (e.sketchView.getX(), e.sketchView.getY()).intersects (layer->getBounds()))
                    check.faults.push_back (where + ": " + LayoutChecker::describe (*layer) + " covers " + LayoutChecker::describe (*child));
        EXPECT_TRUE (check.faults.empty()) << where << joined (check.faults);
    }
}

TEST_F (WindowLayout, RackWindowFitsAtEverySize)
{
    FxRackView view (*processor);
    view.autoPickButton.setButtonText ("AUTO-PICK " + juce::String (FxRackView::slotsPerBus));
    view.refresh();
    const WindowSize defaultSize { 1080, 650 };
    const WindowSize sizes[] { defaultSize, { 980, 600 }, { 880, 540 }, { FxRackView::minimumWidth, FxRackView::minimumHeight } };
    for (const auto size : sizes)
    {
        view.setSize (size.width, size.height);
        const auto where = "rack " + sizeName (size);
        LayoutChecker check;
        check.checkTree (view, where);
        for (const auto& [caption, name] : { std::pair { view.titleCaption(), "title" }, std::pair { view.helpCaption(), "help line" } })
            if (! caption.complete || caption.glyphs.getBoundingBox (0, -1, true).getRight() > (float) view.scanButton.getX())
                check.faults.push_back (where + ": the " + name + " does not fit beside the header's buttons");
        EXPECT_TRUE (check.faults.empty()) << where << joined (check.faults);
    }
}
} // namespace brimza::test
