// The project's own stem engine library, loaded as the program loads it
// (dlopen beside the standalone executable): what it separates, the files it
// writes, its progress and cancel, and its messages for bad input.
#include "deck/StemSeparationService.h"
#include "platform/StemEngineLibrary.h"
#include "support/AudioSynthesis.h"
#include "support/JuceStringPrinting.h"
#include "support/KnownStemSong.h"
#include "support/StemFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

using brimza::StemSeparationService;
using brimza::test::KnownStemSong;

namespace
{
const char* const stemNames[] = { "vocals.wav", "drums.wav", "bass.wav", "other.wav" };

struct StemEngineSeparation : ::testing::Test
{
    juce::File folder = brimza::test::testFolder ("stem-engine-separation");
    juce::File output = folder.getChildFile ("out");
    std::atomic<bool> cancelRequested { false };
    std::atomic<float> progress { 0.0f };

    void SetUp() override
    {
        output.deleteRecursively();
        output.createDirectory();
    }

    // The four written stems added up, after checking that each has the
    // song's rate, channels and length and only finite samples; empty when
    // a stem is missing or of another shape.
    juce::AudioBuffer<float> sumOfStems (double rate, int channels, int length)
    {
        juce::AudioBuffer<float> sum (channels, length);
        sum.clear();
        for (auto* name : stemNames)
        {
            SCOPED_TRACE (name);
            juce::AudioBuffer<float> stem;
            double stemRate = 0.0;
            if (! brimza::test::readWholeFile (output.getChildFile (name), stem, stemRate))
            {
                ADD_FAILURE() << "the stem cannot be read";
                return {};
            }
            EXPECT_EQ (stemRate, rate);
            if (stem.getNumChannels() != channels || stem.getNumSamples() != length)
            {
                ADD_FAILURE() << stem.getNumChannels() << " channels of " << stem.getNumSamples() << " samples";
                return {};
            }
            int nonFinite = 0;
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    nonFinite += std::isfinite (stem.getSample (ch, i)) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0);
            for (int ch = 0; ch < channels; ++ch)
                sum.addFrom (ch, 0, stem, ch, 0, length);
        }
        return sum;
    }

    // The shipped settings with or without a "model": the trained network
    // (with the installed weights beside it) or the hand-made masks; the
    // network with its stereo Wiener filter as shipped or without it.
    juce::File settingsWithNetwork (bool network, bool wienerFilter = true)
    {
        auto root = juce::JSON::parse (brimza::test::stemEngineSettings());
        const auto file = folder.getChildFile (! network ? "masks/stem-engine.json"
                                               : wienerFilter ? "network/stem-engine.json"
                                                              : "network-masks-only/stem-engine.json");
        file.getParentDirectory().createDirectory();
        if (auto* object = root.getDynamicObject())
        {
            object->removeProperty ("model");
            if (network)
            {
                object->setProperty ("model", "model.safetensors");
                const auto model = brimza::test::stemEngineSettings().getSiblingFile ("model.safetensors");
                EXPECT_TRUE (model.copyFileTo (file.getSiblingFile ("model.safetensors")));
                if (! wienerFilter)
                    object->setProperty ("wienerIterations", 0);
            }
        }
        EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (root)));
        return file;
    }

    // One call through the service's back end for the real library.
    bool separate (const juce::File& song, juce::String& error, const juce::File& settings = brimza::test::stemEngineSettings())
    {
        const auto backend = StemSeparationService::createNativeMLXBackend (brimza::test::stemEngineLibrary(), settings);
        return backend (song, output, cancelRequested, progress, error);
    }
};
} // namespace

TEST_F (StemEngineSeparation, TheBuildPlacesTheLibraryWhereTheProgramLooksForIt)
{
    // The program looks beside its executable; the build puts the library
    // and its settings beside the standalone executable.
    const auto library = brimza::test::stemEngineLibrary();
    const juce::File standaloneFolder (BRIMZA_STANDALONE_FOLDER);
    EXPECT_EQ (library, standaloneFolder.getChildFile ("BrimzaStemBridge.so"));
    EXPECT_TRUE (library.existsAsFile());
    EXPECT_EQ (brimza::test::stemEngineSettings(), standaloneFolder.getChildFile ("StemRuntime/stem-engine.json"));
    EXPECT_TRUE (brimza::test::stemEngineSettings().existsAsFile());
}

