#include "ui/VinylDisplay.h"

#include "support/ComponentTesting.h"
#include "support/DeckFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include "platform/SongFormats.h"

namespace brimza::test
{
namespace
{
constexpr double fileRate = 48000.0; // differs from the device's 44.1 kHz
constexpr double songSeconds = 30.0;
constexpr double halfPi = juce::MathConstants<double>::halfPi;

juce::File songFile (const juce::String& name, int channels = 2)
{
    DrumPattern pattern;
    pattern.seconds = songSeconds;
    pattern.sampleRate = fileRate;
    pattern.channels = channels;
    return writeDrumFile (name, pattern);
}

// A 400 x 300 turntable on a prepared deck. Its platter: Q 280 at (37, 10),
// centre (177, 150); pitch fader at x 379 over y 69..258; RESET and LOCK at
// y 263; start/stop button (12, 260, 64, 30).
struct Turntable : DeckFixture
{
    Turntable() { view.setBounds (0, 0, 400, 300); }

    void load (const juce::File& file) { ASSERT_TRUE (deck.loadSong (file)); }

    juce::Point<float> onPlatter (double angle, double radius = 100.0) const
    {
        return { (float) (177.0 + radius * std::cos (angle)), (float) (150.0 + radius * std::sin (angle)) };
    }

    juce::MouseEvent at (juce::Point<float> p, juce::int64 ms = 0)
    {
        return mouseAt (view, p, {}, juce::Time (start + ms));
    }

    void press (juce::Point<float> p, juce::int64 ms = 0) { view.mouseDown (at (p, ms)); }
    void drag (juce::Point<float> p, juce::int64 ms) { view.mouseDrag (at (p, ms)); }
    void release() { view.mouseUp (at ({ 0.0f, 0.0f }, 0)); }

