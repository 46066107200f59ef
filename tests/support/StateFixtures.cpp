#include "support/StateFixtures.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace brimza::test
{
juce::ValueTree treeOfBlob (const juce::MemoryBlock& blob)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

juce::MemoryBlock blobOfTree (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    if (auto xml = tree.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

juce::MemoryBlock stateOf (BrimzaPlugKORVANEAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

namespace
{
juce::File drumLoop (const juce::File& file, double seconds, DrumPattern::Style style)
{
    DrumPattern pattern;
    pattern.bpm = 120.0;
    pattern.seconds = seconds;
    pattern.style = style;
    EXPECT_TRUE (writeWav (file, synthesiseDrums (pattern), pattern.sampleRate));
    return file;
}

juce::File drumKitSample (const juce::File& folder, const juce::String& kitPath)
{
    const juce::File source ("/usr/share/hydrogen/data/drumkits/" + kitPath);
    const auto copy = folder.getChildFile (source.getFileName());
    EXPECT_TRUE (source.copyFileTo (copy)) << kitPath;
    return copy;
}
} // namespace

DeckMaterial::DeckMaterial (const juce::String& folderName)
    : folder (testFolder (folderName)),
      song (drumLoop (folder.getChildFile ("Night Song.wav"), 8.0, DrumPattern::Style::fourOnTheFloor)),
      tag (drumLoop (folder.getChildFile ("Tag Loop.wav"), 4.0, DrumPattern::Style::backBeat)),
      kick (drumKitSample (folder, "GMRockKit/Kick-Hard.wav")),
      snare (drumKitSample (folder, "GMRockKit/Snare-Hard.wav")),
      clap (drumKitSample (folder, "TR808EmulationKit/808_Clap.flac"))
{
}

void setActiveSlotMode (StandaloneDeck& deck, int slot, int mode)
{
    const auto bank = (size_t) deck.activeBank.load();
    deck.slotModes[(size_t) slot].store (mode);
    deck.bankModes[bank][(size_t) slot].store (mode);
}

void fillDeck (BrimzaPlugKORVANEAudioProcessor& p, const DeckMaterial& m)
{
    auto& deck = p.deck;
    ASSERT_TRUE (deck.loadSong (m.song));
    p.songDidChange();
    ASSERT_TRUE (deck.loadTag (0, m.tag));
    ASSERT_TRUE (deck.loadTag (1, m.kick));
    deck.tagTrimStart[0].store (0.5);
    deck.tagTrimEnd[0].store (3.25);
    deck.tagTrimStart[1].store (0.0);
    deck.tagTrimEnd[1].store (-1.0);

    deck.setSampleBank (0);
    deck.loadSample (0, m.kick);
    deck.loadSample (3, m.clap);
    setActiveSlotMode (deck, 3, 2);
    deck.setSampleBank (2);
    deck.loadSample (1, m.snare);
    deck.loadSample (4, m.song); // the song again, as a sample
    setActiveSlotMode (deck, 1, 1);

    deck.quantizeIndex.store (6);
    deck.inputMode.store (0);
}
} // namespace brimza::test
