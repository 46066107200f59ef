// Songs of every format the program opens, decoded and analysed as a load
// does: the first byte picks the file's extension (so every format's reader
// is reached, and the fallbacks behind it), the rest is the file.
#include "fuzz/FuzzSupport.h"
#include "platform/FileTags.h"
#include "platform/SongFormats.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    using namespace brimza;
    if (size < 1)
        return 0;

    static juce::AudioFormatManager formats;
    static const bool registered = [] {
        songformats::registerSongFormats (formats);
        return true;
    }();
    juce::ignoreUnused (registered);

    const auto& extensions = songformats::songExtensions();
    const auto extension = extensions[(int) (data[0] % (unsigned) extensions.size())];
    const auto file = fuzz::writeInput (fuzz::home().getChildFile ("song" + extension), data + 1, size - 1);

    juce::String whyNot;
    auto reader = filetags::createReader (formats, file, whyNot);
    if (reader == nullptr)
        return 0;

    // The analysis reads the whole song; longer songs are read in part, at
    // places the input chooses, so that a run stays short.
    constexpr juce::int64 analysedLength = 20 * 48000;
    if (reader->lengthInSamples <= analysedLength)
    {
        double offset = 0.0;
        StandaloneDeck::detectBpm (*reader, &offset);
    }

    juce::AudioBuffer<float> block ((int) std::min (reader->numChannels, 8u), 1024);
    for (size_t i = 1; i + 4 <= size && i < 64; i += 4)
    {
        const auto word = (juce::uint32) data[i] | ((juce::uint32) data[i + 1] << 8) | ((juce::uint32) data[i + 2] << 16)
                        | ((juce::uint32) data[i + 3] << 24);
        const auto start = (juce::int64) (word % (juce::uint32) std::max<juce::int64> (1, std::min<juce::int64> (reader->lengthInSamples + 2048, 0x7fffffff))) - 1024;
        reader->read (&block, 0, block.getNumSamples(), start, true, true);
    }
    return 0;
}
