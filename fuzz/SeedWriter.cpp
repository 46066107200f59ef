// Writes the fuzz targets' seeds: files as the program itself saves them
// (states, sets, the cue database, MIDI maps, Sketch sessions, the plug-in
// catalogue, link frames), plus tags and pictures of the kinds songs carry.
// Run by fuzz/write-seeds.sh; the output is kept under fuzz/corpus/.
#include "control/LinkFrames.h"
#include "control/MidiMapping.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>

namespace
{
juce::File corpus;

void seed (const juce::String& target, const juce::String& name, const void* data, size_t size)
{
    const auto file = corpus.getChildFile (target).getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

void seed (const juce::String& target, const juce::String& name, const juce::MemoryBlock& block)
{
    seed (target, name, block.getData(), block.getSize());
}

void seedFile (const juce::String& target, const juce::String& name, const juce::File& source)
{
    juce::MemoryBlock bytes;
    source.loadFileAsData (bytes);
    seed (target, name, bytes);
}

juce::MemoryBlock imageBytes (juce::ImageFileFormat& format, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 30), (juce::uint8) (y * 30), 128));
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void write32 (juce::MemoryOutputStream& out, juce::uint32 v, bool bigEndian)
{
    if (bigEndian)
        out.writeIntBigEndian ((int) v);
    else
        out.writeInt ((int) v);
}

juce::MemoryBlock flacPictureBlock (const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream out;
    write32 (out, 3, true);
    write32 (out, 9, true);
    out.write ("image/png", 9);
    write32 (out, 5, true);
    out.write ("Front", 5);
    for (juce::uint32 v : { 4u, 4u, 24u, 0u })
        write32 (out, v, true);
    write32 (out, (juce::uint32) picture.getSize(), true);
    out << picture;
    return out.getMemoryBlock();
}

