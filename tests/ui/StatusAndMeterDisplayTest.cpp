#include "ui/MeterDisplay.h"
#include "ui/StatusDisplay.h"
#include "ui/WavePalettes.h"

#include "support/ComponentTesting.h"
#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace brimza::test
{
namespace
{
// Whether any pixel in the area is close to the colour.
bool areaContains (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 40)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), colour) <= tolerance)
                return true;
    return false;
}
} // namespace

TEST (StatusDisplay, TitleFollowsTheSceneClampedToTheFourScenes)
{
    EngineFixture f;
    StatusDisplay status (f.state, f.engine);
    const std::pair<int, const char*> cases[] { { 0, "LIVE A" }, { 2, "BUILD" }, { -4, "LIVE A" }, { 9, "DROP" } };
    for (const auto& [scene, name] : cases)
    {
        f.state.sceneIndex.store (scene);
        EXPECT_EQ (status.titleText(), name) << scene;
    }
}

TEST (StatusDisplay, TempoLineShowsBpmAndPadMode)
{
    EngineFixture f;
    StatusDisplay status (f.state, f.engine);
    EXPECT_EQ (status.tempoLine(), "BPM 120.0   MAIN TOGGLE   AUTO FX ONE SHOT");
    status.bpm.store (127.96);
    f.state.holdMode.store (2);
    EXPECT_EQ (status.tempoLine(), "BPM 128.0   MAIN MOMENTARY   AUTO FX ONE SHOT");
}

TEST (StatusDisplay, PadLineShowsLastPadAndMacroPercent)
{
    EngineFixture f;
    StatusDisplay status (f.state, f.engine);
    struct Case
    {
        int lastPad;
        float macro;
        const char* expected;
    };
    const Case cases[] {
        { -1, 0.0f, "LAST PAD --   MACRO 0%" },   { 0, 1.0f, "LAST PAD 01   MACRO 100%" },
        { 15, 0.45f, "LAST PAD 16   MACRO 45%" }, { 8, 0.125f, "LAST PAD 09   MACRO 12.5%" },
    };
    for (const auto& c : cases)
    {
        f.engine.lastPad.store (c.lastPad);
        f.engine.gestureAmount.store (c.macro);
        EXPECT_EQ (status.padLine(), c.expected);
    }
}

TEST (StatusDisplay, RecordIndicatorTurnsRedWhileRecording)
{
    EngineFixture f;
    StatusDisplay status (f.state, f.engine);
    status.setBounds (0, 0, 420, 64);
    const juce::Rectangle<int> indicator (320, 8, 86, 24);
    const juce::Colour red (0xffff3030), green (0xff26e07f);

    auto image = render (status);
    EXPECT_FALSE (areaContains (image, indicator, red));
    EXPECT_TRUE (areaContains (image, indicator, green));

    f.engine.recording.store (true);
    image = render (status);
    EXPECT_TRUE (areaContains (image, indicator, red));

    status.setBounds (0, 0, 0, 0);
    EXPECT_TRUE (render (status).isValid());
}

TEST (MeterDisplay, PeaksMapToDecibelsAndFill)
{
    struct Case
    {
        float peak;
        double dB;
        float fill;
    };
    const Case cases[] {
        { 0.0f, -60.0, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), -60.0, 0.0f },
        { -0.5f, -60.0, 0.0f },
        { 0.0001f, -60.0, 0.0f }, // -80 dB floors at -60
        { 0.5f, -6.0206, 0.89966f },
        { 1.0f, 0.0, 1.0f },
        { 2.0f, 6.0206, 1.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (MeterDisplay::levelDb (c.peak), c.dB, 1e-3) << c.peak;
        EXPECT_NEAR (MeterDisplay::fillFraction (c.peak), c.fill, 1e-4f) << c.peak;
    }
}

TEST (MeterDisplay, BarsFillFromTheBottomInThePaletteColourAndRedNearFullScale)
{
    EngineFixture f;
    MeterDisplay meter (f.state, f.engine);
    // Wide enough to show the whole right bar (x 32..46); track y 8..208.
    meter.setBounds (0, 0, 50, 216);

    const juce::Colour track (0xff222a35), red (0xffff4058);
    const float leftX = MeterDisplay::leftBarX + 7.0f, rightX = MeterDisplay::rightBarX + 7.0f;

    f.state.wavePaletteIndex.store (1);
    f.engine.outputPeak.store (0.5f);      // about -6 dB: 90 % of the track
    f.engine.outputPeakRight.store (0.0f); // silent
    auto image = render (meter);
    const juce::Colour palette (wavePalettes[1].body);
    EXPECT_LE (colourDistance (pixel (image, leftX, 200.0f), palette), 8);
    EXPECT_LE (colourDistance (pixel (image, leftX, 30.0f), palette), 8) << "level top at 8 + 200 * 0.1 = 28";
    EXPECT_LE (colourDistance (pixel (image, leftX, 20.0f), track), 8);
    EXPECT_LE (colourDistance (pixel (image, rightX, 200.0f), track), 8);

    // Only above -1 dB does the bar turn red; the palette index is clamped.
    f.state.wavePaletteIndex.store (42);
    f.engine.outputPeak.store (0.88f);
    f.engine.outputPeakRight.store (1.0f);
    image = render (meter);
    EXPECT_LE (colourDistance (pixel (image, leftX, 200.0f), juce::Colour (wavePalettes[9].body)), 8);
    EXPECT_LE (colourDistance (pixel (image, rightX, 12.0f), red), 8);
    EXPECT_LE (colourDistance (pixel (image, rightX, 200.0f), red), 8);

    // A meter 17 px high still draws.
    meter.setBounds (0, 0, 36, 12);
    EXPECT_TRUE (render (meter).isValid());
}

TEST (MeterDisplay, EngineReportsBothChannelPeaks)
{
    EngineFixture f;
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 100, 0.25f);
    block.setSample (1, 200, -0.5f);
    juce::MidiBuffer midi;
    f.engine.process (block, midi, 120.0);
    EXPECT_GT (f.engine.outputPeak.load(), 0.0f);
    EXPECT_GT (f.engine.outputPeakRight.load(), f.engine.outputPeak.load());
    EXPECT_NEAR (f.engine.outputPeakRight.load() / f.engine.outputPeak.load(), 2.0f, 0.05f);
}
} // namespace brimza::test
