// Compares the cover and the tempo tag this program reads from each song file
// with what TagLib reads from it, read here straight through the library's own
// classes: the picture a reader of the library would show (the first front
// cover holding image bytes, else the first picture holding image bytes) and
// its "BPM" property.
//
//   brimza_tag_compare FOLDER...   (every song file below each folder)
//
// One line per file that disagrees, then the count of files that agree.
// A cover agrees when both sides find none, or when both decode to images of
// the same size and pixels (a picture neither side can decode counts as none).
// Tempo tags agree when both are empty or name the same number.
#include "deck/CoverArt.h"
#include "platform/FileTags.h"
#include "platform/ImageDecoding.h"
#include "platform/SongFormats.h"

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

#include <cstdio>

namespace
{
struct Quiet final : TagLib::DebugListener
{
    void printMessage (const TagLib::String&) override {}
};

struct Picture
{
    bool front = false;
    TagLib::ByteVector data;
};

void fromId3 (std::vector<Picture>& out, TagLib::ID3v2::Tag* tag)
{
    if (tag == nullptr)
        return;
    for (auto* frame : tag->frameList ("APIC"))
        if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*> (frame); p != nullptr && p->mimeType() != "-->")
            out.push_back ({ p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover, p->picture() });
}

void fromFlac (std::vector<Picture>& out, const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    for (auto* p : list)
        if (p != nullptr && p->mimeType() != "-->")
            out.push_back ({ p->type() == TagLib::FLAC::Picture::FrontCover, p->data() });
}

struct Reading
{
    juce::Image cover;
    juce::String tempo;
    juce::String coverNote; // "none", or "WxH" of the decoded image
};

// What TagLib reads.
Reading readWithTagLib (const juce::File& file)
{
    Reading r;
    TagLib::FileRef ref (file.getFullPathName().toRawUTF8(), false);
    auto* any = ref.file();
    if (any == nullptr || ! any->isValid())
        return r;

    std::vector<Picture> pictures;
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*> (any))
        fromId3 (pictures, mpeg->ID3v2Tag());
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*> (any))
        fromFlac (pictures, flac->pictureList());
    else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*> (any))
        fromFlac (pictures, vorbis->tag()->pictureList());
    else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*> (any))
        fromFlac (pictures, opus->tag()->pictureList());
    else if (auto* oggFlac = dynamic_cast<TagLib::Ogg::FLAC::File*> (any))
        fromFlac (pictures, oggFlac->tag()->pictureList());
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*> (any))
        fromId3 (pictures, wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr);
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*> (any))
        fromId3 (pictures, aiff->hasID3v2Tag() ? aiff->tag() : nullptr);
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (any))
    {
        if (auto* tag = mp4->tag(); tag != nullptr && tag->contains ("covr"))
            for (const auto& cover : tag->item ("covr").toCoverArtList())
                pictures.push_back ({ true, cover.data() });
    }

    const Picture* chosen = nullptr;
    for (const auto& p : pictures)
        if (p.front && ! p.data.isEmpty())
        {
            chosen = &p;
            break;
        }
    if (chosen == nullptr)
        for (const auto& p : pictures)
            if (! p.data.isEmpty())
            {
                chosen = &p;
                break;
            }
    if (chosen != nullptr)
        r.cover = brimza::platform::decodeImage (chosen->data.data(), chosen->data.size());

    const auto properties = any->properties();
    if (const auto found = properties.find ("BPM"); found != properties.end() && ! found->second.isEmpty())
        r.tempo = juce::String::fromUTF8 (found->second.front().toCString (true)).trim();
    return r;
}

// A reader with no audio: only carries the tempo metadata.
struct TagsOnly final : juce::AudioFormatReader
{
    TagsOnly() : juce::AudioFormatReader (nullptr, "tags") {}
    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

// What this program reads: the deck's cover and the tempo the analysis takes.
Reading readWithProgram (const juce::File& file)
{
    Reading r;
    r.cover = brimza::findCoverArt (file);
    TagsOnly reader;
    brimza::filetags::addTempoMetadata (reader, file);
    for (const char* key : { "BPM", "TBPM", "TBP", "tempo" })
        if (const auto value = reader.metadataValues[key].trim(); value.isNotEmpty())
        {
            r.tempo = value;
            break;
        }
    return r;
}

juce::String describe (const juce::Image& image)
{
    return image.isValid() ? juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()) : "none";
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (! a.isValid())
        return true;
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

bool sameTempo (const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return a == b || std::abs (a.getDoubleValue() - b.getDoubleValue()) < 1.0e-6;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    static Quiet quiet;
    TagLib::setDebugListener (&quiet);

    int files = 0, agree = 0, withCover = 0, withTempo = 0;
    for (int i = 1; i < argc; ++i)
    {
        auto found = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]))
                         .findChildFiles (juce::File::findFiles, true, "*");
        found.sort();
        for (const auto& file : found)
        {
            if (! brimza::songformats::hasSongExtension (file))
                continue;
            ++files;
            const auto theirs = readWithTagLib (file);
            const auto ours = readWithProgram (file);
            withCover += theirs.cover.isValid() ? 1 : 0;
            withTempo += theirs.tempo.isNotEmpty() ? 1 : 0;
            const bool cover = sameImage (theirs.cover, ours.cover);
            const bool tempo = sameTempo (theirs.tempo, ours.tempo);
            if (cover && tempo)
            {
                ++agree;
                continue;
            }
            std::printf ("DIFFERS %s:%s%s\n", file.getFullPathName().toRawUTF8(),
                         cover ? "" : (" cover TagLib " + describe (theirs.cover) + ", program " + describe (ours.cover)).toRawUTF8(),
                         tempo ? "" : (" tempo TagLib \"" + theirs.tempo + "\", program \"" + ours.tempo + "\"").toRawUTF8());
        }
    }
    std::printf ("%d song files, %d with a cover and %d with a tempo tag as TagLib reads them; %d agree (%.1f%%)\n",
                 files, withCover, withTempo, agree, files > 0 ? 100.0 * agree / files : 0.0);
    return 0;
}
