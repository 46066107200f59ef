// The waveform view's drawing: the song or live face with its grid, body,
// energy columns, loop, cue markers and playhead, and the tag trim face.
#include "ui/ActivityDisplay.h"

#include "ui/DeckReadouts.h"
#include "ui/WavePalettes.h"

#include <cmath>
#include <functional>

namespace brimza
{
namespace
{
constexpr int lastOverviewIndex = StandaloneDeck::overviewSize - 1;

juce::Font bold (float height) { return juce::Font (height, juce::Font::bold); }

float overviewAt (const StandaloneDeck::Overview& overview, double fraction)
{
    return overview[(size_t) juce::jlimit (0, lastOverviewIndex, (int) std::lround (fraction * lastOverviewIndex))];
}

juce::Colour mapChannels (juce::Colour c, const std::function<float (float)>& f)
{
    const auto apply = [&f] (juce::uint8 v) { return (juce::uint8) f ((float) v); };
    return juce::Colour (apply (c.getRed()), apply (c.getGreen()), apply (c.getBlue()), c.getAlpha());
}

void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    g.fillPath (p);
}

// Peak of the live recorder's first channel around fraction t of its history.
float livePeak (const PerformanceRecorder& recorder, int valid, int capacity, int writeIndex, double t)
{
    const int stride = std::max (valid / 900, 1);
    const int centre = (int) std::lround (juce::jlimit (0.0, 1.0, t) * (valid - 1)) - stride;
    const float* samples = recorder.buffer.getReadPointer (0);
    float peak = 0.0f;
    for (int n = 0; n < 32; ++n)
    {
        const int i = juce::jlimit (0, valid - 1, centre + (2 * stride * n) / 31);
        const auto ring = (((juce::int64) capacity + writeIndex - valid + i) % capacity + capacity) % capacity;
        peak = std::max (peak, std::abs (samples[ring]));
    }
    return peak;
}
} // namespace

std::vector<float> ActivityDisplay::waveformValues() const
{
    const int N = pointCount();
    std::vector<float> v ((size_t) N, 0.0f);
    const auto tAt = [N] (int j) { return (double) j / (double) (N - 1); };

    if (showsSong())
    {
        // One copy per paint, so the lock is held only for the copy.
        auto copy = std::make_unique<StandaloneDeck::Overview>();
        {
            const juce::ScopedLock sl (deck.lock);
            *copy = deck.songOverview;
        }

        const auto view = songView();
        for (int j = 0; j < N; ++j)
        {
            const double f = view.length > 0.0 ? (view.start + view.span * tAt (j)) / view.length : tAt (j);
            v[(size_t) j] = overviewAt (*copy, f);
        }
        return v;
    }

    const auto& recorder = engine.recorder;
    const int valid = recorder.recordedSamples.load();
    const int capacity = recorder.getLength();
    if (valid <= 0 || capacity <= 0 || recorder.buffer.getNumChannels() < 1 || recorder.buffer.getNumSamples() < capacity)
        return v;

    const int writeIndex = recorder.writePosition.load();
    for (int j = 0; j < N; ++j)
        v[(size_t) j] = livePeak (recorder, std::min (valid, capacity), capacity, writeIndex, tAt (j));
    return v;
}

juce::Font ActivityDisplay::headerFont() { return bold (11.0f); }

// The header's texts keep clear of its buttons: the title ends before the
// palette button, the clock between the palette button and the zoom buttons.
juce::Rectangle<float> ActivityDisplay::headerTitleArea() const
{
    const auto a = area();
    return { 10.0f, 0.0f, std::max (0.0f, std::min (a.W, (float) paletteButton.getX() - 14.0f)), a.hh };
}

juce::Rectangle<float> ActivityDisplay::clockArea() const
{
    const auto a = area();
    const float left = (float) paletteButton.getRight() + 4.0f;
    return { left, 0.0f, std::max (0.0f, (float) zoomOutButton.getX() - 4.0f - left), a.hh };
}

void ActivityDisplay::paint (juce::Graphics& g)
{
    if (trimDrop >= 0)
        paintTrim (g);
    else
        paintSongOrLive (g);
}

