// The waveform view's controls: construction and layout, the song view's
// geometry, zoom, scroll, seek and cue dragging, and the tag trim editor.
// Painting is in ActivityDisplayPainting.cpp.
#include "ui/ActivityDisplay.h"

#include "ui/DeckReadouts.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr double zoomStep = 1.35;
constexpr double wheelZoomBase = 1.8;
constexpr double minWindowSeconds = 1.0;
constexpr double minTrimGap = 0.02;   // between IN and OUT while editing
constexpr double minStoredGap = 0.01; // between IN and OUT as the deck gets them
constexpr float cueGrabDistance = 9.0f;
constexpr int numCues = PerformanceState::numCues;

void styleButton (juce::TextButton& b, juce::uint32 colour, juce::uint32 text)
{
    b.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    b.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    b.setWantsKeyboardFocus (false);
}

void styleTrimSlider (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 52, 18);
    s.setRange (0.0, 15.0, 0.001);
    s.setNumDecimalPlacesToDisplay (3);
    s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff5cff98));
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffdfffe9));
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff071018));
    s.setWantsKeyboardFocus (false);
}
} // namespace

ActivityDisplay::ActivityDisplay (PerformanceState& s, PerformanceEngine& e, StandaloneDeck& d)
    : state (s), engine (e), deck (d)
{
    setLookAndFeel (&captionLook);
    styleButton (paletteButton, 0xff07121d, 0xff8deaff);
    paletteButton.setTooltip ("Cycle EQ and waveform colour theme");
    addAndMakeVisible (paletteButton);

    styleButton (zoomOutButton, 0xff111a22, 0xffb9edff);
    styleButton (zoomInButton, 0xff111a22, 0xffb9edff);
    zoomOutButton.setTooltip ("Zoom waveform out");
    zoomInButton.setTooltip ("Zoom waveform in");
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);

    for (auto* b : { &trimDoneButton, &trimCancelButton, &trimResetButton })
    {
        styleButton (*b, 0xff111a22, 0xff74eaff);
        addChildComponent (*b);
    }
    trimDoneButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff5dff9d));
    trimCancelButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff7182));

    for (auto* slider : { &trimInSlider, &trimOutSlider })
    {
        styleTrimSlider (*slider);
        addChildComponent (*slider);
    }

    paletteButton.onClick = [this] { cyclePalette(); };
    zoomInButton.onClick = [this] { zoom (true); };
    zoomOutButton.onClick = [this] { zoom (false); };
    trimDoneButton.onClick = [this] { finishDropTrim (true); };
    trimCancelButton.onClick = [this] { finishDropTrim (false); };
    trimResetButton.onClick = [this] {
        if (trimDrop < 0)
            return;
        trimIn = 0.0;
        trimOut = std::min (dropLength (trimDrop), maxTrimSeconds);
        writeDeckTrim (trimIn, trimOut);
        repaint();
    };
    trimInSlider.onValueChange = [this] {
        if (trimDrop < 0)
            return;
        const double T = dropLength (trimDrop);
        trimIn = juce::jlimit (0.0, std::max (std::min (trimOut - minTrimGap, T), 0.0), trimInSlider.getValue());
        writeDeckTrim (trimIn, trimOut);
        repaint();
    };
    trimOutSlider.onValueChange = [this] {
        if (trimDrop < 0)
            return;
        const double T = dropLength (trimDrop);
        trimOut = std::min (std::max (trimOutSlider.getValue(), trimIn + minTrimGap), std::min (trimIn + maxTrimSeconds, T));
        writeDeckTrim (trimIn, trimOut);
        repaint();
    };

    startTimer (33);
}

ActivityDisplay::~ActivityDisplay()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

//==============================================================================
ActivityDisplay::Area ActivityDisplay::area() const
{
    Area a {};
    a.W = (float) std::max (getWidth() - 20, 0);
    a.hh = (float) std::min (getHeight(), 28);
    a.y0 = a.hh + 5.0f;
    a.A = std::max ((float) getHeight() - a.hh - 10.0f, 0.0f);
    a.M = a.y0 + a.A / 2.0f;
    return a;
}

