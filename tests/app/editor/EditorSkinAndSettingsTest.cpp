// The editor's skin (stored file, chooser, start-up, SKIN and SKIN OFF), the
// SETTINGS menu, MAX READ, and global keys with a scripted system monitor.
#include "support/DeckFixture.h"
#include "support/EditorFixture.h"
#include "support/JuceStringPrinting.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <map>

using namespace brimza;
using namespace brimza::test;

namespace
{
// Also catches file choosers, answered by the test.
class ChooserRecorder : public DialogRecorder
{
public:
    void fileChooser (const dialogs::FileRequest& request, std::function<void (const juce::File&)> onResult) override
    {
        choosers.push_back ({ request, std::move (onResult) });
    }

    void answer (const juce::File& file)
    {
        auto last = std::move (choosers.back());
        choosers.pop_back();
        last.second (file);
    }

    std::vector<std::pair<dialogs::FileRequest, std::function<void (const juce::File&)>>> choosers;
};

juce::File writePicture (const juce::String& name, juce::Colour colour, int size = 16)
{
    juce::Image image (juce::Image::RGB, size, size, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    auto& format = name.endsWithIgnoreCase (".png") ? static_cast<juce::ImageFileFormat&> (png) : jpeg;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    auto file = testFolder ("chosen skins").getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    return file;
}

juce::File writeDamaged (const juce::String& name)
{
    const auto good = writePicture ("whole-" + name, juce::Colours::green, 64);
    juce::MemoryBlock bytes;
    good.loadFileAsData (bytes);
    auto file = good.getSiblingFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() / 3));
    return file;
}

juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
{
    auto file = testFolder ("chosen skins").getChildFile (name);
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

class EditorSkinTest : public EditorFixture
{
protected:
    juce::StringArray storedSkins() const
    {
        juce::StringArray names;
        for (const auto& f : editor->getSkinFolder().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    FaceplateSkinOverlay& overlay() { return editor->skinOverlay; }

    void chooseSkinFile (const juce::File& file)
    {
        editor->chooseSkin();
        ASSERT_EQ (chooser.choosers.size(), 1u);
        chooser.answer (file);
    }

    ChooserRecorder chooser; // installed after the fixture's recorder
};

// A system monitor that can be allowed or refused, and whose key handler the
// test drives.
struct ScriptedKeys
{
    bool trusted = true;
    platform::GlobalKeyObserver::Handler handler;
    std::map<juce::String, bool> defaults;
};

class ScriptedObserver : public platform::GlobalKeyObserver
{
public:
    explicit ScriptedObserver (ScriptedKeys& k) : keys (k) {}
    bool isTrusted() override { return keys.trusted; }
    void requestTrust() override {}
    void* addMonitor (Handler h) override
    {
        keys.handler = std::move (h);
        return &keys;
    }
    void removeMonitor (void*) override { keys.handler = nullptr; }

private:
    ScriptedKeys& keys;
};

class ScriptedDefaults : public platform::UserDefaults
{
public:
    explicit ScriptedDefaults (ScriptedKeys& k) : keys (k) {}
    bool getBool (const juce::String& key) override { return keys.defaults[key]; }
    void setBool (const juce::String& key, bool value) override { keys.defaults[key] = value; }

private:
    ScriptedKeys& keys;
};

class EditorGlobalKeysTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->globalKeysEnabled = false;
        editor->hotkeyMonitor = std::make_unique<GlobalHotkeyMonitor> (
            [e = editor.get()] (wchar_t key, bool down, juce::ModifierKeys mods) { e->globalHotkey (key, down, mods); },
            std::make_unique<ScriptedObserver> (keys), std::make_unique<ScriptedDefaults> (keys));
    }

    void TearDown() override
    {
        editor->hotkeyMonitor = nullptr;
        EditorFixture::TearDown();
    }

    void systemKey (const juce::String& characters, bool down, bool control, bool alt = false)
    {
        ASSERT_TRUE (keys.handler != nullptr);
        platform::GlobalKeyEvent event;
        event.characters = characters;
        event.keyDown = down;
        event.control = control;
        event.alt = alt;
        keys.handler (event);
    }

    ScriptedKeys keys;
};
} // namespace

