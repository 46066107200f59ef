#include "support/SongEncodings.h"
#include "support/AudioSynthesis.h"

namespace brimza::test
{
const std::vector<SongEncoding>& songEncodings()
{
    static const std::vector<SongEncoding> encodings {
        { "wav", "song.wav", {} },
        { "aiff", "song.aiff", { "sox", "$in", "$out" } },
        { "aif", "song.aif", { "sox", "$in", "-t", "aiff", "$out" } },
        { "flac", "song.flac", { "flac", "--silent", "-f", "-o", "$out", "$in" } },
        { "ogg_vorbis", "song.ogg", { "oggenc", "--quiet", "-q", "5", "-o", "$out", "$in" } },
        { "ogg_opus", "song.ogg", { "opusenc", "--quiet", "--bitrate", "96", "$in", "$out" } },
        { "mp3_cbr", "song.mp3", { "lame", "--quiet", "-b", "192", "$in", "$out" } },
        { "mp3_vbr", "song.mp3", { "lame", "--quiet", "-V", "2", "$in", "$out" } },
        { "m4a_aac", "song.m4a",
          { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "$in", "-c:a", "aac", "-aac_pns", "0", "-b:a", "192k", "$out" } },
        { "mp4_aac", "song.mp4",
          { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "$in", "-c:a", "aac", "-aac_pns", "0", "-b:a", "160k", "$out" } },
        { "m4a_alac", "song.m4a", { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", "$in", "-c:a", "alac", "$out" } },
        { "opus", "song.opus", { "opusenc", "--quiet", "--bitrate", "160", "$in", "$out" } },
    };
    return encodings;
}

const SongEncoding* findSongEncoding (const juce::String& name)
{
    for (const auto& e : songEncodings())
        if (name == e.name)
            return &e;
    return nullptr;
}

juce::String makeSong (const SongEncoding& encoding, const juce::File& wav, const juce::File& target)
{
    target.getParentDirectory().createDirectory();
    target.deleteFile();
    if (encoding.command.empty())
        return wav.copyFileTo (target) ? juce::String() : "cannot copy " + wav.getFullPathName();

    juce::StringArray command;
    for (auto* part : encoding.command)
        command.add (juce::String (part).replace ("$in", wav.getFullPathName()).replace ("$out", target.getFullPathName()));
    juce::String output;
    const int code = runCommand (command, &output, 300000);
    if (code != 0 || ! target.existsAsFile())
        return command.joinIntoString (" ") + " failed (" + juce::String (code) + "): " + output;
    return {};
}

void PrintTo (const SongEncoding& encoding, std::ostream* out)
{
    *out << encoding.name;
}
} // namespace brimza::test