int ActivityDisplay::pointCount() const
{
    return juce::jlimit (1024, 8192, juce::roundToInt (area().W * 8.0f));
}

bool ActivityDisplay::showsSong() const
{
    return trimDrop < 0 && deck.inputMode.load() == 0 && songLoaded (deck);
}

bool ActivityDisplay::acceptsSongInput() const
{
    return deck.inputMode.load() == 0 && songLoaded (deck);
}

bool ActivityDisplay::insideArea (juce::Point<float> p) const
{
    const auto a = area();
    return p.x >= 10.0f && p.x <= 10.0f + a.W && p.y >= a.y0 && p.y <= a.y0 + a.A;
}

ActivityDisplay::SongView ActivityDisplay::songView() const
{
    SongView v {};
    v.length = std::max (songLengthSeconds (deck), 0.0);
    v.window = std::min (std::max (windowSeconds, minWindowSeconds), v.length);

    const double loopPosition = engine.loopPositionSeconds.load();
    v.playhead = engine.autoLoopActive.load() && loopPosition >= 0.0 ? loopPosition : deck.getPosition();

    const double start = viewStart >= 0.0 ? viewStart : v.playhead - 0.3 * v.window;
    v.start = juce::jlimit (0.0, std::max (v.length - v.window, 0.0), start);
    v.end = v.start + v.window;
    v.span = v.end - v.start;
    return v;
}

double ActivityDisplay::timeAtWaveformX (float x) const
{
    const auto v = songView();
    return v.start + v.window * juce::jlimit (0.0, 1.0, (double) (x - 10.0f) / std::max ((double) area().W, 1.0));
}

//==============================================================================
void ActivityDisplay::timerCallback()
{
    if (songAudiblyPlaying (deck) && selectedCue < 0 && viewStart >= 0.0)
        viewStart = -1.0;

    // The trim editor is open on purpose and briefly: it always repaints.
    if (trimDrop >= 0)
    {
        shown = {};
        repaint();
        return;
    }

    // Otherwise only what changed is painted again: the whole view when the
    // picture moved, the header alone when only its clock did.
    auto now = shownFrame();
    const bool clockOnly = now.clock == shown.clock ? false : (now.clock = shown.clock, now == shown);
    if (clockOnly)
    {
        shown.clock = clockText();
        repaint (0, 0, getWidth(), (int) area().hh);
        return;
    }
    now.clock = clockText();
    if (now == shown)
        return;
    shown = std::move (now);
    repaint();
}

juce::String ActivityDisplay::clockText() const
{
    const auto& recorder = engine.recorder;
    return showsSong() ? juce::String (deck.getPosition(), 1) + " / " + juce::String (songView().length, 1) + " SEC"
                       : juce::String (recorder.recordedSamples.load() / std::max (recorder.sampleRate, 1.0), 1) + " / 120.0 SEC";
}

ActivityDisplay::Frame ActivityDisplay::shownFrame() const
{
    Frame f;
    f.values = waveformValues();
    f.clock = clockText();
    const auto view = songView();
    f.numbers = { (double) showsSong(), (double) state.wavePaletteIndex.load(), (double) engine.recording.load(),
                  view.start, view.window, view.playhead, (double) engine.autoLoopActive.load(),
                  engine.loopStartSeconds.load(), engine.loopEndSeconds.load(), (double) engine.playheadFraction.load(),
                  (double) selectedCue, (double) deck.inputMode.load(), deck.getQuantizeBeats(), deck.song.bpm.load(), deck.song.beatOffset.load(),
                  (double) getWidth(), (double) getHeight() };
    for (int i = 0; i < numCues; ++i)
        f.numbers.push_back (state.cues[(size_t) i].load());
    return f;
}

void ActivityDisplay::cyclePalette()
{
    const int next = ((state.wavePaletteIndex.load() + 1) % 10 + 10) % 10;
    state.wavePaletteIndex.store (next);
    paletteButton.setButtonText ("COLOR " + juce::String (next + 1));
    repaint();
}

