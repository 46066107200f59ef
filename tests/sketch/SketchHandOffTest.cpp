// The Sketch screen's hand-off: SEND 8 TO CUES renders the clips, joins them,
// loads the result on the deck with one cue per clip and returns to the
// Korvane mode; EXPORT STEMS writes the current clip's two lanes.
#include "support/DeckFixture.h"
#include "support/SketchFixture.h"
#include "support/SketchScreenFixture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using namespace brimza;
using namespace brimza::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int oneBar = 96000; // at 120 BPM

struct SketchHandOff : SketchScreenFixture
{
    SketchHandOff()
    {
        processor->appMode = 1;
        engine.bpm = 120.0;
        EXPECT_TRUE (engine.assignDrum (8, hydrogenKit ("GMRockKit").getChildFile ("Kick-Hard.wav"), SketchModeEngine::roleKick));
        engine.pads[0].sample = constantSample (engine, 0.25f, 3000);
        view.onSwitchToKorvane = [this] { ++switches; };
    }

    // A kick on the clip's first step and the source pad's sample on its fifth.
    void addSteps (int clip, int bars)
    {
        const auto c = (size_t) clip;
        engine.clipBars[c] = bars;
        engine.drumPattern[c][8][0] = 1;
        engine.pattern[c][0][4] = 1;
        engine.clipHasSteps[c] = true;
    }

    juce::File renders() const { return view.rendersFolder(); }
    juce::File joined() const { return renders().getChildFile ("Sketch Cue Deck.wav"); }

    juce::String deckSong() const
    {
        const juce::ScopedLock sl (processor->deck.lock);
        return processor->deck.song.path.load();
    }

    std::array<double, 9> liveCues() const
    {
        std::array<double, 9> cues {};
        for (size_t i = 0; i < cues.size(); ++i)
            cues[i] = processor->performanceState.cues[i].load();
        return cues;
    }

    std::array<double, 9> storedCues (const juce::String& key) const
    {
        const juce::ScopedLock sl (processor->songCuesLock);
        const auto it = processor->songCues.find (key);
        return it != processor->songCues.end() ? it->second : std::array<double, 9> {};
    }

    int switches = 0;
};

// Sample-exact equality of `part` with `whole` from frame `offset` on, channel by channel.
void expectSameAudio (const juce::AudioBuffer<float>& whole, int offset, const juce::AudioBuffer<float>& part, int channel)
{
    ASSERT_LE (offset + part.getNumSamples(), whole.getNumSamples());
    int differences = 0;
    for (int i = 0; i < part.getNumSamples(); ++i)
        differences += whole.getSample (channel, offset + i) != part.getSample (juce::jmin (channel, part.getNumChannels() - 1), i);
    EXPECT_EQ (differences, 0) << "channel " << channel << " at " << offset;
}
} // namespace

TEST_F (SketchHandOff, TheOnlyClipWithStepsBecomesTheDecksSongWithItsCue)
{
    // A render left from an earlier send of clip 5 is not joined.
    ASSERT_TRUE (writeWav (renders().getChildFile ("Sketch Cue 5.wav"), constantAudio (0.9f, 5000, 2), rate));
    addSteps (2, 1);
    engine.playing = true;

    click (view.sendToCuesButton);

    // The joined file opens in the background; the screen switches once the
    // deck can play it.
    ASSERT_TRUE (waitUntil ([this] { return switches > 0; }));
    EXPECT_TRUE (dialogs.boxes.empty());
    EXPECT_EQ (switches, 1);
    EXPECT_EQ (processor->appMode.load(), 0);
    EXPECT_FALSE (engine.playing.load());
    EXPECT_EQ (deckSong(), joined().getFullPathName());

    const auto clip = readAudioFile (renders().getChildFile ("Sketch Cue 3.wav"));
    const auto deck = readAudioFile (joined());
    EXPECT_EQ (deck.sampleRate, rate);
    EXPECT_EQ (deck.bits, 24u);
    ASSERT_EQ (deck.audio.getNumChannels(), 2);
    ASSERT_EQ (deck.audio.getNumSamples(), oneBar);
    EXPECT_GT (deck.audio.getMagnitude (0, 0, oneBar), 0.1f);
    expectSameAudio (deck.audio, 0, clip.audio, 0);
    expectSameAudio (deck.audio, 0, clip.audio, 1);

    const auto cues = liveCues();
    const std::array<double, 8> expected { -1.0, -1.0, 0.0, -1.0, -1.0, -1.0, -1.0, -1.0 };
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_EQ (cues[c + 1], expected[c]) << "cue " << c + 1;
    EXPECT_EQ (storedCues (processor->activeCueKey()), cues);
    EXPECT_TRUE (processor->activeCueKey().startsWith ("fnv64:"));
    EXPECT_EQ (processor->deck.pendingTrigger.load(), 0.0); // clip 1 has no cue: from the start
}

