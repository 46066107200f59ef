#pragma once

#include "deck/StandaloneDeck.h"
#include "engine/PerformanceEngine.h"
#include "engine/PerformanceState.h"
#include "ui/CaptionFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace brimza
{
// The wide waveform window of the Korvane surface.
//
// Normal face: the part of the loaded song in view, coloured by the current
// palette, with the beat and bar grid, the nine cue markers, the running
// auto-loop and the playhead. It follows the playhead while the deck plays,
// zooms with the wheel and its two buttons, seeks on a click and lets cue
// markers 1..8 be dragged. Without a song, or while the deck takes the live
// input, it shows the performance recorder's history instead.
//
// Trim face: one of the two tags with its IN and OUT points, edited with
// handles, two rotary sliders and DONE / CANCEL / RESET 15S.
//
// Reads the model on paint; its one outward call is onCuesEdited. Message
// thread only.
class ActivityDisplay : public juce::Component,
                        private juce::Timer
{
public:
    ActivityDisplay (PerformanceState& state, PerformanceEngine& engine, StandaloneDeck& deck);
    ~ActivityDisplay() override;

    // Opens the trim editor for tag 0 or 1 (nothing for an empty tag).
    void beginDropTrim (int drop);
    // Leaves it, keeping the edit (true) or restoring the tag's old trim.
    void finishDropTrim (bool apply);
    // The song time under a view x position.
    double timeAtWaveformX (float x) const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // Returns the view to following the playhead while the deck plays;
    // repaints what changed since the last tick.
    void timerCallback() override;

    // The waveform area and the points drawn across it.
    struct Area
    {
        float W, hh, y0, A, M;
    };
    Area area() const;
    int pointCount() const;

    // The part of the song in view.
    struct SongView
    {
        double length, window, start, end, span, playhead;
    };
    SongView songView() const;
    // The song (not the live recorder) is shown.
    bool showsSong() const;
    // The waveform's heights, 0..1, at pointCount() points across the view.
    std::vector<float> waveformValues() const;

    static constexpr std::array<juce::uint32, 9> cueColours { 0xff28e6a5, 0xffff4f87, 0xffffc247, 0xffa879ff, 0xff4aa8ff,
                                                              0xff29d8ff, 0xffff875c, 0xff72ef68, 0xffffd84a };
    static constexpr double maxTrimSeconds = 15.0;

    std::function<void()> onCuesEdited;

    // The header's painted texts and where they go.
    static constexpr const char* headerTitle = "RGB DJ WAVEFORM 100%";
    static juce::Font headerFont();
    juce::Rectangle<float> headerTitleArea() const;
    juce::Rectangle<float> clockArea() const;
    juce::String clockText() const;

    PerformanceState& state;
    PerformanceEngine& engine;
    StandaloneDeck& deck;

    // Before every control, so it outlives them: captions that fit.
    FittedCaptionLookAndFeel captionLook;
    juce::TextButton paletteButton { "COLOR 1" };
    juce::TextButton zoomOutButton { juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) };
    juce::TextButton zoomInButton { "+" };
    juce::TextButton trimDoneButton { "DONE" };
    juce::TextButton trimCancelButton { "CANCEL" };
    juce::TextButton trimResetButton { "RESET 15S" };
    juce::Slider trimInSlider { "IN" };
    juce::Slider trimOutSlider { "OUT" };

    double windowSeconds = 12.0;
    double viewStart = -1.0;
    int selectedCue = -1;
    int trimDrop = -1;
    int trimHandle = 0;
    double trimIn = 0.0, trimOut = 0.0;
    double savedTrimIn = 0.0, savedTrimOut = -1.0;

private:
    // Everything the normal face draws, to tell whether a tick changed it.
    struct Frame
    {
        std::vector<float> values;
        std::vector<double> numbers;
        juce::String clock;
        bool operator== (const Frame& o) const { return values == o.values && numbers == o.numbers && clock == o.clock; }
    };
    Frame shownFrame() const;

    Frame shown;

    double dropLength (int drop) const;
    void writeDeckTrim (double in, double out);
    void setTrimSlidersQuietly();
    void dragTrimHandle (float x);
    void cyclePalette();
    void zoom (bool in);
    bool acceptsSongInput() const;
    bool insideArea (juce::Point<float>) const;

    void paintSongOrLive (juce::Graphics&);
    void paintTrim (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActivityDisplay)
};
} // namespace brimza