void ActivityDisplay::zoom (bool in)
{
    if (in)
        windowSeconds = std::max (windowSeconds / zoomStep, minWindowSeconds);
    else // never below 1 s, also without a song
        windowSeconds = std::min (std::max (windowSeconds * zoomStep, minWindowSeconds),
                                  std::max (songLengthSeconds (deck), minWindowSeconds));
    viewStart = -1.0;
    repaint();
}

void ActivityDisplay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (trimDrop >= 0 || ! acceptsSongInput() || ! insideArea (e.position))
        return;

    const auto v = songView();
    const double u = timeAtWaveformX (e.position.x);

    if (std::abs (wheel.deltaY) >= std::abs (wheel.deltaX))
        windowSeconds = juce::jlimit (minWindowSeconds, std::max (v.length, minWindowSeconds),
                                      windowSeconds * std::pow (wheelZoomBase, (double) -wheel.deltaY));

    // The time under the pointer keeps its place; a sideways wheel scrolls
    // by whole windows.
    const double w2 = windowSeconds;
    viewStart = juce::jlimit (0.0, std::max (v.length - w2, 0.0),
                              u - w2 * (u - v.start) / std::max (v.window, 0.001) - w2 * (double) wheel.deltaX);
    repaint();
}

void ActivityDisplay::mouseDown (const juce::MouseEvent& e)
{
    if (trimDrop >= 0)
    {
        if (! insideArea (e.position))
            return;
        const auto a = area();
        const double T = std::max (dropLength (trimDrop), 0.01);
        const float g = 10.0f + a.W * (float) (trimIn / T);
        const float o = 10.0f + a.W * (float) (trimOut / T);
        trimHandle = std::abs (e.position.x - g) <= std::abs (e.position.x - o) ? 1 : 2;
        dragTrimHandle (e.position.x);
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        return;
    }

    if (! acceptsSongInput() || ! insideArea (e.position))
        return;

    const auto v = songView();
    const auto W = (double) area().W;
    selectedCue = -1;
    // Cue 0 is drawn but cannot be grabbed.
    for (int i = 1; i < numCues && v.span > 0.0; ++i)
    {
        const double t = state.cues[(size_t) i].load();
        if (t < v.start || t >= v.end)
            continue;
        const double x = 10.0 + W * (t - v.start) / v.span;
        if (std::abs (x - (double) e.position.x) <= cueGrabDistance)
        {
            selectedCue = i;
            break;
        }
    }

    if (selectedCue < 0)
    {
        deck.seekTo (timeAtWaveformX (e.position.x));
        return;
    }

    // The view holds still while the marker moves.
    viewStart = v.start;
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void ActivityDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (trimDrop >= 0)
    {
        if (trimHandle != 0)
            dragTrimHandle (e.position.x);
        return;
    }

    if (selectedCue < 0 || selectedCue >= numCues)
        return;

    const double L = std::max (songLengthSeconds (deck), 0.0);
    state.cues[(size_t) selectedCue].store (juce::jlimit (0.0, L, timeAtWaveformX (e.position.x)));
    if (onCuesEdited)
        onCuesEdited();
}