void ActivityDisplay::paintSongOrLive (juce::Graphics& g)
{
    const auto& palette = wavePaletteAt (state.wavePaletteIndex.load());
    const auto a = area();
    const float height = (float) getHeight();
    const bool song = showsSong();
    const auto view = songView();

    // Background and frame.
    juce::ColourGradient background (juce::Colour (0xff263240), 0.0f, 0.0f, juce::Colour (0xff080c12), 0.0f, height, false);
    background.addColour (0.2, juce::Colour (0xff101822));
    g.setGradientFill (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    g.setColour (juce::Colour (0x6121a9ff));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 10.0f, 1.0f);

    // Header.
    g.setFont (headerFont());
    g.setColour (juce::Colour (0xff8291a7));
    g.drawText (headerTitle, headerTitleArea(), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (engine.recording.load() ? 0xffff4d67 : 0xff38e8a0));
    g.drawText (clockText(), clockArea(), juce::Justification::centredRight, true);

    // A repaint of the header alone (the clock ticking) skips the waveform.
    if (! g.clipRegionIntersects (juce::Rectangle<float> (0.0f, a.y0, (float) getWidth(), a.A).getSmallestIntegerContainer()))
        return;

    // Fixed grid.
    g.setColour (juce::Colour (0xb8253649));
    for (int k = 0; k <= 8; ++k)
        g.fillRect ((float) juce::roundToInt (10.0f + a.W * (float) k / 8.0f), a.y0, 1.0f, a.A);
    g.fillRect (10.0f, (float) juce::roundToInt (a.M), a.W, 1.0f);

    const auto v = waveformValues();
    const int N = (int) v.size();
    const auto xAt = [&a, N] (int j) { return 10.0f + a.W * (float) j / (float) (N - 1); };
    const auto xOfTime = [&a, &view] (double t) { return 10.0f + a.W * (float) ((t - view.start) / view.span); };

    // Beat grid under the waveform, once the song's analysis has found it.
    if (song && view.span > 0.0 && deck.isSongAnalysed())
    {
        const double beat = 60.0 / std::max (deck.song.bpm.load(), 1.0);
        const double offset = deck.song.beatOffset.load();
        const double B = deck.getQuantizeBeats();
        int sub = (B > 0.0 && B < 1.0) ? juce::jlimit (1, 8, (int) std::lround (1.0 / B)) : 1;
        if ((double) a.W * beat / sub / view.span < 5.0)
            sub = 1;

        const double d = beat / sub;
        const auto first = (juce::int64) std::floor ((view.start - offset) / d);
        const auto last = (juce::int64) std::ceil ((view.end - offset) / d);
        g.setFont (bold (7.5f));
        for (auto k = first; k <= last; ++k)
        {
            const double t = offset + (double) k * d;
            if (t < view.start - 0.02 * d || t > view.end + 0.02 * d)
                continue;
            const auto b = (juce::int64) std::floor ((double) k / sub);
            const bool beatLine = ((k % sub) + sub) % sub == 0;
            const bool barLine = beatLine && ((b % 4) + 4) % 4 == 0;
            const float x = xOfTime (t);

            g.setColour (juce::Colour (barLine ? 0xc763c3ff : beatLine ? 0x754c739b : 0x3d35516d));
            g.fillRect (x, a.y0, 1.0f, a.A);
            if (barLine)
            {
                if (b >= 0)
                    g.fillRect (x - 0.7f, a.y0, 1.4f, a.A);
                g.drawText (juce::String (b / 4 + 1), juce::Rectangle<float> (x + 2.0f, a.y0 + 1.0f, 24.0f, 10.0f),
                            juce::Justification::centredLeft, false);
            }
        }
    }

    // Body. Its outline needs no more than two corners per pixel: the points
    // are taken in runs of that size, each run at its loudest, so no peak is
    // lost; the path is filled twice and stroked twice every frame, and its
    // length is what those cost.
    const int run = std::max (1, (int) ((float) N / std::max (2.0f * a.W, 1.0f)));
    std::vector<std::pair<float, float>> outlinePoints; // x, level
    outlinePoints.reserve ((size_t) (N / run + 2));
    for (int j = 0; j < N; j += run)
    {
        const int last = std::min (j + run, N) - 1;
        float level = 0.0f;
        for (int i = j; i <= last; ++i)
            level = std::max (level, v[(size_t) i]);
        outlinePoints.emplace_back ((xAt (j) + xAt (last)) / 2.0f, level);
    }
    juce::Path body;
    body.startNewSubPath (10.0f, a.M);
    for (const auto& [x, level] : outlinePoints)
        body.lineTo (x, a.M - level * a.A * 0.47f);
    for (auto it = outlinePoints.rbegin(); it != outlinePoints.rend(); ++it)
        body.lineTo (it->first, a.M + it->second * a.A * 0.47f);
    body.closeSubPath();

    const juce::Colour low (palette.low), bodyTop (palette.body), high (palette.high), outline (palette.outline);
    g.setGradientFill (juce::ColourGradient (mapChannels (bodyTop, [] (float c) { return 255.0f - 0.8f * (255.0f - c); }), 10.0f, a.y0,
                                             mapChannels (low, [] (float c) { return c * 0.7575758f; }), 10.0f, a.y0 + a.A, false));
    g.fillPath (body);

    // Energy columns: brighter where the level changes fast.
    for (int j = 0; j < N; ++j)
    {
        const float h = v[(size_t) j] * a.A * 0.455f;
        if (h == 0.0f)
            continue;
        const float e = juce::jlimit (0.0f, 1.0f, std::abs (v[(size_t) std::min (j + 3, N - 1)] - v[(size_t) std::max (j - 3, 0)]) * 4.5f);
        g.setColour (low.interpolatedWith (high, e).withAlpha ((juce::uint8) 0xb8));
        g.fillRect ((float) juce::roundToInt (xAt (j)), a.M - h, 1.0f, 2.0f * h);
    }

    g.setColour (juce::Colour (0x1fffffff));
    g.strokePath (body, juce::PathStrokeType (2.4f));
    g.setColour (outline);
    g.strokePath (body, juce::PathStrokeType (0.9f));

    const double fraction = song && view.span > 0.0 ? (view.playhead - view.start) / view.span : (double) engine.playheadFraction.load();
    const float xp = 10.0f + a.W * (float) juce::jlimit (0.0, 1.0, fraction);

    if (song && view.length > 0.0)
    {
        // The part already played.
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (juce::Rectangle<float> (10.0f, a.y0, std::max (xp - 10.0f, 0.0f), a.A).getSmallestIntegerContainer());
            g.setColour (juce::Colour (0x429df6ff));
            g.fillPath (body);
        }

        // The auto-loop.
        const double loopStart = engine.loopStartSeconds.load(), loopEnd = engine.loopEndSeconds.load();
        if (engine.autoLoopActive.load() && loopStart >= 0.0 && loopStart < loopEnd && view.span > 0.0)
        {
            const float xs = xOfTime (loopStart), xe = xOfTime (loopEnd);
            const float from = std::max (xs, 10.0f), to = std::min (xe, 10.0f + a.W);
            g.setColour (juce::Colour (0x2935f2a1));
            if (to > from)
                g.fillRect (from, a.y0, to - from, a.A);
            g.setColour (juce::Colour (0xff35f2a1));
            for (const float edge : { xs, xe })
                if (edge >= 10.0f && edge <= 10.0f + a.W)
                    g.fillRect (edge - 1.5f, a.y0, 3.0f, a.A);
            g.setFont (bold (8.5f));
            g.drawText ("LOOP IN", juce::Rectangle<float> (xs + 3.0f, a.y0 + 2.0f, 48.0f, 12.0f), juce::Justification::centredLeft, false);
            g.drawText ("LOOP OUT", juce::Rectangle<float> (xe - 55.0f, a.y0 + 2.0f, 52.0f, 12.0f), juce::Justification::centredRight, false);
        }

        // Cue markers.
        g.setFont (bold (9.0f));
        for (int i = 0; i < PerformanceState::numCues && view.span > 0.0; ++i)
        {
            const double t = state.cues[(size_t) i].load();
            if (t < 0.0 || t < view.start || t > view.end)
                continue;
            const float x = 10.0f + a.W * (float) juce::jlimit (0.0, 1.0, (t - view.start) / view.span);
            const juce::Colour colour (cueColours[(size_t) i]);
            const bool selected = i == selectedCue;
            const float band = selected ? 10.0f : 6.0f;
            g.setColour (colour.withAlpha ((juce::uint8) (selected ? 0x7a : 0x47)));
            g.fillRect (x - band / 2.0f, a.y0, band, a.A);
            g.setColour (colour);
            g.fillRect (x - 1.0f, a.y0, 2.0f, a.A);
            fillTriangle (g, { x, a.y0 }, { x + 17.0f, a.y0 }, { x, a.y0 + 17.0f });
            g.setColour (juce::Colours::black);
            // Numbered as the cue pads name it ("CUE POINT i").
            g.drawText (juce::String (i), juce::Rectangle<float> (x + 2.0f, a.y0, 12.0f, 12.0f), juce::Justification::centred, false);
        }
    }

    // Playhead.
    g.setColour (juce::Colour (0x38dff8ff));
    g.fillRect (xp - 4.0f, a.y0, 8.0f, a.A);
    g.setColour (juce::Colours::white);
    g.fillRect (xp - 1.0f, a.y0, 2.0f, a.A);
    fillTriangle (g, { xp - 7.0f, a.y0 + a.A - 8.0f }, { xp + 7.0f, a.y0 + a.A - 8.0f }, { xp, a.y0 + a.A });
}

