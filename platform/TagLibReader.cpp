#include "platform/TagLibReader.h"

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <algorithm>

namespace brimza::platform::taglib
{
namespace
{
// The library reports damaged tags on stderr; a damaged tag is ordinary here.
class Silent final : public TagLib::DebugListener
{
public:
    void printMessage (const TagLib::String&) override {}
};

void silenceOnce()
{
    static Silent silent;
    static const bool done = [] {
        TagLib::setDebugListener (&silent);
        return true;
    }();
    juce::ignoreUnused (done);
}

void add (std::vector<Picture>& out, int type, const TagLib::String& mime, const TagLib::ByteVector& data)
{
    if (data.isEmpty() || mime == "-->")
        return;
    out.push_back ({ type, juce::MemoryBlock (data.data(), data.size()) });
}

void addId3 (std::vector<Picture>& out, TagLib::ID3v2::Tag* tag)
{
    if (tag == nullptr)
        return;
    for (auto* frame : tag->frameList ("APIC"))
        if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame))
            add (out, (int) picture->type(), picture->mimeType(), picture->picture());
}

void addFlac (std::vector<Picture>& out, const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    for (auto* picture : list)
        if (picture != nullptr)
            add (out, (int) picture->type(), picture->mimeType(), picture->data());
}

} // namespace

std::vector<Picture> pictures (const juce::File& file)
{
    silenceOnce();
    std::vector<Picture> out;
    if (! file.existsAsFile())
        return out;

    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);
    auto* any = ref.file();
    if (any == nullptr || ! any->isValid())
        return out;

    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (any))
        addId3 (out, mpeg->ID3v2Tag());
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (any))
        addFlac (out, flac->pictureList());
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*> (any))
        addFlac (out, vorbis->tag() != nullptr ? vorbis->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>());
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (any))
        addFlac (out, opus->tag() != nullptr ? opus->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>());
    else if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*> (any))
        addFlac (out, oggFlac->tag() != nullptr ? oggFlac->tag()->pictureList() : TagLib::List<TagLib::FLAC::Picture*>());
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (any))
        addId3 (out, wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (any))
        addId3 (out, aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (any))
    {
        if (auto* tag = mp4->tag(); tag != nullptr && tag->contains ("covr"))
            for (const auto& cover : tag->item ("covr").toCoverArtList())
                add (out, 3, {}, cover.data());
    }

    std::stable_sort (out.begin(), out.end(), [] (const Picture& a, const Picture& b) { return a.type == 3 && b.type != 3; });
    return out;
}

juce::String tempo (const juce::File& file)
{
    silenceOnce();
    if (! file.existsAsFile())
        return {};
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);
    if (ref.file() == nullptr || ! ref.file()->isValid())
        return {};
    const auto properties = ref.file()->properties();
    const auto found = properties.find ("BPM");
    if (found == properties.end() || found->second.isEmpty())
        return {};
    return juce::String::fromUTF8 (found->second.front().toCString (true)).trim();
}
} // namespace brimza::platform::taglib