//==============================================================================
TEST_F (EditorSkinTest, TheSkinStartsOffWithTheBuiltInPictureAndTheToggleShowsIt)
{
    EXPECT_FALSE (overlay().skinShown);
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (overlay().skinImage, editor->logoImage);
    EXPECT_EQ (editor->skinToggleButton.getButtonText(), "SKIN OFF");
    // The readability row in use until MAX READ is first clicked.
    EXPECT_FLOAT_EQ (overlay().imageOpacity, 0.85f);
    EXPECT_FLOAT_EQ (overlay().glowLevel, 0.42f);

    click (editor->skinToggleButton);
    EXPECT_TRUE (overlay().skinShown);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_EQ (overlay().getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->skinToggleButton.getButtonText(), "SKIN ON");

    // Hidden while the Sketch screen shows; back with the Korvane surface.
    processor->appMode.store (1);
    editor->refreshModeSurface();
    EXPECT_FALSE (overlay().isVisible());
    editor->setSkinWrapEnabled (true);
    EXPECT_FALSE (overlay().isVisible());
    processor->appMode.store (0);
    editor->refreshModeSurface();
    EXPECT_TRUE (overlay().isVisible());

    click (editor->skinToggleButton);
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_EQ (editor->skinToggleButton.getButtonText(), "SKIN OFF");
}

