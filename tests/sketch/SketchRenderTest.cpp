#include "support/SketchFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include "platform/SongFormats.h"

using brimza::SketchModeEngine;
using namespace brimza::test;

namespace
{
constexpr float tolerance = 2.0e-6f; // 24-bit quantisation

struct Rendered
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    unsigned int bits = 0;
};

Rendered readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Rendered r;
    EXPECT_NE (reader, nullptr) << file.getFullPathName();
    if (reader == nullptr)
        return r;
    r.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&r.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    r.sampleRate = reader->sampleRate;
    r.bits = reader->bitsPerSample;
    EXPECT_EQ (reader->getFormatName(), "WAV file");
    return r;
}

juce::File renderFile (const juce::String& name)
{
    return testFolder ("sketch-render").getChildFile (name);
}

struct SketchRender : ::testing::Test
{
    SketchModeEngine engine;

    void SetUp() override
    {
        engine.prepare (48000.0, 2);
        engine.bpm = 120.0; // a sixteenth is 6000 samples, a bar 96000
        engine.clipBars[0] = 1;
    }

    void chopHit (int row, int step, int sourcePad, int clip = 0)
    {
        engine.pattern[(size_t) clip][(size_t) row][(size_t) step] = 1;
        engine.sources[(size_t) clip][(size_t) row][(size_t) step] = (juce::uint8) sourcePad;
    }
};
} // namespace

TEST_F (SketchRender, TheFileLastsTheClipsLoopAtTheEnginesRateIn24Bits)
{
    struct
    {
        double rate;
        int channels;
        double bpm;
        int bars;
        int length;
    } cases[] = {
        { 44100.0, 2, 96.0, 2, 220500 }, { 48000.0, 2, 120.0, 2, 192000 }, { 48000.0, 1, 120.0, 1, 96000 },
        { 48000.0, 2, 120.0, 3, 384000 }, { 48000.0, 2, 120.0, 0, 96000 }, { 44100.0, 2, 40.0, 8, 2116800 },
    };
    for (auto c : cases)
    {
        engine.prepare (c.rate, c.channels);
        engine.bpm = c.bpm;
        engine.clipBars[3] = c.bars;
        const auto file = renderFile ("length.wav");
        ASSERT_TRUE (engine.renderClipToFile (3, file, SketchModeEngine::renderMix)) << c.length;
        const auto r = readBack (file);
        EXPECT_EQ (r.audio.getNumSamples(), c.length);
        EXPECT_EQ (r.audio.getNumChannels(), c.channels);
        EXPECT_EQ (r.sampleRate, c.rate);
        EXPECT_EQ (r.bits, 24u);
        EXPECT_EQ (r.audio.getMagnitude (0, r.audio.getNumSamples()), 0.0f); // an empty clip is silence
    }
}

TEST_F (SketchRender, EveryHitStartsAtItsStepAndRingsOutWithoutChokes)
{
    giveDrum (engine, 9, 0.2f, 20000);                                     // last step: cut at the end
    giveDrum (engine, 10, 0.01f, 101, SketchModeEngine::roleClosedHat);    // does not choke the open hat
    giveDrum (engine, 11, 0.02f, 12000, SketchModeEngine::roleOpenHat);
    engine.pads[0].sample = constantSample (engine, 0.05f, 501);
    engine.pads[1].sample = constantSample (engine, 0.15f, 501);
    engine.pads[12].drum = constantSample (engine, 0.04f, 101, 24000.0); // half rate: twice as long
    engine.drumPattern[0][9][15] = 1;
    engine.drumPattern[0][11][7] = 1;
    engine.drumPattern[0][10][8] = 1;
    engine.drumPattern[0][12][2] = 1;
    chopHit (2, 4, 0); // two chop hits on one step both sound
    chopHit (5, 4, 1);

    const auto file = renderFile ("hits.wav");
    ASSERT_TRUE (engine.renderClipToFile (0, file, SketchModeEngine::renderMix));
    const auto r = readBack (file);
    ASSERT_EQ (r.audio.getNumSamples(), 96000);

    struct
    {
        int at;
        float level;
    } expected[] = {
        { 0, 0.0f },         { 11999, 0.0f },     { 12000, 0.04f },    { 12199, 0.04f }, { 12200, 0.0f },
        { 23999, 0.0f },     { 24000, 0.2f },     { 24499, 0.2f },     { 24500, 0.0f },  { 42000, 0.02f },
        { 48000, 0.03f },    { 48099, 0.03f },    { 48100, 0.02f },    { 53998, 0.02f }, { 53999, 0.0f },
        { 89999, 0.0f },     { 90000, 0.2f },     { 95999, 0.2f },
    };
    for (auto e : expected)
    {
        EXPECT_NEAR (r.audio.getSample (0, e.at), e.level, tolerance) << e.at;
        EXPECT_NEAR (r.audio.getSample (1, e.at), e.level, tolerance) << e.at;
    }
}