    VinylDisplay view { deck };
    const juce::int64 start = 1'000'000;
};
} // namespace

TEST (VinylDisplay, GeometryFollowsTheSize)
{
    Turntable t;
    const auto g = t.view.geometry();
    EXPECT_FLOAT_EQ (g.Q, 280.0f);
    EXPECT_EQ (t.view.getRecordBounds(), juce::Rectangle<float> (37.0f, 10.0f, 280.0f, 280.0f));
    EXPECT_FLOAT_EQ (g.fx, 379.0f);
    EXPECT_FLOAT_EQ (g.FL, 189.0f);
    EXPECT_FLOAT_EQ (g.by2, 263.0f);
    EXPECT_FLOAT_EQ (g.bw, 64.0f);
    EXPECT_FLOAT_EQ (g.bh, 30.0f);

    // Unclamped for a view too small to hold a record.
    t.view.setBounds (0, 0, 50, 40);
    EXPECT_LT (t.view.getRecordBounds().getWidth(), 0.0f);
    EXPECT_TRUE (render (t.view).isValid());
}

TEST (VinylDisplay, StartStopCallsTheHookOrTogglesTheDeck)
{
    Turntable t;
    t.load (songFile ("startstop"));
    TransportPump pump (t.deck);

    int calls = 0;
    t.view.onStartStop = [&] { ++calls; };
    t.press ({ 40.0f, 275.0f });
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (t.deck.song.transport.isPlaying());

    t.view.onStartStop = nullptr;
    t.press ({ 40.0f, 275.0f });
    EXPECT_TRUE (t.deck.song.transport.isPlaying());
    t.press ({ 40.0f, 275.0f });
    EXPECT_FALSE (t.deck.song.transport.isPlaying());
}

TEST (VinylDisplay, PitchFaderResetAndLock)
{
    Turntable t;
    struct Case
    {
        float pressY, dragY;
        float expected;
    };
    // +16 % at the top of the travel (y 69), -16 % at the bottom (y 258).
    const Case cases[] { { 69.0f, 69.0f, 16.0f }, { 258.0f, 258.0f, -16.0f }, { 163.5f, 163.5f, 0.0f },
                         { 100.0f, -40.0f, 16.0f }, { 200.0f, 900.0f, -16.0f }, { 120.0f, 116.25f, 8.0f } };
    for (const auto& c : cases)
    {
        t.press ({ 380.0f, c.pressY });
        t.drag ({ 382.0f, c.dragY }, 10);
        t.release();
        EXPECT_NEAR (t.deck.pitchPercent.load(), c.expected, 1e-4f) << c.pressY << " -> " << c.dragY;
    }

    // The cap is drawn where the pitch is: at the top of the travel now.
    t.deck.pitchPercent.store (16.0f);
    EXPECT_GT (pixel (render (t.view), 382.0f, 69.0f).getBrightness(), 0.4f);
    t.deck.pitchPercent.store (0.0f);
    EXPECT_LT (pixel (render (t.view), 382.0f, 69.0f).getBrightness(), 0.2f);

    t.deck.pitchPercent.store (5.0f);
    t.press ({ 385.0f, 268.0f }); // LOCK
    EXPECT_TRUE (t.view.pitchLocked);
    EXPECT_FLOAT_EQ (t.deck.pitchPercent.load(), 5.0f) << "LOCK only changes its own look";
    t.press ({ 360.0f, 268.0f }); // RESET
    EXPECT_FLOAT_EQ (t.deck.pitchPercent.load(), 0.0f);
    EXPECT_FALSE (t.view.pitchLocked);
}

TEST (VinylDisplay, TouchingTheRecordWithoutAPlayableSongDoesNothing)
{
    Turntable t;
    t.press (t.onPlatter (0.0));
    EXPECT_FALSE (t.view.scratching);
    EXPECT_FALSE (t.deck.scratching.load());

    const auto file = songFile ("gone");
    t.load (file);
    ASSERT_TRUE (file.deleteFile());
    t.deck.declickLeft.store (77);
    t.press (t.onPlatter (0.0));
    EXPECT_FALSE (t.view.scratching);
    EXPECT_FALSE (t.deck.scratching.load());
    EXPECT_EQ (t.deck.scratchLength[1], 0);
    EXPECT_EQ (t.deck.declickLeft.load(), 77);
}

TEST (VinylDisplay, PressDecodesAWindowAroundThePlayheadIntoTheOtherBuffer)
{
    struct Case
    {
        const char* what;
        int channels;
        double position;
        double expectedStart;
        int expectedFrames;
    };
    const Case cases[] {
        { "at the start", 2, 0.0, 0.0, StandaloneDeck::scratchWindowSamples },
        { "mid-song", 2, 12.0, 4.0, StandaloneDeck::scratchWindowSamples },
        { "near the end: only the frames left", 2, 28.0, 20.0, (int) (10.0 * fileRate) },
        { "mono song", 1, 3.0, 0.0, StandaloneDeck::scratchWindowSamples },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Turntable t;
        const auto file = songFile (juce::String ("window") + juce::String (c.channels), c.channels);
        t.load (file);
        t.deck.song.transport.setPosition (c.position);
        t.deck.declickLeft.store (99);
        const int serial = t.deck.scratchSerial.load();

        t.press (t.onPlatter (0.0));

        ASSERT_TRUE (t.view.scratching);
        EXPECT_EQ (t.deck.scratchIndex.load(), 1);
        EXPECT_NEAR (t.deck.scratchStart[1], c.expectedStart, 1e-3);
        EXPECT_DOUBLE_EQ (t.deck.scratchRate[1], fileRate);
        EXPECT_NEAR (t.deck.scratchLength[1], c.expectedFrames, 2);
        EXPECT_TRUE (t.deck.scratching.load());
        EXPECT_NEAR (t.deck.scratchTarget.load(), c.position, 1e-3);
        EXPECT_NEAR (t.deck.scratchTime.load(), c.position, 1e-3);
        EXPECT_DOUBLE_EQ (t.deck.scratchVelocity.load(), 0.0);
        EXPECT_EQ (t.deck.scratchSerial.load(), serial + 1);
        EXPECT_FLOAT_EQ (t.deck.activityLevel.load(), 1.0f);
        EXPECT_EQ (t.deck.declickLeft.load(), 0);
        EXPECT_NEAR (t.view.scratchSeconds, c.position, 1e-3);

        // The window holds the file's own samples from its start, in both
        // channels (a mono file twice).
        juce::AudioFormatManager formats;
        brimza::songformats::registerSongFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        const int frames = t.deck.scratchLength[1];
        juce::AudioBuffer<float> expected (2, frames);
        reader->read (&expected, 0, frames, (juce::int64) std::llround (t.deck.scratchStart[1] * fileRate), true, true);
        const auto& window = t.deck.scratchBuffers[1];
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; i += 997)
                ASSERT_EQ (window.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
    }
}

TEST (VinylDisplay, PressesInsideTheActiveWindowReuseIt)
{
    Turntable t;
    t.load (songFile ("reuse"));

    t.press (t.onPlatter (0.0)); // window 1: 0 .. 16 s
    t.release();
    ASSERT_EQ (t.deck.scratchIndex.load(), 1);
    t.deck.scratchBuffers[1].setSample (0, 5, 0.123f); // a marker that a reload would overwrite

    struct Case
    {
        double position;
        int window;
        double windowStart;
        bool markerKept;
    };
    // A window is reused while the touch lies 0.05 s inside it.
    const Case cases[] {
        { 5.0, 1, 0.0, true },    { 15.9, 1, 0.0, true }, { 15.97, 0, 7.97, true },
        { 20.0, 0, 7.97, true },  { 8.0, 1, 0.0, false }, { 3.0, 1, 0.0, false },
    };
    for (const auto& c : cases)
    {
        t.deck.song.transport.setPosition (c.position);
        t.press (t.onPlatter (0.0));
        EXPECT_EQ (t.deck.scratchIndex.load(), c.window) << c.position;
        EXPECT_NEAR (t.deck.scratchStart[(size_t) c.window], c.windowStart, 1e-3) << c.position;
        EXPECT_NEAR (t.deck.scratchTarget.load(), c.position, 1e-3);
        EXPECT_EQ (t.deck.scratchBuffers[1].getSample (0, 5) == 0.123f, c.markerKept) << c.position;
        t.release();
    }
}

TEST (VinylDisplay, DragsMoveTheTargetAtTheHandsSpeed)
{
    struct Step
    {
        double angle, radius;
        juce::int64 ms;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps; // after a press at angle 0, radius 100, time 0
        double target, velocity, seconds, platterAngle;
        float level;
    };
    const double slowTurn = 0.01;
    const double slowSeconds = slowTurn / juce::MathConstants<double>::twoPi * 1.8;
    const Case cases[] {
        { "fast quarter turn: clamped to 8", { { halfPi, 100, 50 } }, 0.45, 8.0, 0.45, halfPi, 1.0f },
        { "backwards past the start", { { -halfPi, 100, 50 } }, 0.0, -8.0, 0.0, -halfPi, 1.0f },
        { "slow: level floor 0.15", { { slowTurn, 100, 1000 } }, slowSeconds, slowSeconds, slowSeconds, slowTurn, 0.15f },
        { "near the label centre: no movement", { { halfPi, 20, 50 } }, 0.0, 0.0, 0.0, 0.0, 0.15f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Turntable t;
        t.load (songFile ("drag"));
        t.press (t.onPlatter (0.0), 0);
        const int serial = t.deck.scratchSerial.load();

        for (const auto& s : c.steps)
            t.drag (t.onPlatter (s.angle, s.radius), s.ms);

        EXPECT_NEAR (t.deck.scratchTarget.load(), c.target, 1e-6);
        EXPECT_NEAR (t.deck.scratchVelocity.load(), c.velocity, 1e-3);
        EXPECT_NEAR (t.view.scratchSeconds, c.seconds, 1e-6);
        EXPECT_NEAR (t.view.platterAngle, c.platterAngle, 1e-5);
        EXPECT_NEAR (t.deck.activityLevel.load(), c.level, 1e-4f);
        EXPECT_EQ (t.deck.scratchSerial.load(), serial + (int) c.steps.size());
        EXPECT_EQ (t.view.lastEventMs, t.start + c.steps.back().ms);
    }
}

TEST (VinylDisplay, TheTargetStaysInsideTheDecodedWindow)
{
    Turntable t;
    t.load (songFile ("farther"));
    t.press (t.onPlatter (0.0), 0); // window 0 .. 16 s

    // Forty quarter turns forward: 18 s of audio.
    for (int i = 1; i <= 40; ++i)
        t.drag (t.onPlatter (halfPi * i), 50 * i);

    EXPECT_NEAR (t.view.scratchSeconds, 18.0, 1e-4);
    EXPECT_NEAR (t.deck.scratchTarget.load(), 16.0, 1e-9);
}

TEST (VinylDisplay, ReleaseHandsBackToTheSongWithACrossfade)
{
    struct Case
    {
        double rate;
        int fade;
    };
    const Case cases[] { { 44100.0, 132 }, { 8000.0, 48 }, { 192000.0, 384 }, { 48000.0, 144 } };
    for (const auto& c : cases)
    {
        Turntable t;
        t.load (songFile ("release"));
        t.deck.preparedRate = c.rate;
        t.press (t.onPlatter (0.0), 0);
        t.drag (t.onPlatter (halfPi), 50);
        t.deck.scratchTime.store (3.25); // where the audio thread got to

        t.release();
        EXPECT_FALSE (t.view.scratching);
        EXPECT_FALSE (t.deck.scratching.load());
        EXPECT_DOUBLE_EQ (t.deck.pendingSeek.load(), 3.25);
        EXPECT_DOUBLE_EQ (t.deck.scratchVelocity.load(), 0.0);
        EXPECT_FLOAT_EQ (t.deck.activityLevel.load(), 0.0f);
        EXPECT_EQ (t.deck.declickLength, c.fade) << c.rate;
        EXPECT_EQ (t.deck.declickLeft.load(), c.fade) << c.rate;
        EXPECT_FLOAT_EQ (t.view.scratchRate, 0.0f);
    }

    // A release with no scratch running leaves the deck alone.
    Turntable t;
    t.release();
    EXPECT_DOUBLE_EQ (t.deck.pendingSeek.load(), -1.0);
    EXPECT_EQ (t.deck.declickLeft.load(), 0);
}

TEST (VinylDisplay, TheAudioBlockPlaysTheScratchAndResumesWhereItEnded)
{
    Turntable t;
    t.load (songFile ("audible"));
    t.deck.inputMode.store (0);
    t.deck.song.transport.setPosition (2.0);

    juce::AudioBuffer<float> buffer (2, DeckFixture::block);
    juce::MidiBuffer midi;
    const auto runBlocks = [&] (int count) {
        float peak = 0.0f;
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();
            t.processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, buffer.getNumSamples()));
        }
        return peak;
    };

    t.press (t.onPlatter (0.0), 0);
    t.drag (t.onPlatter (halfPi), 50); // towards 2.45 s
    const float heard = runBlocks (40);
    EXPECT_GT (heard, 0.01f);
    EXPECT_GT (t.deck.scratchTime.load(), 2.2) << "the scratch moved forward with the hand";

    t.release();
    const double resumeAt = t.deck.pendingSeek.load();
    runBlocks (1);
    EXPECT_DOUBLE_EQ (t.deck.pendingSeek.load(), -1.0);
    EXPECT_NEAR (t.deck.song.transport.getCurrentPosition(), resumeAt, 0.02);
}