TEST_F (SketchHandOff, CuesMarkWhereEachClipStartsInTheJoinedFile)
{
    addSteps (0, 2);
    addSteps (1, 2);
    addSteps (7, 1);
    engine.drumPattern[1][8][16] = 1; // clip 2 differs from clip 1
    ASSERT_TRUE (view.sendClipsToCues());
    ASSERT_TRUE (waitUntil ([this] { return switches == 1; }));

    const auto cues = liveCues();
    EXPECT_EQ (cues[1], 0.0);
    EXPECT_EQ (cues[2], 4.0); // two bars at 120 BPM
    EXPECT_EQ (cues[8], 8.0);
    for (int c : { 3, 4, 5, 6, 7 })
        EXPECT_EQ (cues[(size_t) c], -1.0);
    EXPECT_DOUBLE_EQ (processor->deck.getLength(), 10.0);

    const auto deck = readAudioFile (joined());
    ASSERT_EQ (deck.audio.getNumSamples(), 5 * oneBar);
    const int starts[] = { 0, 2 * oneBar, 4 * oneBar };
    const int clips[] = { 1, 2, 8 };
    for (int i = 0; i < 3; ++i)
        expectSameAudio (deck.audio, starts[i],
                         readAudioFile (renders().getChildFile ("Sketch Cue " + juce::String (clips[i]) + ".wav")).audio, 0);

    // A second send replaces the joined file the deck is playing.
    engine.clearClip (0);
    engine.clearClip (1);
    ASSERT_TRUE (view.sendClipsToCues());
    ASSERT_TRUE (waitUntil ([this] { return switches == 2; }));
    EXPECT_DOUBLE_EQ (processor->deck.getLength(), 2.0);
    EXPECT_EQ (liveCues()[8], 0.0);
    EXPECT_EQ (liveCues()[2], -1.0);
    EXPECT_EQ (processor->deck.pendingTrigger.load(), 0.0);
}

TEST_F (SketchHandOff, ThePreviousSongKeepsItsCues)
{
    DrumPattern pattern;
    pattern.seconds = 6.0;
    pattern.sampleRate = rate;
    ASSERT_TRUE (processor->deck.loadSong (writeDrumFile ("sketch hand-off", pattern)));
    processor->songDidChange();
    const auto oldKey = processor->activeCueKey();
    processor->performanceState.cues[0] = 0.5;
    processor->performanceState.cues[4] = 3.25;

    addSteps (3, 1);
    ASSERT_TRUE (view.sendClipsToCues());
    ASSERT_TRUE (waitUntil ([this] { return switches == 1; }));

    EXPECT_NE (processor->activeCueKey(), oldKey);
    const auto old = storedCues (oldKey);
    EXPECT_EQ (old[0], 0.5);
    EXPECT_EQ (old[4], 3.25);
    EXPECT_EQ (liveCues()[4], 0.0);
}

TEST_F (SketchHandOff, AMonoEngineFillsTheFirstChannelOnly)
{
    engine.prepare (rate, 1);
    addSteps (4, 1);
    ASSERT_TRUE (view.sendClipsToCues());
    ASSERT_TRUE (waitUntil ([this] { return switches == 1; }));

    const auto clip = readAudioFile (renders().getChildFile ("Sketch Cue 5.wav"));
    ASSERT_EQ (clip.audio.getNumChannels(), 1);
    const auto deck = readAudioFile (joined());
    ASSERT_EQ (deck.audio.getNumChannels(), 2);
    expectSameAudio (deck.audio, 0, clip.audio, 0);
    EXPECT_EQ (deck.audio.getMagnitude (1, 0, deck.audio.getNumSamples()), 0.0f);
}

