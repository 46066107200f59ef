#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace brimza::platform
{
// Decodes compressed songs through the system's FFmpeg libraries (libavformat,
// libavcodec, libswresample): AAC and ALAC in MP4 files, Opus, and MP3 with
// the encoder delay and padding of its LAME/Xing header trimmed. The framework's
// own MP3 reader keeps that delay and lands VBR seeks a frame away; here the
// timeline is the one a linear decode produces, and every read at any position
// returns exactly the samples a linear decode has there.
//
// The length is what the file's packets really hold (every packet is read
// once when the reader opens), never a header's word; audio reads past it are
// silence. Reading only: there is no writer.
class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    // The extensions this instance claims; the default set is the formats it
    // decodes better than the framework.
    explicit FfmpegAudioFormat (juce::StringArray extensions = defaultExtensions());

    static juce::StringArray defaultExtensions();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace brimza::platform