TEST (VinylDisplay, AnimationSpinsWhilePlayingAndCoastsAfterTheHand)
{
    Turntable t;
    t.load (songFile ("spin"));

    t.view.timerCallback();
    EXPECT_FLOAT_EQ (t.view.platterAngle, 0.0f) << "idle: the platter rests";

    t.press (t.onPlatter (0.0), 0);
    t.view.scratchRate = 1.0f;
    t.view.timerCallback();
    EXPECT_NEAR (t.view.scratchRate, 0.86f, 1e-6f);
    EXPECT_NEAR (t.view.platterAngle, 0.85f * 0.86f, 1e-6f);
    EXPECT_NEAR (t.view.glow, 0.18f, 1e-6f) << "glow rises toward the scratch level 1";
    EXPECT_NEAR (t.view.armPhase, 0.22f, 1e-6f);
    t.release();

    TransportPump pump (t.deck);
    t.deck.togglePlay();
    t.view.platterAngle = 0.0f;
    t.view.armPhase = 0.0f;
    t.view.timerCallback();
    EXPECT_NEAR (t.view.platterAngle, 0.035f, 1e-6f);
    EXPECT_NEAR (t.view.armPhase, 0.42f, 1e-6f);
    t.deck.togglePlay();

    t.view.scratchRate = 3.0f;
    t.view.timerCallback();
    EXPECT_FLOAT_EQ (t.view.scratchRate, 0.0f);
}