TEST_F (SketchHandOff, EveryFailureSaysNothingSentAndLeavesDeckAndMode)
{
    struct Case
    {
        const char* name;
        std::function<SketchModeView&()> prepare;
    };
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> plugin;
    std::unique_ptr<SketchModeView> pluginView;
    const Case cases[] = {
        { "no clip with steps", [&]() -> SketchModeView& { return view; } },
        { "renders folder blocked",
          [&]() -> SketchModeView& {
              addSteps (0, 1);
              renders().deleteRecursively();
              renders().replaceWithText ("not a folder");
              return view;
          } },
        { "not the standalone application",
          [&]() -> SketchModeView& {
              juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
              plugin = std::make_unique<BrimzaPlugKORVANEAudioProcessor>();
              plugin->appMode = 1;
              plugin->sketchEngine.clipHasSteps[0] = true;
              pluginView = std::make_unique<SketchModeView> (*plugin);
              return *pluginView;
          } },
    };
    for (const auto& c : cases)
    {
        dialogs.boxes.clear();
        auto& screen = c.prepare();
        EXPECT_FALSE (screen.sendClipsToCues()) << c.name;
        ASSERT_EQ (dialogs.boxes.size(), 1u) << c.name;
        const auto& box = dialogs.boxes.back();
        EXPECT_EQ (box.icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (box.title, "Nothing sent");
        EXPECT_EQ (box.message, "Add steps to at least one Sketch Clip before sending it to Korvane.");
        EXPECT_EQ (box.associated, &screen);
        EXPECT_EQ (screen.processor.appMode.load(), 1) << c.name;
        EXPECT_EQ (screen.processor.deck.song.path.load(), juce::String()) << c.name;
    }
    EXPECT_EQ (switches, 0);
    EXPECT_FALSE (joined().exists());
}

//==============================================================================
TEST_F (SketchHandOff, ExportStemsWritesBothLanesIntoANewFolderEachTime)
{
    addSteps (2, 1);
    engine.currentClip = 2;
    const auto exports = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("BrimzaPlugKORVANE Exports");
    ASSERT_TRUE (exports.isAChildOf (homeFolder()));

    for (const char* folderName : { "Sketch Stems", "Sketch Stems (2)", "Sketch Stems (3)" })
    {
        dialogs.boxes.clear();
        click (view.exportStemsButton);
        const auto folder = exports.getChildFile (folderName);
        ASSERT_EQ (dialogs.boxes.size(), 1u);
        EXPECT_EQ (dialogs.boxes.back().icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (dialogs.boxes.back().title, "STEMS EXPORTED");
        EXPECT_EQ (dialogs.boxes.back().message,
                   "Created separate DRUMS and SAMPLES tracks in:\n" + folder.getFullPathName());
        EXPECT_EQ (dialogs.boxes.back().associated, nullptr);
        EXPECT_TRUE (folder.getChildFile ("Clip 03 - DRUMS.wav").existsAsFile()) << folderName;
        EXPECT_TRUE (folder.getChildFile ("Clip 03 - SAMPLES.wav").existsAsFile()) << folderName;
    }

    // Each file holds its lane alone.
    const auto lanes = testFolder ("sketch-lanes");
    ASSERT_TRUE (engine.renderClipToFile (2, lanes.getChildFile ("drums.wav"), SketchModeEngine::renderDrumLane));
    ASSERT_TRUE (engine.renderClipToFile (2, lanes.getChildFile ("chops.wav"), SketchModeEngine::renderChopLane));
    const auto drums = readAudioFile (exports.getChildFile ("Sketch Stems/Clip 03 - DRUMS.wav"));
    const auto samples = readAudioFile (exports.getChildFile ("Sketch Stems/Clip 03 - SAMPLES.wav"));
    EXPECT_GT (drums.audio.getMagnitude (0, 0, oneBar), 0.1f);
    EXPECT_GT (samples.audio.getMagnitude (0, 0, oneBar), 0.1f);
    expectSameAudio (drums.audio, 0, readAudioFile (lanes.getChildFile ("drums.wav")).audio, 0);
    expectSameAudio (samples.audio, 0, readAudioFile (lanes.getChildFile ("chops.wav")).audio, 0);
    EXPECT_EQ (samples.audio.getMagnitude (0, 0, 4 * 6000), 0.0f); // the sample starts on the fifth step
}

TEST_F (SketchHandOff, AnExportThatCannotWriteSaysSo)
{
    const auto exports = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("BrimzaPlugKORVANE Exports");
    exports.getParentDirectory().createDirectory();
    ASSERT_TRUE (exports.replaceWithText ("in the way"));

    EXPECT_FALSE (view.exportStems());
    ASSERT_EQ (dialogs.boxes.size(), 1u);
    EXPECT_EQ (dialogs.boxes.back().icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.boxes.back().title, "EXPORT FAILED");
    EXPECT_EQ (dialogs.boxes.back().message, "The two track stems could not be written.");
    EXPECT_EQ (dialogs.boxes.back().associated, nullptr);
}