TEST_F (EditorSkinTest, AChosenPictureIsStoredAsTheOnlySkinFileAndShown)
{
    editor->chooseSkin();
    ASSERT_EQ (chooser.choosers.size(), 1u);
    const auto& request = chooser.choosers[0].first;
    EXPECT_EQ (request.title, "Choose a BrimzaPlug skin");
    EXPECT_EQ (request.patterns, "*.png;*.jpg;*.jpeg");
    EXPECT_EQ (request.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    chooser.answer (writePicture ("first.png", juce::Colours::red));
    EXPECT_EQ (storedSkins(), juce::StringArray ({ "active-skin.png" }));

    chooseSkinFile (writePicture ("Second.JPG", juce::Colours::blue, 24));
    EXPECT_EQ (storedSkins(), juce::StringArray ({ "active-skin.jpg" }));
    EXPECT_EQ (overlay().skinImage.getWidth(), 24);
    EXPECT_TRUE (overlay().skinShown);
    EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN FILE");
    EXPECT_EQ (editor->skinToggleButton.getButtonText(), "SKIN ON");

    // The stored file itself chosen again is kept, not deleted.
    chooseSkinFile (editor->getSkinFolder().getChildFile ("active-skin.jpg"));
    EXPECT_EQ (storedSkins(), juce::StringArray ({ "active-skin.jpg" }));
    EXPECT_EQ (overlay().skinImage.getWidth(), 24);

    // The next start shows the stored skin's picture (switched off).
    build();
    EXPECT_EQ (editor->skinOverlay.skinImage.getWidth(), 24);
    EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN FILE");
    EXPECT_FALSE (editor->skinOverlay.skinShown);
}

TEST_F (EditorSkinTest, ADamagedOrMissingChoiceChangesNothing)
{
    chooseSkinFile (writePicture ("kept.png", juce::Colours::red, 20));
    editor->setSkinWrapEnabled (false);
    const auto kept = overlay().skinImage;

    const std::pair<const char*, juce::File> refused[] = {
        { "cancelled", juce::File() },
        { "gone", testFolder ("chosen skins").getChildFile ("gone.png") },
        { "damaged png", writeDamaged ("damaged.png") },
        { "damaged jpeg", writeDamaged ("damaged.jpg") },
        // These crashed the program inside the framework's image loaders.
        { "png signature cut to 5 bytes", writeBytes ("short.png", juce::MemoryBlock ("\x89PNG\r", 5)) },
        { "png signature with a wrong byte", writeBytes ("broken.png", juce::MemoryBlock ("\x89PNG\r\n\0\n\0\0\0\rIHDR", 16)) },
        { "gif named png", writeBytes ("animated.png", juce::MemoryBlock ("GIF89a\xff\xff\xff\xff\xf0\0\0", 13)) },
    };
    for (const auto& [what, file] : refused)
    {
        SCOPED_TRACE (what);
        chooseSkinFile (file);
        EXPECT_EQ (storedSkins(), juce::StringArray ({ "active-skin.png" }));
        EXPECT_EQ (overlay().skinImage, kept);
        EXPECT_FALSE (overlay().skinShown);
    }
}

TEST_F (EditorSkinTest, ADamagedStoredSkinStartsWithTheBuiltInPicture)
{
    const auto damaged = writeDamaged ("stored.png");
    ASSERT_TRUE (editor->getSkinFolder().createDirectory());
    ASSERT_TRUE (damaged.copyFileTo (editor->getSkinFolder().getChildFile ("active-skin.png")));
    build();
    EXPECT_EQ (editor->skinOverlay.skinImage, editor->logoImage);
    EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN DEFAULT");
}

TEST_F (EditorSkinTest, ShiftClickOnSkinRemovesTheStoredSkinAndShowsTheBuiltInPicture)
{
    for (bool withStoredSkin : { true, false })
    {
        SCOPED_TRACE (withStoredSkin);
        if (withStoredSkin)
            chooseSkinFile (writePicture ("removed.png", juce::Colours::red));
        editor->setSkinWrapEnabled (false);

        click (editor->skinButton, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
        EXPECT_TRUE (chooser.choosers.empty());
        EXPECT_TRUE (storedSkins().isEmpty());
        EXPECT_EQ (overlay().skinImage, editor->logoImage);
        EXPECT_TRUE (overlay().skinShown);
        EXPECT_EQ (editor->skinButton.getButtonText(), "SKIN DEFAULT");
    }

    // Without Shift the button opens the chooser.
    click (editor->skinButton);
    EXPECT_EQ (chooser.choosers.size(), 1u);
}

//==============================================================================
TEST_F (EditorSkinTest, TheSettingsMenuNamesTheStateAndClicksTheMatchingButton)
{
    struct Case
    {
        bool bypassed, skinShown, maxRead;
        const char *rackItem, *skinItem, *readItem;
    };
    const Case cases[] = {
        { false, false, false, "BYPASS FX RACK", "SKIN ON", "MAX READABILITY ON" },
        { true, true, true, "ENABLE FX RACK", "SKIN OFF", "MAX READABILITY OFF" },
    };
    for (const auto& c : cases)
    {
        processor->fxRack.rackBypassed.store (c.bypassed);
        editor->setSkinWrapEnabled (c.skinShown);
        editor->maxReadability = c.maxRead;
        editor->settingsClicked();
        ASSERT_EQ (chooser.menus.size(), 1u);
        EXPECT_EQ (chooser.menus[0].anchor, &editor->settingsButton);

        juce::StringArray texts;
        for (const auto& e : entriesOf (chooser.menus[0].menu))
        {
            texts.add (e.separator ? "-" : juce::String (e.id) + " " + e.text);
            EXPECT_TRUE (e.separator || (e.enabled && ! e.ticked));
        }
        EXPECT_EQ (texts.joinIntoString ("|"), juce::String ("1 NEW SET|2 FX RACK|3 ") + c.rackItem + "|-|4 LOAD SKIN|5 "
                                                   + c.skinItem + "|6 " + c.readItem + "|7 BRIMZA LINK");
        chooser.choose (0); // dismissed: nothing
    }

    // Each choice clicks its button, whose handler runs from the message loop.
    processor->fxRack.rackBypassed.store (true);
    editor->setSkinWrapEnabled (false);
    editor->maxReadability = false;
    const auto choose = [&] (int id) {
        editor->settingsClicked();
        chooser.choose (id);
    };
    choose (3);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! processor->fxRack.rackBypassed.load(); }));
    choose (5);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return overlay().skinShown; }));
    choose (6);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return editor->maxReadability; }));
    choose (4);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return chooser.choosers.size() == 1u; }));
}

TEST_F (EditorSkinTest, MaxReadSwitchesBetweenTheTwoReadabilityRows)
{
    struct Row
    {
        const char* text;
        float opacity, shade, light, scanlines, glow;
    };
    const Row rows[] = { { "MAX READ ON", 0.80f, 0.30f, 0.18f, 0.01f, 0.68f },
                         { "MAX READ", 0.85f, 0.10f, 0.09f, 0.022f, 0.42f },
                         { "MAX READ ON", 0.80f, 0.30f, 0.18f, 0.01f, 0.68f } };
    for (const auto& r : rows)
    {
        click (editor->maxReadButton);
        EXPECT_EQ (editor->maxReadButton.getButtonText(), r.text);
        EXPECT_FLOAT_EQ (overlay().imageOpacity, r.opacity);
        EXPECT_FLOAT_EQ (overlay().shadeLevel, r.shade);
        EXPECT_FLOAT_EQ (overlay().lightLevel, r.light);
        EXPECT_FLOAT_EQ (overlay().scanlineLevel, r.scanlines);
        EXPECT_FLOAT_EQ (overlay().glowLevel, r.glow);
    }
}