TEST (VinylDisplay, LabelShowsTheCoverArtOrTheBuiltInLogo)
{
    Turntable t;
    auto image = render (t.view);
    // Label circle: diameter 173.6 around (177, 150); the logo fitted in it.
    EXPECT_LE (colourDistance (pixel (image, 177.0f, 81.0f), juce::Colour (0xff07111c)), 10);
    const auto logoFrame = pixel (image, 110.0f, 150.0f);
    EXPECT_GT ((int) logoFrame.getBlue(), (int) logoFrame.getRed() + 80) << "the logo's blue frame";

    juce::Image cover (juce::Image::RGB, 40, 30, true);
    cover.clear (cover.getBounds(), juce::Colour (0xffd02020));
    {
        const juce::ScopedLock sl (t.deck.lock);
        t.deck.artwork = cover;
    }
    image = render (t.view);
    EXPECT_LE (colourDistance (pixel (image, 177.0f, 81.0f), juce::Colour (0xffd02020)), 10);
    EXPECT_LE (colourDistance (pixel (image, 110.0f, 150.0f), juce::Colour (0xffd02020)), 10);
}

TEST (VinylDisplay, TonearmTravelsInwardWithTheSong)
{
    struct Case
    {
        const char* what;
        bool loaded;
        double position;
        juce::Point<float> stylus;
    };
    // Stylus at the centre + 0.43 Q .. 0.22 Q at angle 0.34 .. 0.41; parked
    // beside the record without a song.
    const Case cases[] {
        { "no song: parked", false, 0.0, { 324.0f, 38.0f } },
        { "start of the song", true, 0.0, { 177.0f + 120.4f * std::cos (0.34f), 150.0f + 120.4f * std::sin (0.34f) } },
        { "half way", true, 15.0, { 177.0f + 91.0f * std::cos (0.41f), 150.0f + 91.0f * std::sin (0.41f) } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Turntable t;
        if (c.loaded)
        {
            t.load (songFile ("arm"));
            t.deck.song.transport.setPosition (c.position);
        }
        const auto image = render (t.view);
        EXPECT_LE (colourDistance (pixel (image, c.stylus.x, c.stylus.y + 4.0f), juce::Colour (0xfff05060)), 40);
    }
}
} // namespace brimza::test