void ActivityDisplay::mouseUp (const juce::MouseEvent&)
{
    if (trimDrop >= 0)
    {
        trimHandle = 0;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    if (selectedCue >= 0 && onCuesEdited)
        onCuesEdited();
    selectedCue = -1;
    if (songAudiblyPlaying (deck))
        viewStart = -1.0;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
double ActivityDisplay::dropLength (int drop) const
{
    if (drop < 0 || drop >= StandaloneDeck::numTags)
        return 0.0;
    return std::max (deck.tags[(size_t) drop].transport.getLengthInSeconds(), 0.0);
}

void ActivityDisplay::writeDeckTrim (double in, double out)
{
    if (trimDrop < 0 || trimDrop >= StandaloneDeck::numTags)
        return;

    const double T = dropLength (trimDrop);
    const double storedIn = std::min (std::max (T - minStoredGap, 0.0), std::max (in, 0.0));
    double storedOut = -1.0;
    if (out > storedIn)
    {
        const double lo = storedIn + minStoredGap;
        storedOut = juce::jlimit (lo, std::max (lo, std::min (storedIn + maxTrimSeconds, T)), out);
    }
    deck.tagTrimStart[(size_t) trimDrop].store (storedIn);
    deck.tagTrimEnd[(size_t) trimDrop].store (storedOut);
}

void ActivityDisplay::setTrimSlidersQuietly()
{
    trimInSlider.setValue (trimIn, juce::dontSendNotification);
    trimOutSlider.setValue (trimOut, juce::dontSendNotification);
}

void ActivityDisplay::dragTrimHandle (float x)
{
    const double T = dropLength (trimDrop);
    const double t = juce::jlimit (0.0, 1.0, (double) (x - 10.0f) / std::max ((double) area().W, 1.0)) * T;

    if (trimHandle == 1)
    {
        trimIn = juce::jlimit (0.0, std::max (trimOut - minTrimGap, 0.0), t);
        if (trimOut - trimIn > maxTrimSeconds)
            trimOut = trimIn + maxTrimSeconds;
    }
    else if (trimHandle == 2)
    {
        trimOut = std::min (std::max (t, trimIn + minTrimGap), std::min (trimIn + maxTrimSeconds, T));
    }

    writeDeckTrim (trimIn, trimOut);
    setTrimSlidersQuietly();
    repaint();
}

void ActivityDisplay::beginDropTrim (int drop)
{
    if (drop < 0 || drop >= StandaloneDeck::numTags)
        return;
    const double T = dropLength (drop);
    if (! (T > 0.0))
        return;

    trimDrop = drop;
    trimHandle = 0;
    savedTrimIn = trimIn = deck.tagTrimStart[(size_t) drop].load();
    savedTrimOut = deck.tagTrimEnd[(size_t) drop].load();
    trimOut = savedTrimOut > trimIn ? savedTrimOut : std::min (trimIn + maxTrimSeconds, T);

    for (auto* slider : { &trimInSlider, &trimOutSlider })
        slider->setRange (0.0, std::max (T, minTrimGap), 0.001);
    setTrimSlidersQuietly();

    paletteButton.setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &trimDoneButton, &trimCancelButton, &trimResetButton, &trimInSlider, &trimOutSlider })
        c->setVisible (true);
    resized();
    repaint();
}

void ActivityDisplay::finishDropTrim (bool apply)
{
    if (trimDrop < 0)
        return;

    if (apply)
        writeDeckTrim (trimIn, trimOut);
    else
        writeDeckTrim (savedTrimIn, savedTrimOut);

    trimDrop = -1;
    trimHandle = 0;
    paletteButton.setVisible (true);
    for (auto* c : std::initializer_list<juce::Component*> { &trimDoneButton, &trimCancelButton, &trimResetButton, &trimInSlider, &trimOutSlider })
        c->setVisible (false);
    resized();
    repaint();
}

//==============================================================================
void ActivityDisplay::resized()
{
    const int width = getWidth(), height = getHeight();
    paletteButton.setBounds (185, 5, 62, 18);
    zoomOutButton.setBounds (width - 62, 5, 25, 18);
    zoomInButton.setBounds (width - 34, 5, 25, 18);

    // Right-aligned from the right: DONE, CANCEL, RESET 15S.
    const int left = 8;
    const int buttonHeight = height < 25 ? std::max (height - 6, 0) : 19;
    int right = width - 8;
    const std::pair<juce::TextButton*, int> row[] { { &trimDoneButton, 62 }, { &trimCancelButton, 68 }, { &trimResetButton, 76 } };
    for (const auto& [button, preferred] : row)
    {
        const int w = std::min (preferred, std::max (right - left, 0));
        button->setBounds (right - w, 3, w, buttonHeight);
        right -= w + 4;
    }

    if (trimDrop >= 0)
    {
        const int w = std::max (std::min (width - 20, 70), 0);
        const int h = std::max (height < 78 ? 46 : height - 31, 0);
        trimInSlider.setBounds (12, 27, w, h);
        trimOutSlider.setBounds (12 + w + 4, 27, w, h);
    }
}
} // namespace brimza
