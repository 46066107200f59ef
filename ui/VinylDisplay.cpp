// The turntable's controls, the scratch hand-over to the deck and the
// platter animation. Painting is in VinylDisplayPainting.cpp.
#include "ui/VinylDisplay.h"

#include "deck/DeckRender.h"
#include "ui/DeckReadouts.h"

#include <cmath>

namespace brimza
{
namespace
{
constexpr double windowMargin = 0.05;      // seconds a reused window must hold on both sides of the touch
constexpr double windowLeadSeconds = 8.0;  // a new window starts this far before the touch
constexpr double centreDeadZone = 0.12;    // of the platter size: the label centre does not scratch
constexpr double handSmoothingSeconds = 0.006;
constexpr double minEventSeconds = 0.004;

bool inside (float x, float y, float left, float top, float right, float bottom)
{
    return x >= left && x < right && y >= top && y < bottom;
}
} // namespace

VinylDisplay::VinylDisplay (StandaloneDeck& d) : deck (d)
{
    startTimer (33);
}

VinylDisplay::~VinylDisplay() { stopTimer(); }

VinylDisplay::Geometry VinylDisplay::geometry() const
{
    Geometry g {};
    g.W = (float) std::max (getWidth() - 6, 0);
    g.H = (float) std::max (getHeight() - 6, 0);
    g.Q = std::min (g.W - 70.0f, g.H - 14.0f);
    g.px = g.W / 2.0f - 20.0f - g.Q / 2.0f;
    g.py = g.H / 2.0f + 3.0f - g.Q / 2.0f;
    g.cx = g.px + g.Q / 2.0f;
    g.cy = g.py + g.Q / 2.0f;
    g.fx = g.W - 15.0f;
    g.FL = std::max (g.H - 105.0f, 24.0f);
    g.by2 = g.FL + 74.0f;
    g.bw = juce::jlimit (44.0f, 64.0f, 0.24f * g.W);
    g.bh = juce::jlimit (22.0f, 30.0f, 0.105f * g.H);
    return g;
}

juce::Rectangle<float> VinylDisplay::getRecordBounds() const
{
    const auto g = geometry();
    return { g.px, g.py, g.Q, g.Q };
}

double VinylDisplay::displayedPosition() const
{
    return deck.scratching.load() ? deck.scratchTime.load() : deck.song.transport.getCurrentPosition();
}

//==============================================================================
void VinylDisplay::updatePitchFromMouse (const juce::MouseEvent& e)
{
    const auto g = geometry();
    const float travel = juce::jlimit (0.0f, 1.0f, (e.position.y - faderTop) / g.FL);
    deck.pitchPercent.store (maxPitchPercent - 2.0f * maxPitchPercent * travel);
    repaint();
}

void VinylDisplay::mouseDown (const juce::MouseEvent& e)
{
    const auto g = geometry();
    const float x = e.position.x, y = e.position.y;

    if (inside (x, y, 12.0f, g.H - 4.0f - g.bh, 12.0f + g.bw, g.H - 4.0f))
    {
        if (onStartStop)
            onStartStop();
        else
            deck.togglePlay();
        repaint();
        return;
    }

    if (inside (x, y, g.fx - 29.0f, g.by2, g.fx - 8.0f, g.by2 + 12.0f))
    {
        deck.pitchPercent.store (0.0f);
        pitchLocked = false;
        repaint();
        return;
    }

    if (inside (x, y, g.fx - 6.0f, g.by2, g.fx + 19.0f, g.by2 + 12.0f))
    {
        pitchLocked = ! pitchLocked;
        repaint();
        return;
    }

    // The fader cap reaches 4 px above and below its centre.
    if (inside (x, y, g.fx - 6.0f, faderTop - 4.0f, g.fx + 13.0f, faderTop + g.FL + 4.0f))
    {
        draggingPitch = true;
        updatePitchFromMouse (e);
        return;
    }

    const auto touch = juce::Rectangle<float> (g.px - 10.0f, g.py - 10.0f, std::max (g.Q + 20.0f, 0.0f), std::max (g.Q + 20.0f, 0.0f));
    if (songLoaded (deck) && touch.contains (x, y))
        startScratch (e);
}

void VinylDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggingPitch)
        updatePitchFromMouse (e);
    else if (scratching && songLoaded (deck))
        dragScratch (e);
}

void VinylDisplay::mouseUp (const juce::MouseEvent&)
{
    draggingPitch = false;
    if (scratching)
        releaseScratch();
}

//==============================================================================
bool VinylDisplay::loadScratchWindow (const juce::File& songFile, double& t)
{
    const size_t b = (size_t) (1 - juce::jlimit (0, 1, deck.scratchIndex.load()));

    std::unique_ptr<juce::AudioFormatReader> reader (deck.formatManager.createReaderFor (songFile));
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->lengthInSamples < 2)
        return false;

    // The audio thread only reads the active window; this one is free.
    auto& window = deck.scratchBuffers[b];
    const double rate = reader->sampleRate;
    const double tc = juce::jlimit (0.0, (double) reader->lengthInSamples / rate, t);
    const double start = std::max (tc - windowLeadSeconds, 0.0);
    const auto firstFrame = (juce::int64) std::llround (start * rate);
    const int n = (int) juce::jlimit ((juce::int64) 2, (juce::int64) StandaloneDeck::scratchWindowSamples,
                                      reader->lengthInSamples - firstFrame);

    if (window.getNumChannels() != 2 || window.getNumSamples() < n)
        window.setSize (2, std::max (n, window.getNumSamples()), false, true, true);
    if (! window.hasBeenCleared())
        window.clear();

    if (! reader->read (&window, 0, n, firstFrame, true, true))
        return false;

    deck.scratchStart[b] = start;
    deck.scratchRate[b] = rate;
    deck.scratchLength[b] = n;
    deck.scratchIndex.store ((int) b, std::memory_order_release);
    t = tc;
    return true;
}