void ActivityDisplay::paintTrim (juce::Graphics& g)
{
    const auto a = area();
    const int d = trimDrop;
    const float width = (float) getWidth(), height = (float) getHeight();

    g.setColour (juce::Colour (0xff070b0f));
    g.fillRoundedRectangle (2.0f, 2.0f, width - 4.0f, height - 4.0f, 6.0f);
    g.setColour (juce::Colour (0xff2b4658));
    g.drawRoundedRectangle (2.0f, 2.0f, width - 4.0f, height - 4.0f, 6.0f, 1.5f);

    g.setFont (bold (11.0f));
    g.setColour (juce::Colour (0xff80eaff));
    const juce::String bullet (juce::CharPointer_UTF8 ("  \xe2\x80\xa2  "));
    g.drawText ("DROP " + juce::String (d + 1) + " TRIM" + bullet + "DRAG IN / OUT" + bullet + "MAX 15 SEC",
                juce::Rectangle<float> (10.0f, 4.0f, width < 246.0f ? 10.0f : width - 235.0f, 20.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xeb000000));
    g.fillRoundedRectangle (10.0f, a.y0, a.W, a.A, 4.0f);

    auto overview = std::make_unique<StandaloneDeck::Overview>();
    overview->fill (0.0f);
    if (d >= 0 && d < StandaloneDeck::numTags)
    {
        const juce::ScopedLock sl (deck.lock);
        *overview = deck.tagOverviews[(size_t) d];
    }
    int n = juce::roundToInt (a.W);
    n = n < 3 ? 1 : n - 1;
    for (int i = 0; i <= n; ++i)
    {
        const float value = overviewAt (*overview, (double) i / n);
        const float h = a.A * value * 0.46f;
        g.setColour (juce::Colour (0xff38d8ff).interpolatedWith (juce::Colour (0xff7cff8d), value).withAlpha ((juce::uint8) 0xe0));
        g.fillRect ((float) juce::roundToInt (10.0f + a.W * (float) i / (float) n), a.M - h, 1.0f, 2.0f * h);
    }

    const double T = std::max (dropLength (d), 0.01);
    const float gx = 10.0f + a.W * (float) (trimIn / T), ox = 10.0f + a.W * (float) (trimOut / T);

    g.setColour (juce::Colour (0xb2000000));
    g.fillRect (10.0f, a.y0, std::max (gx - 10.0f, 0.0f), a.A);
    g.fillRect (ox, a.y0, std::max (10.0f + a.W - ox, 0.0f), a.A);
    g.setColour (juce::Colour (0x215cff98));
    g.fillRect (gx, a.y0, std::max (ox - gx, 0.0f), a.A);

    g.setFont (bold (9.0f));
    for (const auto& [x, label] : { std::pair<float, const char*> { gx, "IN" }, { ox, "OUT" } })
    {
        g.setColour (juce::Colour (0xff67ff9e));
        g.fillRect (x - 2.0f, a.y0, 4.0f, a.A);
        fillTriangle (g, { x - 7.0f, a.y0 }, { x + 7.0f, a.y0 }, { x, a.y0 + 10.0f });
        g.drawText (label, juce::Rectangle<float> (x - 20.0f, a.y0 + a.A - 15.0f, 40.0f, 13.0f), juce::Justification::centred, false);
    }

    g.setFont (bold (11.0f));
    g.setColour (juce::Colours::white);
    const juce::String dash (juce::CharPointer_UTF8 (" s   \xe2\x80\x94   "));
    g.drawText (juce::String (trimIn, 2) + dash + juce::String (trimOut, 2) + " s   (" + juce::String (trimOut - trimIn, 2) + " s)",
                juce::Rectangle<float> (18.0f, a.y0 + 4.0f, std::max (a.W - 16.0f, 0.0f), std::max (a.A - 8.0f, 0.0f)),
                juce::Justification::centredTop, true);
}
} // namespace brimza
