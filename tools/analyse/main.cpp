// Prints the tempo and first downbeat that the deck finds for each file:
//   brimza_analyse FILE...
//   FILE<TAB>BPM<TAB>FIRST_BEAT_SECONDS
// A file that cannot be decoded gets a line on stderr and makes the exit
// status 1; the other files are still analysed.
#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"
#include "platform/SongFormats.h"

#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }

    juce::AudioFormatManager formats;
    brimza::songformats::registerSongFormats (formats);

    int status = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String name { juce::CharPointer_UTF8 (argv[i]) };
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (name);
        juce::String whyNot;
        auto reader = brimza::filetags::createReader (formats, file, whyNot);
        if (reader == nullptr)
        {
            std::fprintf (stderr, "%s: %s\n", argv[i], whyNot.toRawUTF8());
            status = 1;
            continue;
        }

        double firstBeat = 0.0;
        const double bpm = brimza::StandaloneDeck::detectBpm (*reader, &firstBeat);
        std::printf ("%s\t%.3f\t%.4f\n", argv[i], bpm, firstBeat);
        std::fflush (stdout);
    }
    return status;
}