juce::MemoryBlock vorbisComments (const juce::StringArray& entries)
{
    juce::MemoryOutputStream out;
    write32 (out, 6, false);
    out.write ("brimza", 6);
    write32 (out, (juce::uint32) entries.size(), false);
    for (const auto& e : entries)
    {
        write32 (out, (juce::uint32) e.getNumBytesAsUTF8(), false);
        out.write (e.toRawUTF8(), e.getNumBytesAsUTF8());
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock id3Tag (const juce::MemoryBlock& picture)
{
    juce::MemoryOutputStream frames;
    const auto frame = [&frames] (const char* id, const juce::MemoryBlock& payload) {
        frames.write (id, 4);
        frames.writeIntBigEndian ((int) payload.getSize()); // version 3: plain sizes
        frames.writeShort (0);
        frames << payload;
    };
    frame ("TBPM", juce::MemoryBlock ("\x00" "124", 4));
    frame ("TIT2", juce::MemoryBlock ("\x03" "Song \xc3\xa9", 8));
    juce::MemoryOutputStream apic;
    apic.write ("\x00image/png\x00\x03" "Cover\x00", 18);
    apic << picture;
    frame ("APIC", apic.getMemoryBlock());

    const auto body = frames.getMemoryBlock();
    juce::MemoryOutputStream out;
    out.write ("ID3\x03\x00\x00", 6);
    const auto n = (juce::uint32) body.getSize();
    for (int shift : { 21, 14, 7, 0 })
        out.writeByte ((char) ((n >> shift) & 0x7f));
    out << body;
    return out.getMemoryBlock();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    brimza::fuzz::startSandbox();
    auto& p = brimza::fuzz::processor();
    const auto song = brimza::fuzz::songsFolder().getChildFile ("song.wav");
    const auto tag = brimza::fuzz::songsFolder().getChildFile ("tag.flac");

    // States: a fresh processor, then one with a deck, cues and a Sketch session.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    seed ("StateRestore", "fresh-state", state);

    p.deck.loadSong (song);
    p.deck.loadTag (0, tag);
    p.performanceState.sceneIndex.store (2);
    p.performanceState.cues[0].store (0.25);
    p.sketchEngine.loadSourceIntoPad (0, tag);
    p.sketchEngine.pattern[0][1][2] = 1;
    p.sketchEngine.pattern[1][5][17] = 1;
    p.getStateInformation (state);
    seed ("StateRestore", "deck-and-sketch-state", state);
    const auto session = p.sketchEngine.createState().toXmlString();
    seed ("SketchState", "session.xml", session.toRawUTF8(), session.getNumBytesAsUTF8());
    {
        // The same session with its first clip only (a restore empties the
        // clips a session does not name): a twelfth of the size, for long
        // runs with a small maximum input length.
        auto tree = p.sketchEngine.createState();
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType ("CLIP") && (int) tree.getChild (i).getProperty ("index") > 0)
                tree.removeChild (i, nullptr);
        const auto oneClip = tree.toXmlString();
        seed ("SketchState", "session-one-clip.xml", oneClip.toRawUTF8(), oneClip.getNumBytesAsUTF8());
    }

    // A performance set with its assets.
    const auto setFile = brimza::fuzz::home().getChildFile ("Sets/seed.brimzaset");
    setFile.getParentDirectory().createDirectory();
    if (p.savePerformanceSet (setFile))
        seedFile ("SetLoad", "saved.brimzaset", setFile);
    p.getStateInformation (state);
    seed ("SetLoad", "bare-state.brimzaset", state);

    // The cue database.
    {
        const juce::ScopedLock sl (p.songCuesLock);
        p.songCues[p.cueIdentityForFile (song)] = { 0.5, 1, 1.5, 2, 2.5, -1, -1, -1, -1 };
        p.songCues[song.getFullPathName()] = { 0, -1, -1, -1, -1, -1, -1, -1, -1 };
    }
    p.saveGlobalCueDatabase();
    seedFile ("CueDatabase", "cue-points.json", p.getCueDatabaseFile());

    // MIDI maps.
    brimza::midi::MidiMappingSet mappings;
    mappings.add (0x00240090u, 0, 3, 0, 0);
    mappings.add (0x000701b0u, 0, 40, 1, 1);
    const auto mapText = brimza::midi::mappingsToJson (mappings);
    seed ("MidiMap", "map.json", mapText.toRawUTF8(), mapText.getNumBytesAsUTF8());
    {
        // The global map, as a processor leaves it when it is destroyed.
        auto other = brimza::fuzz::makeProcessor();
        other->midiMappings.add (0x00240090u, 0, 3, 0, 0);
        const auto global = other->getGlobalMidiSettingsFile();
        other.reset();
        seedFile ("MidiMap", "global-map.json", global);
    }

    // Link frames: the first byte sets the size of the pieces they arrive in.
    juce::MemoryOutputStream link;
    link.writeByte (7);
    for (const char* line : { "PAD\t3\t1\t0.8", "PAD\t3\t0", "CUE\t2", "TRIGGER\t1\t1", "FX_XYZ\t0\t0.2\t0.5\t0.9",
                              "FX_PRESET\t1", "FUNCTION\t0\t1", "ROLL_SIZE\t2" })
        link << brimza::linkframes::makeFrame (brimza::linkframes::makePacket ("CMD", line));
    link << brimza::linkframes::makeFrame (brimza::linkframes::makePacket ("STATE", "hello"));
    seed ("LinkStream", "commands", link.getMemoryBlock());

    // Pictures, and tags that carry them.
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    const auto pngBytes = imageBytes (png, 6, 4);
    seed ("Images", "picture.png", pngBytes);
    seed ("Images", "picture.jpg", imageBytes (jpeg, 6, 4));
    seed ("Tags", "id3.mp3", id3Tag (pngBytes));
    seed ("Tags", "flac-picture-block", flacPictureBlock (pngBytes));
    const auto pictureBase64 = juce::Base64::toBase64 (flacPictureBlock (pngBytes).getData(), flacPictureBlock (pngBytes).getSize());
    seed ("Tags", "vorbis-comments", vorbisComments ({ "BPM=124", "TITLE=Song", "METADATA_BLOCK_PICTURE=" + pictureBase64 }));
    seedFile ("Tags", "tag.flac", tag);

    // The plug-in catalogue and its quarantine.
    juce::KnownPluginList list;
    juce::PluginDescription d;
    d.name = "ZamDelay";
    d.pluginFormatName = "VST3";
    d.category = "Fx|Delay|Mono";
    d.manufacturerName = "Zam";
    d.version = "4.3";
    d.fileOrIdentifier = "/usr/lib/vst3/ZamDelay.vst3";
    d.uniqueId = 0x5a616d44;
    d.deprecatedUid = d.uniqueId;
    d.numInputChannels = d.numOutputChannels = 1;
    list.addType (d);
    list.addToBlacklist ("/usr/lib/vst3/Broken.vst3");
    const auto catalogue = list.createXml()->toString();
    seed ("PluginCatalogue", "Vst3Inventory.xml", catalogue.toRawUTF8(), catalogue.getNumBytesAsUTF8());
    seed ("PluginCatalogue", "quarantine.txt", juce::MemoryBlock ("/usr/lib/vst3/Broken.vst3\n", 26));

    std::printf ("seeds written to %s\n", corpus.getFullPathName().toRawUTF8());
    return 0;
}