TEST_F (SketchRender, LaneTargetsKeepOnlyTheirLane)
{
    engine.pads[0].sample = constantSample (engine, 0.1f, 1000);
    giveDrum (engine, 8, 0.3f, 1000);

    struct
    {
        bool drums, chops;
        SketchModeEngine::RenderTarget target;
        float at0, at6000;
    } cases[] = {
        { false, true, SketchModeEngine::renderDrumLane, 0.0f, 0.0f },
        { true, false, SketchModeEngine::renderChopLane, 0.0f, 0.0f },
        { true, true, SketchModeEngine::renderDrumLane, 0.3f, 0.0f },
        { true, true, SketchModeEngine::renderChopLane, 0.0f, 0.1f },
        { true, true, SketchModeEngine::renderMix, 0.3f, 0.1f },
    };
    for (auto c : cases)
    {
        engine.clearClip (0);
        engine.clipBars[0] = 1;
        engine.drumPattern[0][8][0] = c.drums ? 1 : 0;
        if (c.chops)
            chopHit (3, 1, 0);
        const auto file = renderFile ("lane.wav");
        ASSERT_TRUE (engine.renderClipToFile (0, file, c.target));
        const auto r = readBack (file);
        EXPECT_EQ (r.audio.getNumSamples(), 96000); // full length even when silent
        EXPECT_NEAR (r.audio.getSample (0, 0), c.at0, tolerance) << c.target;
        EXPECT_NEAR (r.audio.getSample (0, 6000), c.at6000, tolerance) << c.target;
    }
}

TEST_F (SketchRender, ALoudRenderIsScaledToTheCeiling)
{
    struct
    {
        float level;
        float single, overlap;
    } cases[] = { { 1.0f, 0.353565f, 0.70713f }, { 0.25f, 0.25f, 0.5f } };
    for (auto c : cases)
    {
        giveDrum (engine, 8, c.level, 12000);
        giveDrum (engine, 9, c.level, 12000);
        engine.drumPattern[0][8][0] = 1;
        engine.drumPattern[0][9][1] = 1;
        const auto file = renderFile ("loud.wav");
        ASSERT_TRUE (engine.renderClipToFile (0, file, SketchModeEngine::renderMix));
        const auto r = readBack (file);
        EXPECT_NEAR (r.audio.getSample (0, 100), c.single, tolerance) << c.level;
        EXPECT_NEAR (r.audio.getSample (1, 6100), c.overlap, tolerance) << c.level;
    }
}

TEST_F (SketchRender, BadClipsAndUnwritablePlacesFailWithoutTouchingFiles)
{
    const auto file = renderFile ("never.wav");
    EXPECT_FALSE (engine.renderClipToFile (8, file, SketchModeEngine::renderMix));
    EXPECT_FALSE (engine.renderClipToFile (-1, file, SketchModeEngine::renderMix));
    EXPECT_FALSE (file.exists());

    // A parent that is a file cannot hold the render.
    const auto blocker = renderFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (engine.renderClipToFile (0, blocker.getChildFile ("clip.wav"), SketchModeEngine::renderMix));
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    // A new folder is made; an old render is replaced whole.
    const auto nested = renderFile ("deeper").getChildFile ("Sketch Renders").getChildFile ("Sketch Cue 1.wav");
    ASSERT_TRUE (nested.getParentDirectory().getParentDirectory().deleteRecursively());
    ASSERT_TRUE (engine.renderClipToFile (0, nested, SketchModeEngine::renderMix));
    engine.clipBars[0] = 2;
    ASSERT_TRUE (engine.renderClipToFile (0, nested, SketchModeEngine::renderMix));
    EXPECT_EQ (readBack (nested).audio.getNumSamples(), 192000);
    EXPECT_EQ (nested.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1);
}
