#include "ui/ActivityDisplay.h"
#include "ui/WavePalettes.h"

#include "support/ComponentTesting.h"
#include "support/DeckFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimza::test
{
namespace
{
juce::File audioFile (const juce::String& name, double seconds)
{
    DrumPattern pattern;
    pattern.seconds = seconds;
    return writeDrumFile (name, pattern);
}

// A 420 x 200 waveform view over a prepared deck with a 30 s song (deck
// mode): waveform area x 10..410 (W 400), y 33..195 (A 162), centre 114.
struct Waveform : DeckFixture
{
    Waveform()
    {
        deck.inputMode.store (0);
        for (auto& cue : state.cues)
            cue.store (-1.0);
        view.setBounds (0, 0, 420, 200);
        view.onCuesEdited = [this] { ++cueEdits; };
    }

    void loadSong() { ASSERT_TRUE (deck.loadSong (audioFile ("song", 30.0))); }
    void loadTag (int tag, double seconds) { ASSERT_TRUE (deck.loadTag (tag, audioFile ("tag" + juce::String (seconds), seconds))); }

    void setPosition (double seconds) { deck.song.transport.setPosition (seconds); }

    juce::MouseEvent at (float x, float y = 100.0f) { return mouseAt (view, x, y); }

    PerformanceState& state = processor->performanceState;
    PerformanceEngine& engine = processor->engine;
    ActivityDisplay view { state, engine, deck };
    int cueEdits = 0;
};
} // namespace

TEST (ActivityDisplay, DrawsMorePointsOnWiderViews)
{
    Waveform w;
    const std::pair<int, int> cases[] { { 100, 1024 }, { 148, 1024 }, { 300, 2240 }, { 1000, 7840 }, { 2000, 8192 } };
    for (const auto& [width, points] : cases)
    {
        w.view.setBounds (0, 0, width, 120);
        EXPECT_EQ (w.view.pointCount(), points) << width;
        EXPECT_EQ ((int) w.view.waveformValues().size(), points);
    }
}

TEST (ActivityDisplay, SongViewFollowsThePlayheadInsideTheSong)
{
    Waveform w;
    w.loadSong();
    struct Case
    {
        const char* what;
        double windowSeconds, viewStart, position, loopPosition;
        double start, window;
    };
    const Case cases[] {
        { "following", 12.0, -1.0, 10.0, -1.0, 6.4, 12.0 },
        { "near the start", 12.0, -1.0, 1.0, -1.0, 0.0, 12.0 },
        { "near the end", 12.0, -1.0, 29.0, -1.0, 18.0, 12.0 },
        { "window wider than the song", 100.0, -1.0, 20.0, -1.0, 0.0, 30.0 },
        { "window below a second", 0.2, -1.0, 10.0, -1.0, 9.7, 1.0 },
        { "held position", 12.0, 5.0, 20.0, -1.0, 5.0, 12.0 },
        { "auto-loop playhead", 12.0, -1.0, 2.0, 20.0, 16.4, 12.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        w.view.windowSeconds = c.windowSeconds;
        w.view.viewStart = c.viewStart;
        w.setPosition (c.position);
        w.engine.autoLoopActive.store (c.loopPosition >= 0.0);
        w.engine.loopPositionSeconds.store (c.loopPosition);

        const auto v = w.view.songView();
        EXPECT_NEAR (v.start, c.start, 1e-4);
        EXPECT_NEAR (v.window, c.window, 1e-9);
        EXPECT_NEAR (w.view.timeAtWaveformX (210.0f), c.start + c.window / 2.0, 1e-4);
        EXPECT_NEAR (w.view.timeAtWaveformX (-50.0f), c.start, 1e-4);
        EXPECT_NEAR (w.view.timeAtWaveformX (1000.0f), c.start + c.window, 1e-4);
    }
}

TEST (ActivityDisplay, PaintsTheSongFromItsOverviewWithPlayheadAndCues)
{
    Waveform w;
    w.loadSong();
    {
        const juce::ScopedLock sl (w.deck.lock);
        for (int i = 0; i < StandaloneDeck::overviewSize; ++i)
            w.deck.songOverview[(size_t) i] = i < StandaloneDeck::overviewSize / 2 ? 0.2f : 0.9f;
    }
    w.state.wavePaletteIndex.store (1);
    w.view.windowSeconds = 100.0; // the whole song
    w.setPosition (15.0);
    w.state.cues[3].store (7.5);

    const auto values = w.view.waveformValues();
    EXPECT_FLOAT_EQ (values.front(), 0.2f);
    EXPECT_FLOAT_EQ (values.back(), 0.9f);

    const auto image = render (w.view);
    // 40 px above the centre line: above the quiet half's body, inside the loud half's.
    EXPECT_LT (pixel (image, 80.0f, 74.0f).getGreen(), 130);
    const auto loud = pixel (image, 340.0f, 74.0f);
    EXPECT_GT (loud.getGreen(), 180);
    EXPECT_GT ((int) loud.getGreen(), (int) loud.getRed() + 60) << "palette 2 is green";

    // Playhead at 15 of 30 s: x 210.
    EXPECT_GT (pixel (image, 210.0f, 53.0f).getBrightness(), 0.95f);
    // Cue 4 (index 3) at 7.5 s: x 110, its flag in the cue's colour.
    EXPECT_LE (colourDistance (pixel (image, 112.0f, 46.0f), juce::Colour (ActivityDisplay::cueColours[3])), 12);
}

// The marker of cue index n carries n, the number of the pad that sets it
// ("CUE POINT n"): its black digits are matched against "3" and "4".
TEST (ActivityDisplay, CueMarkersCarryTheNumberTheirPadsUse)
{
    Waveform w;
    w.loadSong();
    w.view.windowSeconds = 100.0;
    w.state.cues[3].store (7.5); // x 110
    const auto image = render (w.view);
    const juce::Rectangle<int> box (112, 33, 12, 12);

    const auto inkOf = [&box] (const juce::Image& picture, juce::Point<int> origin) {
        std::vector<bool> ink;
        for (int y = 0; y < box.getHeight(); ++y)
            for (int x = 0; x < box.getWidth(); ++x)
            {
                const auto c = picture.getPixelAt (origin.x + x, origin.y + y);
                ink.push_back (std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) < 40);
            }
        return ink;
    };
    const auto digit = [&] (const juce::String& text) {
        juce::Image reference (juce::Image::RGB, box.getWidth(), box.getHeight(), false);
        juce::Graphics g (reference);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, 12.0f, 12.0f), juce::Justification::centred, false);
        return inkOf (reference, {});
    };
    const auto shown = inkOf (image, box.getPosition());
    const auto agreement = [&shown] (const std::vector<bool>& reference) {
        int same = 0;
        for (size_t i = 0; i < shown.size(); ++i)
            same += shown[i] == reference[i] ? 1 : 0;
        return same;
    };
    // Cue index 3 is "CUE POINT 3": it reads 3, not 4 (index + 1) nor 2.
    EXPECT_GT (agreement (digit ("3")), agreement (digit ("4")));
    EXPECT_GT (agreement (digit ("3")), agreement (digit ("2")));
}

