#pragma once

#include "app/editor/PluginEditor.h"
#include "platform/DataFolders.h"
#include "support/GuiTestTools.h"
#include "support/ProcessorFixture.h"
#include "support/ZamCatalogue.h"

#include <gtest/gtest.h>

#include <memory>

namespace brimza::test
{
// A processor and its editor built without a display; dialogs are caught.
// Each test starts without data folders; a subclass may save a catalogue
// first (the inventory restores it when the processor is built).
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folders::performanceDataDirectory().deleteRecursively();
        folders::korvaneLibraryDirectory().deleteRecursively();
        prepareFiles();
        build();
    }

    void TearDown() override
    {
        editor = nullptr;
        processor = nullptr;
    }

    virtual void prepareFiles() {}

    void build()
    {
        editor = nullptr;
        processor = nullptr;
        processor = makeStandaloneProcessor();
        editor.reset (static_cast<BrimzaPlugKORVANEAudioProcessorEditor*> (processor->createEditor()));
    }

    FxBusRack& rack() { return processor->fxRack; }
    juce::String caption() const { return editor->fxRackButton.getButtonText(); }
    juce::String slotName (int bus, int slot) { return rack().getSlotStatus (bus, slot).name; }

    // A plug-in whose bundle does not exist: our own host fails at once and
    // the framework's refusal arrives later from the message loop.
    static juce::PluginDescription missingPlugin (const juce::String& name, const juce::String& category)
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.category = category;
        d.manufacturerName = "Nowhere Audio";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nonexistent/" + name + ".vst3";
        d.uniqueId = name.hashCode();
        return d;
    }

    DialogRecorder dialogs;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessor> processor;
    std::unique_ptr<BrimzaPlugKORVANEAudioProcessorEditor> editor;
};

class EditorWithZamFixture : public EditorFixture
{
protected:
    void prepareFiles() override { zam = writeZamCatalogue(); }
    juce::Array<juce::PluginDescription> zam;
};
} // namespace brimza::test