bool VinylDisplay::startScratch (const juce::MouseEvent& e)
{
    double t = displayedPosition();

    const juce::File songFile (deck.song.path.load());
    if (deck.song.path.isEmpty() || ! songFile.existsAsFile())
        return false;

    t = juce::jlimit (0.0, std::max (songLengthSeconds (deck), 0.0), t);
    deck.declickLeft.store (0);

    const size_t a = (size_t) juce::jlimit (0, 1, deck.scratchIndex.load());
    const int frames = deck.scratchLength[a];
    const double windowStart = deck.scratchStart[a];
    const double windowEnd = windowStart + frames / std::max (deck.scratchRate[a], 1.0);
    const bool reuse = frames >= 2 && windowStart + windowMargin <= t && t <= windowEnd - windowMargin;

    if (! reuse && ! loadScratchWindow (songFile, t))
        return false;

    deck.scratchTarget.store (t);
    deck.scratchTime.store (t);
    deck.scratchVelocity.store (0.0);
    deck.scratchSerial.fetch_add (1, std::memory_order_release);
    deck.scratching.store (true);
    deck.activityLevel.store (1.0f);

    scratching = true;
    lastAngle = std::atan2 ((double) e.position.y - geometry().cy, (double) e.position.x - geometry().cx);
    scratchSeconds = deck.getPosition();
    lastEventMs = e.eventTime.toMilliseconds();
    scratchRate = 0.0f;
    return true;
}

void VinylDisplay::dragScratch (const juce::MouseEvent& e)
{
    const auto g = geometry();
    const double dx = (double) e.position.x - g.cx, dy = (double) e.position.y - g.cy;
    const double angle = std::atan2 (dy, dx);
    double delta = angle - lastAngle;
    if (delta > juce::MathConstants<double>::pi)
        delta -= juce::MathConstants<double>::twoPi;
    else if (delta < -juce::MathConstants<double>::pi)
        delta += juce::MathConstants<double>::twoPi;
    if (std::hypot (dx, dy) < centreDeadZone * g.Q)
        delta = 0.0;
    lastAngle = angle;

    const auto now = e.eventTime.toMilliseconds();
    const double dt = std::max ((double) (now - lastEventMs) / 1000.0, minEventSeconds);
    lastEventMs = now;

    const double ds = delta / juce::MathConstants<double>::twoPi * secondsPerTurn;
    const double targetRate = ds / dt;
    scratchRate += (float) ((targetRate - scratchRate) * (1.0 - std::exp (-dt / handSmoothingSeconds)));
    scratchSeconds = juce::jlimit (0.0, std::max (songLengthSeconds (deck), 0.0), scratchSeconds + ds);

    if (deck.scratching.load())
    {
        const size_t a = (size_t) juce::jlimit (0, 1, deck.scratchIndex.load());
        const double windowStart = deck.scratchStart[a];
        const double windowEnd = windowStart + deck.scratchLength[a] / std::max (deck.scratchRate[a], 1.0);
        const double rate = juce::jlimit (-maxScratchRate, maxScratchRate, (double) scratchRate);

        deck.scratchTarget.store (juce::jlimit (windowStart, std::max (windowStart, windowEnd), scratchSeconds));
        deck.scratchVelocity.store (rate);
        deck.scratchSerial.fetch_add (1, std::memory_order_release);
        deck.activityLevel.store ((float) juce::jlimit (0.15, 1.0, std::abs (rate) * 0.3));
    }

    platterAngle += (float) delta;
}

void VinylDisplay::releaseScratch()
{
    scratching = false;

    // Everything the song needs to take over (where to resume, the
    // crossfade) is in place before the audio thread leaves the scratch, so
    // its first song block already starts at the right place.
    if (deck.scratching.load())
    {
        deck.pendingSeek.store (deck.scratchTime.load());
        deck.scratchVelocity.store (0.0);
        deck.activityLevel.store (0.0f);
        const int n = scratchDeclickLength (deck.preparedRate);
        deck.declickLength = n;
        deck.declickLeft.store (n);
        deck.scratching.store (false);
    }

    scratchRate = 0.0f;
}

//==============================================================================
void VinylDisplay::timerCallback()
{
    const bool playing = songAudiblyPlaying (deck);

    if (playing || scratching)
    {
        const float level = juce::jlimit (0.0f, 1.0f, deck.activityLevel.load());
        glow += (level - glow) * (level > glow ? 0.18f : 0.07f);
        armPhase += scratching ? 0.22f : 0.42f;

        if (scratching)
        {
            // The platter coasts after the hand.
            scratchRate *= 0.86f;
            platterAngle += 0.85f * scratchRate;
        }
        else
        {
            platterAngle += 0.035f;
        }
    }
    else
    {
        scratchRate = 0.0f;
    }

    // A turntable at rest costs no painting.
    const juce::ImagePixelData* artwork = nullptr;
    {
        const juce::ScopedLock sl (deck.lock);
        artwork = deck.artwork.getPixelData();
    }
    const Shown now { platterAngle, armPhase, glow, displayedPosition(), songLengthSeconds (deck), deck.pitchPercent.load(),
                      playing, pitchLocked, songLoaded (deck), artwork };
    if (now == shown)
        return;
    shown = now;
    repaint();
}
} // namespace brimza