TEST (ActivityDisplay, ShowsTheRecorderWithoutASongOrInInputMode)
{
    Waveform w;
    w.loadSong();
    w.deck.inputMode.store (1);
    EXPECT_FALSE (w.view.showsSong());
    for (const float v : w.view.waveformValues())
        ASSERT_EQ (v, 0.0f) << "nothing recorded yet";

    juce::AudioBuffer<float> quiet (2, 44100), loud (2, 44100);
    for (int ch = 0; ch < 2; ++ch)
    {
        juce::FloatVectorOperations::fill (quiet.getWritePointer (ch), -0.25f, 44100);
        juce::FloatVectorOperations::fill (loud.getWritePointer (ch), 0.75f, 44100);
    }
    w.engine.recorder.record (quiet, 44100);
    w.engine.recorder.record (loud, 44100);

    const auto values = w.view.waveformValues();
    EXPECT_FLOAT_EQ (values.front(), 0.25f);
    EXPECT_FLOAT_EQ (values[values.size() / 4], 0.25f);
    EXPECT_FLOAT_EQ (values[values.size() * 3 / 4], 0.75f);
    EXPECT_FLOAT_EQ (values.back(), 0.75f);

    // The live playhead sits at the engine's playback fraction.
    w.engine.playheadFraction.store (0.5f);
    EXPECT_GT (pixel (render (w.view), 210.0f, 53.0f).getBrightness(), 0.95f);

    w.deck.inputMode.store (0);
    EXPECT_TRUE (w.view.showsSong());
}