TEST_F (StemEngineSeparation, SeparatesAMixOfKnownPartsIntoStemsThatAddUpToIt)
{
    const auto song = KnownStemSong::make (12.0);
    const auto file = folder.getChildFile ("Known Parts.wav");
    song.writeMix (file);
    juce::AudioBuffer<float> quarter (song.mix);
    quarter.applyGain (0.25f);

    // The trained network and the hand-made masks, each as the shipped
    // settings tune it: in the network's lowest bins a kick over a held bass
    // is shared as the masks share it. The network's masks hold without the
    // Wiener filter after them too.
    for (const auto& settings : { settingsWithNetwork (true), settingsWithNetwork (true, false), settingsWithNetwork (false) })
    {
        SCOPED_TRACE (settings.getFullPathName());
        SetUp();
        juce::String error;
        ASSERT_TRUE (separate (file, error, settings)) << error;

        juce::AudioBuffer<float> sum (song.mix.getNumChannels(), song.mix.getNumSamples());
        sum.clear();
        for (int s = 0; s < 4; ++s)
        {
            SCOPED_TRACE (stemNames[s]);
            juce::AudioBuffer<float> stem;
            double rate = 0.0;
            ASSERT_TRUE (brimza::test::readWholeFile (output.getChildFile (stemNames[s]), stem, rate));
            EXPECT_EQ (rate, song.sampleRate);
            ASSERT_EQ (stem.getNumSamples(), song.mix.getNumSamples());
            ASSERT_EQ (stem.getNumChannels(), 2);

            // Each stem is far closer to its own part than a share of the mix is.
            const double engine = brimza::test::signalToDistortion (song.parts[s], stem);
            const double baseline = brimza::test::signalToDistortion (song.parts[s], quarter);
            EXPECT_GT (engine, baseline + 3.0) << "engine " << engine << " dB, mix/4 " << baseline << " dB";

            for (int ch = 0; ch < 2; ++ch)
                sum.addFrom (ch, 0, stem, ch, 0, stem.getNumSamples());
        }
        EXPECT_GT (brimza::test::signalToDistortion (song.mix, sum), 50.0) << "the stems add up to the mix";
    }
}

TEST_F (StemEngineSeparation, AMellowBassWithoutAKickStaysBass)
{
    // A sub-bass of pure sines shows no overtones to be recognised by as a
    // note; with no drums in the song it must not pass for a kick's body.
    const double rate = 44100.0, seconds = 8.0;
    const int length = (int) (rate * seconds);
    juce::AudioBuffer<float> bass (2, length), mix (2, length);
    const double notes[] = { 55.0, 73.42, 49.0, 65.41 };
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate, inNote = std::fmod (t, 1.0);
        phase += notes[(int) t % 4] / rate;
        const double envelope = std::min (1.0, inNote / 0.01) * std::min (1.0, (1.0 - inNote) / 0.05);
        const float b = (float) (0.4 * envelope * std::sin (juce::MathConstants<double>::twoPi * phase));
        const float chordL = (float) (0.05 * std::sin (juce::MathConstants<double>::twoPi * 329.6 * t));
        const float chordR = (float) (0.05 * std::sin (juce::MathConstants<double>::twoPi * 392.0 * t));
        bass.setSample (0, i, b);
        bass.setSample (1, i, b);
        mix.setSample (0, i, b + chordL);
        mix.setSample (1, i, b + chordR);
    }
    const auto file = folder.getChildFile ("Sub Bass.wav");
    ASSERT_TRUE (brimza::test::writeWav (file, mix, rate, {}, 32));

    // The network (it learnt its bass from recordings; a sub-bass it never
    // heard went to the drums) and the hand-made masks.
    for (const auto& settings : { settingsWithNetwork (true), settingsWithNetwork (false) })
    {
        SCOPED_TRACE (settings.getFullPathName());
        SetUp();
        juce::String error;
        ASSERT_TRUE (separate (file, error, settings)) << error;
        juce::AudioBuffer<float> bassStem, drumStem;
        double stemRate = 0.0;
        ASSERT_TRUE (brimza::test::readWholeFile (output.getChildFile ("bass.wav"), bassStem, stemRate));
        ASSERT_TRUE (brimza::test::readWholeFile (output.getChildFile ("drums.wav"), drumStem, stemRate));
        EXPECT_GT (brimza::test::signalToDistortion (bass, bassStem), 10.0);
        const double drumsToBass = juce::Decibels::gainToDecibels (drumStem.getRMSLevel (0, 0, length) / bass.getRMSLevel (0, 0, length));
        EXPECT_LT (drumsToBass, -20.0) << "the drums took the bass";
    }
}

