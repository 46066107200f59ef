// Prints the tempo and first downbeat that the deck finds for each file:
//   brimza_analyse FILE...
//   FILE<TAB>BPM<TAB>FIRST_BEAT_SECONDS
// A file that cannot be decoded gets a line on stderr and makes the exit
// status 1; the other files are still analysed.
#include "deck/StandaloneDeck.h"
#include "platform/FileTags.h"
#include "platform/SongFormats.h"

#include <cstdio>
#if defined(__linux__) && defined(__GLIBC__)
    #include <malloc.h>
    #include <sys/mman.h>
    #include <unistd.h>
#endif
#include <cstdint>
#include <cstdlib>

namespace
{
// The analysis of one song allocates and frees a few megabytes of working
// vectors. In a fresh process each 4 kB page of them is faulted in on first
// touch, and on a virtual machine a fault costs tens of microseconds (as
// many as a 30-second clip's heap pages were some 5% of its whole run). So
// the heap grows in one step, is never trimmed back, and is marked for the
// kernel's 2 MB pages, one fault for 512 pages. Allocations of any size come
// from that heap (the song's long buffers map their own large pages, see
// deck/analysis/LargeBuffer.h). Only this tool does so; the program keeps
// the default heap. Run before the static initialisers (the framework's
// tables, FFTW's planner), whose allocations are faulted in as well.
__attribute__ ((constructor (101))) void heapOnLargePages()
{
#if defined(__linux__) && defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
    constexpr int reserve = 32 << 20;
    mallopt (M_MMAP_THRESHOLD, reserve);
    mallopt (M_TRIM_THRESHOLD, 4 * reserve);
    mallopt (M_TOP_PAD, reserve);
    // A block larger than the heap's free end grows it by the padding;
    // freed, it stays (through a volatile pointer: the compiler drops a
    // block freed unused).
    void* volatile grow = std::malloc (reserve / 2);
    std::free (grow);
    // Where the heap's free end lies below a large page boundary, the span
    // up to it is set aside (allocated for good, never touched), so that
    // what the analysis allocates lies on whole large pages; the rest is
    // marked for them.
    const auto largePage = (std::uintptr_t) 2 << 20;
    const auto freeEnd = (std::uintptr_t) sbrk (0) - mallinfo2().keepcost;
    const auto boundary = (freeEnd + largePage - 1) / largePage * largePage;
    // (Kept in a volatile: else the compiler drops a block never used.)
    static void* volatile setAside = nullptr;
    if (boundary - freeEnd > 64)
        setAside = std::malloc (boundary - freeEnd - 64);
    const auto end = (std::uintptr_t) sbrk (0) / largePage * largePage;
    if (end > boundary)
        madvise ((void*) boundary, end - boundary, MADV_HUGEPAGE);
#endif
}
} // namespace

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
