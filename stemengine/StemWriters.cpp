#include "StemWriters.h"

namespace brimza::stems
{
bool StemWriters::open (const juce::File& folder, double sampleRate, int channels, juce::String& error)
{
    juce::WavAudioFormat wav;
    for (size_t s = 0; s < 4; ++s)
    {
        const auto target = folder.getChildFile (names[s]);
        files[s] = std::make_unique<juce::TemporaryFile> (target);
        std::unique_ptr<juce::OutputStream> stream (files[s]->getFile().createOutputStream().release());
        if (stream != nullptr)
            writers[s].reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writers[s] == nullptr)
        {
            error = "Could not write " + target.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now
    }
    return true;
}

bool StemWriters::write (const juce::AudioBuffer<float> (&stems)[4], int count, juce::String& error)
{
    const juce::AudioBuffer<float>* const all[4] = { &stems[0], &stems[1], &stems[2], &stems[3] };
    return write (all, 0, count, error);
}

bool StemWriters::write (const juce::AudioBuffer<float>* const (&stems)[4], int start, int count, juce::String& error)
{
    for (size_t s = 0; s < 4; ++s)
        if (! writers[s]->writeFromAudioSampleBuffer (*stems[s], start, count))
        {
            error = "Could not write " + files[s]->getTargetFile().getFullPathName() + " (disk full?)";
            return false;
        }
    return true;
}

bool StemWriters::finish (juce::String& error)
{
    for (size_t s = 0; s < 4; ++s)
    {
        const bool flushed = writers[s]->flush();
        writers[s].reset();
        if (! flushed || ! files[s]->overwriteTargetFileWithTemporary())
        {
            error = "Could not write " + files[s]->getTargetFile().getFullPathName() + " (disk full?)";
            return false;
        }
    }
    return true;
}
} // namespace brimza::stems
