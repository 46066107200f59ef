// Loading songs whose headers lie: hand-made files of a few kilobytes that
// declare gigabytes, absurd rates or thousands of notes, and short encoded
// files whose stream information or last Ogg page declares hours. Each is
// loaded on the deck of a processor that already has a song (decoding,
// overview and analysis, as choosing it in the song chooser does); printed:
// the time the load took, whether it loaded and with what length or the
// message it gave, and whether the song before it stayed when it was refused.
//
//   brimza_damaged_load_bench
//
// Exit status 1 when a load took a second or more or a refusal lost the song.
#include "BenchHome.h"
#include "support/AudioSynthesis.h"
#include "support/DamagedSongs.h"
#include "support/ProcessorFixture.h"

#include <chrono>
#include <cstdio>
#include <functional>

namespace
{
juce::File workFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("brimza-damaged-load-bench");
}

struct Damaged
{
    const char* what;
    const char* fileName;
    std::function<juce::MemoryBlock()> bytes;
    juce::StringArray encoder; // $in, $out: an encoded file, damaged by `damage`
    std::function<bool (juce::MemoryBlock&)> damage;
};

juce::MemoryBlock encoded (const juce::StringArray& encoder, const juce::File& source, const juce::File& target,
                           const std::function<bool (juce::MemoryBlock&)>& damage)
{
    juce::StringArray command;
    for (const auto& part : encoder)
        command.add (part.replace ("$in", source.getFullPathName()).replace ("$out", target.getFullPathName()));
    juce::MemoryBlock bytes;
    if (brimza::test::runCommand (command) != 0 || ! target.loadFileAsData (bytes) || ! damage (bytes))
        std::fprintf (stderr, "could not make %s\n", target.getFileName().toRawUTF8());
    return bytes;
}
} // namespace

int main()
{
    using namespace brimza::test;
    brimza::bench::keepUserDataOut (workFolder().getChildFile ("home"));
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = workFolder().getChildFile ("files");
    folder.createDirectory();

    // A three-second tone for the encoded files, and a good song loaded first.
    juce::AudioBuffer<float> tone (2, 3 * 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin ((float) i * 0.03f));
    const auto source = folder.getChildFile ("tone.wav");
    writeWav (source, tone, 48000.0);
    const auto good = folder.getChildFile ("good.wav");
    writeWav (good, tone, 48000.0);

    const auto lastPage = [] (juce::MemoryBlock& bytes) { return declareOnLastOggPage (bytes, (juce::int64) 1 << 40); };
    const Damaged files[] = {
        { "WAV declaring 4 GB", "four-gb.wav", [] { return wav (0xfffffff0u); }, {}, {} },
        { "RF64 declaring 2^62 frames", "huge-rf64.wav", [] { return rf64 ((juce::int64) 1 << 62); }, {}, {} },
        { "RF64 with a negative 64-bit data size", "negative.wav", [] { return rf64 (-4000); }, {}, {} },
        { "WAV at 2^31-1 Hz", "rate.wav", [] { return wav (heldFrames * 4, 0x7fffffffu); }, {}, {} },
        { "AIFF declaring 2^32-1 frames", "huge.aiff", [] { return aiff (0xffffffffu); }, {}, {} },
        { "AIFF (172 bytes) announcing 65535 notes", "notes.aiff", [] { return aiffWithManyNotes(); }, {}, {} },
        { "FLAC declaring 2^36-1 samples", "huge.flac", {}, { "flac", "--silent", "-f", "-o", "$out", "$in" }, declareMostFlacSamples },
        { "Ogg Vorbis, last page declaring 2^40 samples", "huge.ogg", {}, { "oggenc", "--quiet", "-q", "0", "-o", "$out", "$in" }, lastPage },
        { "Opus, last page declaring 2^40 samples", "huge.opus", {},
          { "opusenc", "--quiet", "--bitrate", "32", "--max-delay", "100", "$in", "$out" }, lastPage },
    };

    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 512);
    auto& deck = p->deck;

    std::printf ("%-46s %8s %9s  %s\n", "file", "bytes", "load", "outcome");
    bool fine = true;
    for (const auto& d : files)
    {
        if (! deck.loadSong (good))
        {
            std::fprintf (stderr, "the good song did not load: %s\n", deck.loadProblem.toRawUTF8());
            return 2;
        }
        const auto file = folder.getChildFile (d.fileName);
        const auto bytes = d.bytes ? d.bytes() : encoded (d.encoder, source, file.getSiblingFile ("made-" + file.getFileName()), d.damage);
        file.replaceWithData (bytes.getData(), bytes.getSize());

        const auto t0 = std::chrono::steady_clock::now();
        const bool loaded = deck.loadSong (file);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();

        juce::String outcome;
        if (loaded)
        {
            const auto length = deck.song.readerSource != nullptr ? deck.song.readerSource->getTotalLength() : -1;
            outcome = "plays " + juce::String (length) + " frames";
        }
        else
        {
            const bool kept = juce::File (deck.song.path.load()) == good && deck.song.readerSource != nullptr;
            outcome = "refused: \"" + deck.loadProblem + "\"" + (kept ? ", song before kept" : ", SONG BEFORE LOST");
            fine = fine && kept;
        }
        fine = fine && seconds < 1.0;
        std::printf ("%-46s %8d %7.0fms  %s\n", d.what, (int) bytes.getSize(), seconds * 1000.0, outcome.toRawUTF8());
        std::fflush (stdout);
    }
    p->releaseResources();
    workFolder().deleteRecursively();
    return fine ? 0 : 1;
}