TEST_F (StemEngineSeparation, StemsKeepTheSongsRateLengthAndChannels)
{
    struct Case
    {
        const char* what;
        double rate;
        int channels;
        const char* format; // "wav" or "flac"
    };
    const Case cases[] = {
        { "mono at 48 kHz", 48000.0, 1, "wav" },
        { "stereo FLAC at 22.05 kHz", 22050.0, 2, "flac" },
        { "a song shorter than one analysis frame", 44100.0, 2, "wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        const double seconds = juce::String (c.what).contains ("shorter") ? 0.05 : 3.0;
        const auto song = KnownStemSong::make (seconds, c.rate, c.channels);
        auto file = folder.getChildFile (juce::String ("song.") + c.format);
        const auto wav = folder.getChildFile ("song.wav");
        song.writeMix (wav);
        if (juce::String (c.format) == "flac")
            ASSERT_EQ (brimza::test::runCommand ({ "sox", wav.getFullPathName(), "-b", "16", file.getFullPathName() }), 0);
        else
            file = wav;

        juce::String error;
        ASSERT_TRUE (separate (file, error)) << error;

        juce::AudioBuffer<float> decoded;
        double songRate = 0.0;
        ASSERT_TRUE (brimza::test::readWholeFile (file, decoded, songRate));
        const auto sum = sumOfStems (c.rate, c.channels, decoded.getNumSamples());
        ASSERT_GT (sum.getNumSamples(), 0);
        EXPECT_GT (brimza::test::signalToDistortion (decoded, sum), 50.0);
    }
}

TEST_F (StemEngineSeparation, TheMasksTakeALongSongInPiecesThatJoinWithoutASeam)
{
    // The masks hold a whole spectrogram of what they are given, so a long
    // song goes through in pieces. Where pieces meet, no sample may be lost,
    // doubled or shifted, the stems must still add up to the song, and each
    // stem must stay close to what the song separated whole gives.
    const auto song = KnownStemSong::make (7.0);
    const auto file = folder.getChildFile ("Long Song.wav");
    song.writeMix (file);

    const auto settingsWith = [&] (const juce::String& name, double pieceSeconds, double overlapSeconds) {
        const auto f = folder.getChildFile (name);
        f.replaceWithText ("{\"pieceSeconds\": " + juce::String (pieceSeconds) + ", \"pieceOverlapSeconds\": "
                           + juce::String (overlapSeconds) + "}");
        return f;
    };
    juce::String error;
    ASSERT_TRUE (separate (file, error, settingsWith ("whole.json", 3600.0, 2.0))) << error;
    juce::AudioBuffer<float> whole[4];
    for (int s = 0; s < 4; ++s)
    {
        double rate = 0.0;
        ASSERT_TRUE (brimza::test::readWholeFile (output.getChildFile (stemNames[s]), whole[s], rate));
    }

    // Drums and bass lean on a kick pattern found over the whole of what the
    // masks are given: a piece of a second or two holds too few hits for it,
    // so only pieces of several bars are held to the whole song there.
    struct Case
    {
        const char* what;
        double pieceSeconds, overlapSeconds;
        bool holdsTheKickPattern;
    };
    const Case cases[] = {
        { "seven pieces of a second", 1.0, 0.25, false },
        { "a last piece shorter than the cross-fade", 2.3, 0.5, false },
        { "two pieces", 4.0, 1.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        ASSERT_TRUE (separate (file, error, settingsWith ("pieces.json", c.pieceSeconds, c.overlapSeconds))) << error;
        const auto sum = sumOfStems (song.sampleRate, 2, song.mix.getNumSamples());
        ASSERT_GT (sum.getNumSamples(), 0);
        EXPECT_GT (brimza::test::signalToDistortion (song.mix, sum), 60.0) << "the stems add up to the song";
        for (int s = 0; s < 4; ++s)
        {
            juce::AudioBuffer<float> stem;
            double rate = 0.0;
            ASSERT_TRUE (brimza::test::readWholeFile (output.getChildFile (stemNames[s]), stem, rate));
            const bool kickShaped = s == 1 || s == 2;
            if (c.holdsTheKickPattern || ! kickShaped)
                EXPECT_GT (brimza::test::signalToDistortion (whole[s], stem), 15.0) << stemNames[s];
        }
    }
}

TEST_F (StemEngineSeparation, DamagedAndExtremeSamplesSeparateIntoFiniteStemsThatAddUpToTheCleanSong)
{
    // Float WAV files carry whatever a broken encoder or editor wrote: the
    // engine runs inside the program, so none of it may crash it, and no
    // stem may carry a non-finite sample into the deck. Non-finite samples
    // count as silence, absurd ones are clipped; the stems add up to that.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        double rate, seconds;
        std::function<void (juce::AudioBuffer<float>&)> damage;
        std::function<float (float)> cleaned; // what each written sample counts as
    };
    const auto same = [] (float x) { return x; };
    const auto scatter = [] (float value, int count) {
        return [value, count] (juce::AudioBuffer<float>& song) {
            for (int n = 0; n < count; ++n)
                song.setSample (n % 2, (n * 7919 + 1000) % song.getNumSamples(), value);
        };
    };
    const auto finiteOrSilent = [] (float x) { return std::isfinite (x) ? juce::jlimit (-16.0f, 16.0f, x) : 0.0f; };
    const Case cases[] = {
        { "one NaN", 44100.0, 4.0, scatter (nan, 1), finiteOrSilent },
        { "twenty NaNs", 44100.0, 4.0, scatter (nan, 20), finiteOrSilent },
        { "one +Inf", 44100.0, 4.0, scatter (inf, 1), finiteOrSilent },
        { "-Inf and NaN together", 44100.0, 4.0, [&] (auto& song) { scatter (-inf, 5) (song); scatter (nan, 3) (song); }, finiteOrSilent },
        { "one sample of 1e15", 44100.0, 4.0, scatter (1.0e15f, 1), finiteOrSilent },
        { "everything at 1e15", 44100.0, 1.0, [] (auto& song) { song.applyGain (1.0e15f); }, finiteOrSilent },
        { "silence", 44100.0, 3.0, [] (auto& song) { song.clear(); }, same },
        { "one sample", 44100.0, 1.0 / 44100.0, [] (auto&) {}, same },
        { "8 kHz", 8000.0, 4.0, [] (auto&) {}, same },
        { "192 kHz", 192000.0, 3.0, [] (auto&) {}, same },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        auto song = KnownStemSong::make (c.seconds, c.rate).mix;
        c.damage (song);
        const auto file = folder.getChildFile ("damaged.wav");
        ASSERT_TRUE (brimza::test::writeWav (file, song, c.rate, {}, 32));

        juce::String error;
        ASSERT_TRUE (separate (file, error)) << error;

        juce::AudioBuffer<float> clean (song);
        for (int ch = 0; ch < clean.getNumChannels(); ++ch)
            for (int i = 0; i < clean.getNumSamples(); ++i)
                clean.setSample (ch, i, c.cleaned (song.getSample (ch, i)));
        const auto sum = sumOfStems (c.rate, 2, song.getNumSamples());
        ASSERT_GT (sum.getNumSamples(), 0);
        if (clean.getMagnitude (0, clean.getNumSamples()) > 0.0f)
            EXPECT_GT (brimza::test::signalToDistortion (clean, sum), 60.0) << "the stems add up to the cleaned song";
        else
            EXPECT_EQ (sum.getMagnitude (0, sum.getNumSamples()), 0.0f) << "silence splits into silence";
    }
}

TEST_F (StemEngineSeparation, AHeaderThatDeclaresMoreThanTheFileHoldsIsBoundedBeforeAnythingIsAllocated)
{
    // A WAV header is a few bytes anyone can write: the length, rate and
    // sample size it declares must be checked against the file itself
    // before they size a buffer or pass through an int. An absurd rate is
    // refused; a length beyond the file is cut to what the file holds, which
    // then separates like any short song.
    struct Case
    {
        const char* what;
        juce::uint32 rate, dataBytes;
        juce::uint16 channels, bits;
        juce::String message;
    };
    const Case cases[] = {
        { "2^32-1 frames at 2^31-1 Hz", 0x7fffffffu, 0xffffffffu, 1, 8, "sample rate of 2147483647 Hz" },
        { "2^32-1 frames at 44.1 kHz", 44100u, 0xffffffffu, 1, 8, {} },
        { "an hour of stereo float in 1 KB", 44100u, 44100u * 3600u * 8u, 2, 32, {} },
        { "a rate of 1 Hz", 1u, 512u, 1, 16, "sample rate of 1 Hz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        juce::MemoryOutputStream wav;
        const juce::uint16 format = c.bits == 32 ? 3 : 1;
        const auto blockAlign = (juce::uint16) (c.channels * c.bits / 8);
        wav.write ("RIFF", 4);
        wav.writeInt ((int) std::min<juce::uint64> ((juce::uint64) c.dataBytes + 36u, 0xffffffffu));
        wav.write ("WAVEfmt ", 8);
        wav.writeInt (16);
        wav.writeShort ((short) format);
        wav.writeShort ((short) c.channels);
        wav.writeInt ((int) c.rate);
        wav.writeInt ((int) (c.rate * blockAlign));
        wav.writeShort ((short) blockAlign);
        wav.writeShort ((short) c.bits);
        wav.write ("data", 4);
        wav.writeInt ((int) c.dataBytes);
        for (int i = 0; i < 1024; ++i)
            wav.writeByte ((char) (i * 37));
        const auto file = folder.getChildFile ("lying header.wav");
        ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));

        juce::String error;
        if (c.message.isEmpty())
        {
            // Only the 1024 bytes after the header are audio.
            ASSERT_TRUE (separate (file, error)) << error;
            const int held = 1024 / blockAlign;
            EXPECT_GT (sumOfStems (c.rate, c.channels, held).getNumSamples(), 0);
            continue;
        }
        EXPECT_FALSE (separate (file, error));
        EXPECT_TRUE (error.contains (c.message)) << error;
        EXPECT_TRUE (error.endsWith (file.getFullPathName())) << error;
        EXPECT_EQ (output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (StemEngineSeparation, BadInputGetsAClearMessageAndWritesNothing)
{
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("these are words, not audio");
    const auto song = folder.getChildFile ("short.wav");
    KnownStemSong::make (1.0).writeMix (song);
    const auto brokenSettings = folder.getChildFile ("broken.json");
    brokenSettings.replaceWithText ("{ \"fftSize\": 1000 }");
    const auto tooManyIterations = folder.getChildFile ("iterations.json");
    tooManyIterations.replaceWithText ("{ \"wienerIterations\": 9 }");
    const auto beforeSplitNotABool = folder.getChildFile ("before.json");
    beforeSplitNotABool.replaceWithText ("{ \"wienerBeforeSplit\": 1 }");
    const auto missingSettings = folder.getChildFile ("StemRuntime/none.json");
    // Sixteen minutes of silence, small at 8 kHz mono.
    const auto tooLong = folder.getChildFile ("long.wav");
    {
        juce::AudioBuffer<float> silence (1, 16 * 60 * 8000);
        silence.clear();
        ASSERT_TRUE (brimza::test::writeWav (tooLong, silence, 8000.0));
    }

    struct Case
    {
        const char* what;
        juce::File song, settings;
        juce::String message;
    };
    const Case cases[] = {
        { "not audio", notAudio, brimza::test::stemEngineSettings(),
          "The song could not be decoded (the file is damaged or its audio is in an encoding this program does not "
          "decode): " + notAudio.getFullPathName() },
        { "longer than the engine takes", tooLong, brimza::test::stemEngineSettings(),
          "The song is too long to separate (over 15 minutes): " + tooLong.getFullPathName() },
        { "settings not valid", song, brokenSettings,
          "The stem engine's settings file " + brokenSettings.getFullPathName()
              + " is not valid: \"fftSize\" and \"overlap\" must be powers of two" },
        { "Wiener iterations out of range", song, tooManyIterations,
          "The stem engine's settings file " + tooManyIterations.getFullPathName()
              + " is not valid: \"wienerIterations\" must lie between 0 and 4" },
        { "a switch that is not true or false", song, beforeSplitNotABool,
          "The stem engine's settings file " + beforeSplitNotABool.getFullPathName()
              + " is not valid: \"wienerBeforeSplit\" must be true or false" },
        { "settings missing", song, missingSettings,
          "Native MLX M3 sandbox runtime is incomplete. Bridge=" + brimza::test::stemEngineLibrary().getFullPathName()
              + " [OK] | Model=" + missingSettings.getFullPathName() + " [MISSING]" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        juce::String error;
        EXPECT_FALSE (separate (c.song, error, c.settings));
        EXPECT_EQ (error, c.message);
        EXPECT_EQ (output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (StemEngineSeparation, TheJobsCaptionMovesAndACancelStopsTheLibrary)
{
    // Long enough that the separation takes several seconds.
    const auto file = folder.getChildFile ("Long Song.wav");
    KnownStemSong::make (90.0).writeMix (file);
    const auto cacheRoot = folder.getChildFile ("Stem Cache");
    cacheRoot.deleteRecursively();

    StemSeparationService service;
    service.setBackend (StemSeparationService::createNativeMLXBackend (brimza::test::stemEngineLibrary(),
                                                                       brimza::test::stemEngineSettings()));
    // The priority is checked on its own; here the split must not starve
    // behind other work on a busy machine.
    service.setLowersPriority (false);
    brimza::test::StemOutcome outcome;
    ASSERT_TRUE (service.start (file, cacheRoot, [&] (bool ok, const brimza::StemFiles& files, const juce::String& m) {
        outcome = { true, ok, files, m };
    }));

    std::set<juce::String> captions;
    ASSERT_TRUE (brimza::test::pumpMessagesUntil (
        [&] {
            captions.insert (service.getStatusText());
            return service.getProgress() > 0.3f || outcome.called;
        },
        60000));
    ASSERT_FALSE (outcome.called) << "the separation ended before it could be cancelled";
    // Beyond the two fixed steps around the library call, the caption moved
    // while the library ran.
    captions.erase ("STEM 0%");
    captions.erase ("STEM 5%");
    EXPECT_FALSE (captions.empty());
    for (const auto& caption : captions)
        EXPECT_TRUE (caption.startsWith ("STEM ") && caption.endsWith ("%")) << caption;

    // How soon the library stops after a cancel is a figure of the stem
    // benchmark; here: it stops, and says so.
    service.cancel();
    ASSERT_TRUE (brimza::test::pumpMessagesUntil ([&] { return outcome.called; }, 60000));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "Stem separation cancelled.");
    EXPECT_EQ (service.getStatusText(), "STEM CANCELLED");
    EXPECT_FALSE (StemSeparationService::cacheFolderFor (file, cacheRoot).exists());
}
