#pragma once

#include "deck/StandaloneDeck.h"
#include "ui/CaptionFitting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <tuple>

namespace brimza
{
// The turntable of the Korvane surface: a platter that turns while the song
// plays, the song's cover art (or the built-in logo) on the label, a tonearm
// that travels inward with the song, a start/stop button and a pitch fader
// with RESET and LOCK.
//
// Dragging the record scratches the song: a press decodes a window of the
// song file around the playhead into the deck's inactive scratch buffer (or
// reuses the active one), every drag step hands the deck a target time, a
// smoothed speed and a level, and the release hands it back to normal
// playback with a short crossfade. The deck's audio thread makes the sound.
// Message thread only.
class VinylDisplay : public juce::Component,
                     private juce::Timer
{
public:
    explicit VinylDisplay (StandaloneDeck& deck);
    ~VinylDisplay() override;

    // Everything is placed from the view's size.
    struct Geometry
    {
        float W, H;       // the plate, at (3, 3)
        float Q, px, py;  // the platter square and its size
        float cx, cy;     // its centre
        float fx, FL;     // pitch fader x and travel (from y 69)
        float by2;        // y of the RESET and LOCK buttons
        float bw, bh;     // start/stop button size, at (12, H - 4 - bh)
    };
    Geometry geometry() const;

    // The platter square.
    juce::Rectangle<float> getRecordBounds() const;
    // The start/stop button's caption as it is drawn.
    FittedCaption startStopCaption (const Geometry&) const;

    // Sets the deck's pitch from the fader position under the mouse: +16 %
    // at the top of the travel, -16 % at the bottom.
    void updatePitchFromMouse (const juce::MouseEvent&);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    // One animation step (33 ms); repaints only when something shown moved.
    void timerCallback() override;

    static constexpr double secondsPerTurn = 1.8;
    static constexpr double maxScratchRate = 8.0;
    static constexpr float maxPitchPercent = 16.0f;
    static constexpr float faderTop = 69.0f;

    // Called by the start/stop button; when empty the view toggles the deck.
    std::function<void()> onStartStop;

    StandaloneDeck& deck;
    float platterAngle = 0.0f;
    float armPhase = 0.0f;
    float glow = 0.0f;
    float scratchRate = 0.0f;
    bool scratching = false;
    bool pitchLocked = false;
    double lastAngle = 0.0;
    double scratchSeconds = 0.0;
    juce::int64 lastEventMs = 0;
    bool draggingPitch = false;

private:
    // What the last animation step painted.
    struct Shown
    {
        float angle = -1.0f, arm = 0.0f, glow = 0.0f;
        double position = -1.0, length = -1.0;
        float pitch = 0.0f;
        bool running = false, locked = false, loaded = false;
        const juce::ImagePixelData* artwork = nullptr;
        auto tied() const { return std::tie (angle, arm, glow, position, length, pitch, running, locked, loaded, artwork); }
        bool operator== (const Shown& o) const { return tied() == o.tied(); }
    };
    Shown shown;

    bool startScratch (const juce::MouseEvent&);
    bool loadScratchWindow (const juce::File& songFile, double& t);
    void dragScratch (const juce::MouseEvent&);
    void releaseScratch();
    double displayedPosition() const;

    void paintPlatter (juce::Graphics&, const Geometry&) const;
    void paintLabel (juce::Graphics&, const Geometry&) const;
    void paintTonearm (juce::Graphics&, const Geometry&) const;
    void paintControls (juce::Graphics&, const Geometry&) const;
    void paintPitchSection (juce::Graphics&, const Geometry&) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VinylDisplay)
};
} // namespace brimza