TEST (ActivityDisplay, ZoomButtonsStayBetweenASecondAndTheSong)
{
    struct Case
    {
        bool song;
        double from;
        const char* presses; // '+' and '-'
        double expected;
    };
    const Case cases[] {
        { true, 12.0, "+", 12.0 / 1.35 }, { true, 1.0, "+", 1.0 },         { true, 1.2, "+", 1.0 },
        { true, 12.0, "-", 16.2 },        { true, 12.0, "---", 29.5245 },   { true, 12.0, "----", 30.0 },
        { false, 12.0, "-", 1.0 },        { false, 12.0, "-+", 1.0 },
    };
    for (const auto& c : cases)
    {
        Waveform w;
        if (c.song)
            w.loadSong();
        w.view.windowSeconds = c.from;
        w.view.viewStart = 4.0;
        for (const char* p = c.presses; *p != 0; ++p)
            (*p == '+' ? w.view.zoomInButton : w.view.zoomOutButton).onClick();
        EXPECT_NEAR (w.view.windowSeconds, c.expected, 1e-9) << c.presses << " from " << c.from;
        EXPECT_EQ (w.view.viewStart, -1.0);
    }
}

TEST (ActivityDisplay, WheelZoomsAroundThePointerAndScrollsSideways)
{
    struct Case
    {
        const char* what;
        float deltaX, deltaY;
        juce::Point<float> pointer;
        double windowSeconds, viewStart;
    };
    // 30 s song at 10 s, 12 s window following: start 6.4; x 210 is 12.4 s.
    const Case cases[] {
        { "wheel up zooms in", 0.0f, 1.0f, { 210.0f, 100.0f }, 12.0 / 1.8, 12.4 - 6.0 / 1.8 },
        { "far out stops at the song", 0.0f, -10.0f, { 210.0f, 100.0f }, 30.0, 0.0 },
        { "far in stops at a second", 0.0f, 5.0f, { 210.0f, 100.0f }, 1.0, 11.9 },
        { "sideways scrolls half a window", 0.5f, 0.0f, { 210.0f, 100.0f }, 12.0, 0.4 },
        { "pointer on the header", 0.0f, 1.0f, { 210.0f, 10.0f }, 12.0, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Waveform w;
        w.loadSong();
        w.setPosition (10.0);
        w.view.mouseWheelMove (mouseAt (w.view, c.pointer), wheel (c.deltaX, c.deltaY));
        EXPECT_NEAR (w.view.windowSeconds, c.windowSeconds, 1e-9);
        EXPECT_NEAR (w.view.viewStart, c.viewStart, 1e-4);
        if (c.deltaX == 0.0f && c.viewStart >= 0.0 && c.windowSeconds > 1.0 && c.windowSeconds < 30.0)
            EXPECT_NEAR (w.view.timeAtWaveformX (c.pointer.x), 12.4, 1e-4) << "the time under the pointer stays";
    }
}

TEST (ActivityDisplay, ClicksSeekOrGrabCueMarkers)
{
    struct Case
    {
        const char* what;
        float x, y;
        int inputMode;
        int selected;
        double seek; // -1: none
    };
    // View 6.4 .. 18.4 s; cue 3 at 12.0 s (x 196.7), cue 0 at 8.0 s (x 63.3).
    const Case cases[] {
        { "within 9 px of cue 3", 204.0f, 120.0f, 0, 3, -1.0 },
        { "just too far from cue 3", 206.5f, 120.0f, 0, -1, 6.4 + 12.0 * 196.5 / 400.0 },
        { "cue 0 cannot be grabbed", 64.0f, 120.0f, 0, -1, 6.4 + 12.0 * 54.0 / 400.0 },
        { "on the header", 200.0f, 10.0f, 0, -1, -1.0 },
        { "input mode", 200.0f, 120.0f, 1, -1, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Waveform w;
        w.loadSong();
        w.setPosition (10.0);
        w.state.cues[3].store (12.0);
        w.state.cues[0].store (8.0);
        w.deck.inputMode.store (c.inputMode);
        w.deck.pendingSeek.store (-1.0);

        w.view.mouseDown (w.at (c.x, c.y));
        EXPECT_EQ (w.view.selectedCue, c.selected);
        EXPECT_NEAR (w.deck.pendingSeek.load(), c.seek, 1e-6);
        EXPECT_EQ (w.view.viewStart, c.selected >= 0 ? 6.4 : -1.0);
    }
}

TEST (ActivityDisplay, DraggingACueMovesItAndReportsTheEdit)
{
    Waveform w;
    w.loadSong();
    w.setPosition (10.0);
    w.state.cues[5].store (12.0);

    w.view.mouseDown (w.at (197.0f));
    ASSERT_EQ (w.view.selectedCue, 5);
    w.view.mouseDrag (w.at (250.0f));
    EXPECT_NEAR (w.state.cues[5].load(), 6.4 + 12.0 * 240.0 / 400.0, 1e-6);
    EXPECT_EQ (w.cueEdits, 1);
    w.view.mouseDrag (w.at (-100.0f));
    EXPECT_NEAR (w.state.cues[5].load(), 6.4, 1e-6) << "clamped to the view's start";
    w.view.mouseUp (w.at (-100.0f));
    EXPECT_EQ (w.cueEdits, 3);
    EXPECT_EQ (w.view.selectedCue, -1);
    EXPECT_NEAR (w.view.viewStart, 6.4, 1e-6) << "a stopped deck keeps the held view";
    EXPECT_DOUBLE_EQ (w.deck.pendingSeek.load(), -1.0);
}

TEST (ActivityDisplay, PlayingDeckReturnsTheViewToFollowing)
{
    Waveform w;
    w.loadSong();
    TransportPump pump (w.deck);

    w.view.viewStart = 3.0;
    w.view.timerCallback();
    EXPECT_EQ (w.view.viewStart, 3.0) << "stopped: the view holds";

    w.deck.togglePlay();
    w.view.selectedCue = 2;
    w.view.timerCallback();
    EXPECT_EQ (w.view.viewStart, 3.0) << "not while a cue is dragged";
    w.view.selectedCue = -1;
    w.view.timerCallback();
    EXPECT_EQ (w.view.viewStart, -1.0);
    w.deck.togglePlay();
}

TEST (ActivityDisplay, PaletteButtonCyclesTheTenThemes)
{
    Waveform w;
    w.view.paletteButton.onClick();
    EXPECT_EQ (w.state.wavePaletteIndex.load(), 1);
    EXPECT_EQ (w.view.paletteButton.getButtonText(), "COLOR 2");
    w.state.wavePaletteIndex.store (9);
    w.view.paletteButton.onClick();
    EXPECT_EQ (w.state.wavePaletteIndex.load(), 0);
    EXPECT_EQ (w.view.paletteButton.getButtonText(), "COLOR 1");
}

TEST (ActivityDisplay, LayoutOfButtonsAndTrimControls)
{
    Waveform w;
    EXPECT_EQ (w.view.paletteButton.getBounds(), juce::Rectangle<int> (185, 5, 62, 18));
    EXPECT_EQ (w.view.zoomOutButton.getBounds(), juce::Rectangle<int> (358, 5, 25, 18));
    EXPECT_EQ (w.view.zoomInButton.getBounds(), juce::Rectangle<int> (386, 5, 25, 18));
    EXPECT_EQ (w.view.trimDoneButton.getBounds(), juce::Rectangle<int> (350, 3, 62, 19));
    EXPECT_EQ (w.view.trimCancelButton.getBounds(), juce::Rectangle<int> (278, 3, 68, 19));
    EXPECT_EQ (w.view.trimResetButton.getBounds(), juce::Rectangle<int> (198, 3, 76, 19));
    EXPECT_FALSE (w.view.trimDoneButton.isVisible());
    EXPECT_FALSE (w.view.paletteButton.getWantsKeyboardFocus());

    w.loadTag (0, 6.0);
    w.view.beginDropTrim (0);
    EXPECT_EQ (w.view.trimInSlider.getBounds(), juce::Rectangle<int> (12, 27, 70, 169));
    EXPECT_EQ (w.view.trimOutSlider.getBounds(), juce::Rectangle<int> (86, 27, 70, 169));

    // A cramped view narrows the buttons to the room left.
    w.view.setBounds (0, 0, 100, 20);
    EXPECT_EQ (w.view.trimDoneButton.getBounds(), juce::Rectangle<int> (30, 3, 62, 14));
    EXPECT_EQ (w.view.trimCancelButton.getBounds(), juce::Rectangle<int> (8, 3, 18, 14));
    EXPECT_EQ (w.view.trimResetButton.getWidth(), 0);
    EXPECT_EQ (w.view.trimInSlider.getHeight(), 46);
    EXPECT_TRUE (render (w.view).isValid());
}

TEST (ActivityDisplay, TrimEditorOpensOnlyForALoadedDrop)
{
    struct Case
    {
        int drop;
        double storedIn, storedOut;
        bool opens;
        double in, out;
    };
    // Drop 0 is 6 s long; drop 1 is empty.
    const Case cases[] {
        { 2, 0.0, -1.0, false, 0, 0 },     { 1, 0.0, -1.0, false, 0, 0 },  { -1, 0.0, -1.0, false, 0, 0 },
        { 0, 0.0, -1.0, true, 0.0, 6.0 },  { 0, 1.0, 4.0, true, 1.0, 4.0 }, { 0, 1.0, 0.5, true, 1.0, 6.0 },
    };
    for (const auto& c : cases)
    {
        Waveform w;
        w.loadTag (0, 6.0);
        w.deck.tagTrimStart[0].store (c.storedIn);
        w.deck.tagTrimEnd[0].store (c.storedOut);

        w.view.beginDropTrim (c.drop);
        EXPECT_EQ (w.view.trimDrop, c.opens ? c.drop : -1) << c.drop;
        EXPECT_EQ (w.view.trimDoneButton.isVisible(), c.opens);
        EXPECT_EQ (w.view.paletteButton.isVisible(), ! c.opens);
        if (! c.opens)
            continue;
        EXPECT_NEAR (w.view.trimIn, c.in, 1e-9);
        EXPECT_NEAR (w.view.trimOut, c.out, 1e-4);
        EXPECT_NEAR (w.view.trimInSlider.getValue(), c.in, 1e-3);
        EXPECT_NEAR (w.view.trimOutSlider.getValue(), c.out, 1e-3);
        EXPECT_NEAR (w.view.trimOutSlider.getMaximum(), 6.0, 1e-4);
        EXPECT_TRUE (w.view.trimInSlider.isVisible());
    }
}

TEST (ActivityDisplay, TrimHandlesKeepTheirOrderAndTheFifteenSecondLimit)
{
    struct Step
    {
        bool press;
        float x;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        double in, out;
    };
    // Drop 1 is 20 s: x = 10 + 20 * t; it opens with IN 0 and OUT 15 (x 310).
    const Case cases[] {
        { "IN dragged past OUT stops 0.02 s before it", { { true, 12.0f }, { false, 400.0f } }, 14.98, 15.0 },
        { "OUT never more than 15 s after IN", { { true, 300.0f }, { false, 410.0f } }, 0.0, 15.0 },
        { "OUT not before IN", { { true, 300.0f }, { false, -50.0f } }, 0.0, 0.02 },
        { "IN pulled back drags OUT along", { { true, 12.0f }, { false, 50.0f }, { true, 300.0f }, { false, 350.0f }, { true, 50.0f }, { false, 30.0f } }, 1.0, 16.0 },
        { "a press moves the nearer handle at once", { { true, 110.0f } }, 5.0, 15.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Waveform w;
        w.loadTag (1, 20.0);
        w.view.beginDropTrim (1);
        for (const auto& s : c.steps)
        {
            if (s.press)
            {
                w.view.mouseUp (w.at (s.x));
                w.view.mouseDown (w.at (s.x));
            }
            else
            {
                w.view.mouseDrag (w.at (s.x));
            }
        }
        w.view.mouseUp (w.at (0.0f));
        EXPECT_NEAR (w.view.trimIn, c.in, 1e-9);
        EXPECT_NEAR (w.view.trimOut, c.out, 1e-9);
        EXPECT_NEAR (w.deck.tagTrimStart[1].load(), c.in, 1e-9);
        EXPECT_NEAR (w.deck.tagTrimEnd[1].load(), c.out, 1e-9);
        EXPECT_NEAR (w.view.trimInSlider.getValue(), c.in, 1e-3);
        EXPECT_NEAR (w.view.trimOutSlider.getValue(), c.out, 1e-3);
        EXPECT_EQ (w.view.trimHandle, 0);
    }
}

TEST (ActivityDisplay, TrimSlidersResetDoneAndCancel)
{
    Waveform w;
    w.loadTag (0, 6.0);
    w.view.beginDropTrim (0);

    w.view.trimInSlider.setValue (5.99, juce::sendNotificationSync);
    EXPECT_NEAR (w.view.trimIn, 5.98, 1e-9) << "IN stays 0.02 s before OUT";
    w.view.trimOutSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (w.view.trimOut, 6.0, 1e-9) << "OUT stays 0.02 s after IN, within the drop";
    w.view.trimInSlider.setValue (2.0, juce::sendNotificationSync);
    w.view.trimOutSlider.setValue (4.0, juce::sendNotificationSync);
    EXPECT_NEAR (w.deck.tagTrimStart[0].load(), 2.0, 1e-9);
    EXPECT_NEAR (w.deck.tagTrimEnd[0].load(), 4.0, 1e-9);

    // RESET 15S: the whole 6 s drop; the sliders stay where they were.
    w.view.trimResetButton.onClick();
    EXPECT_NEAR (w.deck.tagTrimStart[0].load(), 0.0, 1e-9);
    EXPECT_NEAR (w.deck.tagTrimEnd[0].load(), 6.0, 1e-4);
    EXPECT_NEAR (w.view.trimInSlider.getValue(), 2.0, 1e-9);
    EXPECT_NEAR (w.view.trimOutSlider.getValue(), 4.0, 1e-9);

    // CANCEL restores the automatic end the drop had.
    w.view.trimCancelButton.onClick();
    EXPECT_EQ (w.view.trimDrop, -1);
    EXPECT_DOUBLE_EQ (w.deck.tagTrimStart[0].load(), 0.0);
    EXPECT_DOUBLE_EQ (w.deck.tagTrimEnd[0].load(), -1.0);
    EXPECT_TRUE (w.view.paletteButton.isVisible());
    EXPECT_FALSE (w.view.trimOutSlider.isVisible());

    // DONE keeps the edit.
    w.view.beginDropTrim (0);
    w.view.trimInSlider.setValue (1.5, juce::sendNotificationSync);
    w.view.trimDoneButton.onClick();
    EXPECT_NEAR (w.deck.tagTrimStart[0].load(), 1.5, 1e-9);
    EXPECT_NEAR (w.deck.tagTrimEnd[0].load(), 6.0, 1e-4);
    EXPECT_EQ (w.view.trimDrop, -1);

    w.view.finishDropTrim (false); // closed already: nothing happens
    EXPECT_NEAR (w.deck.tagTrimStart[0].load(), 1.5, 1e-9);
}

TEST (ActivityDisplay, TrimFaceShadesOutsideTheKeptPart)
{
    Waveform w;
    w.loadTag (0, 6.0);
    w.view.beginDropTrim (0);
    w.view.trimInSlider.setValue (2.0, juce::sendNotificationSync);
    w.view.trimOutSlider.setValue (4.0, juce::sendNotificationSync);
    {
        const juce::ScopedLock sl (w.deck.lock);
        w.deck.tagOverviews[0].fill (0.0f);
    }

    // IN at x 143.3, OUT at x 276.7.
    const auto image = render (w.view);
    const auto kept = pixel (image, 210.0f, 60.0f), cut = pixel (image, 350.0f, 60.0f);
    EXPECT_GT ((int) kept.getGreen(), (int) cut.getGreen() + 10);
    // The OUT handle (the IN handle lies under the rotary sliders here).
    EXPECT_LE (colourDistance (pixel (image, 10.0f + 400.0f * 2.0f / 3.0f, 100.0f), juce::Colour (0xff67ff9e)), 12);
}
} // namespace brimza::test