//==============================================================================
TEST_F (EditorGlobalKeysTest, HotkeysButtonSwitchesTheMonitorAndShowsWhatTheSystemAllowed)
{
    click (editor->hotkeysButton);
    EXPECT_TRUE (editor->globalKeysEnabled);
    EXPECT_NE (keys.handler, nullptr);
    EXPECT_EQ (editor->hotkeysButton.getButtonText(), "GLOBAL KEYS ON");
    click (editor->hotkeysButton);
    EXPECT_FALSE (editor->globalKeysEnabled);
    EXPECT_EQ (keys.handler, nullptr);
    EXPECT_EQ (editor->hotkeysButton.getButtonText(), "GLOBAL KEYS OFF");

    keys.trusted = false; // refused by the system
    for (int i = 0; i < 2; ++i)
    {
        click (editor->hotkeysButton);
        EXPECT_FALSE (editor->globalKeysEnabled);
        EXPECT_EQ (editor->hotkeysButton.getButtonText(), "GLOBAL KEYS OFF");
    }

    editor->hotkeyMonitor = nullptr;
    click (editor->hotkeysButton);
    EXPECT_FALSE (editor->globalKeysEnabled);
    EXPECT_EQ (editor->hotkeysButton.getButtonText(), "GLOBAL KEYS OFF");
}

TEST_F (EditorGlobalKeysTest, CtrlKeysFromOtherApplicationsPlayThePadsAndReleaseThem)
{
    processor->appMode.store (1); // pad presses and releases show as bit masks
    auto& pressed = processor->sketchEngine.pressedPads;
    auto& released = processor->sketchEngine.releasedPads;
    click (editor->hotkeysButton);
    ASSERT_TRUE (editor->globalKeysEnabled);

    systemKey ("q", true, false); // without Ctrl: nothing
    EXPECT_EQ (pressed.exchange (0), 0);
    systemKey ("Q", true, true);
    EXPECT_EQ (pressed.exchange (0), 1 << 4);
    systemKey ("q", false, true);
    EXPECT_EQ (released.exchange (0), 1 << 4);

    // A 'z' key-up releases pad 12 even when its press came another way.
    systemKey ("z", false, true);
    EXPECT_EQ (released.exchange (0), 1 << 12);

    // Switched off, the editor ignores keys still delivered.
    click (editor->hotkeysButton);
    editor->globalHotkey ('w', true, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (pressed.exchange (0), 0);
}

TEST_F (EditorGlobalKeysTest, ACtrlDigitKeyUpStopsItsGateSampleOnlyWhenItIsTheSong)
{
    auto& p = *processor;
    p.prepareToPlay (48000.0, 512);
    DrumPattern pattern;
    pattern.seconds = 4.0;
    pattern.sampleRate = 48000.0;
    for (int slot : { 1, 2 })
    {
        p.deck.loadSample (slot, writeDrumFile ("global gate " + juce::String (slot), pattern));
        p.deck.slotModes[(size_t) slot].store (1);
    }
    click (editor->hotkeysButton);

    const auto sounds = [&] { return p.deck.song.transport.isPlaying() || p.deck.pendingTrigger.load() >= 0.0; };

    p.triggerStandaloneSample (2, true); // the song comes from slot 2
    ASSERT_TRUE (waitForDeckLoads (p));
    systemKey ("2", false, true);        // slot 1's key-up: another slot's song keeps playing
    EXPECT_EQ (p.heldSampleSlot.load(), 2);
    EXPECT_TRUE (sounds());
    systemKey ("3", false, true, true); // with Alt: not a sample release
    EXPECT_TRUE (sounds());
    systemKey ("3", false, true);
    EXPECT_EQ (p.heldSampleSlot.load(), -1);
    EXPECT_FALSE (sounds());
}
