// The global hotkey monitor: installing and removing the system monitor, the
// once-per-user permission prompt, and what a key event turns into. The
// system is replaced by a scripted observer; a last test drives the real X11
// observer with keys generated on a private virtual X server.
#include "control/GlobalHotkeyMonitor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <map>

namespace
{
using brimza::GlobalHotkeyMonitor;
using brimza::platform::GlobalKeyEvent;

struct ScriptedSystem
{
    bool trusted = true;
    bool giveHandle = true;
    int prompts = 0;
    int installed = 0; // monitors currently installed
    int installs = 0;
    std::map<juce::String, bool> defaults;
    brimza::platform::GlobalKeyObserver::Handler handler;
};

class ScriptedObserver : public brimza::platform::GlobalKeyObserver
{
public:
    explicit ScriptedObserver (ScriptedSystem& s) : system (s) {}
    bool isTrusted() override { return system.trusted; }
    void requestTrust() override { ++system.prompts; }
    void* addMonitor (Handler h) override
    {
        if (! system.giveHandle)
            return nullptr;
        ++system.installed;
        ++system.installs;
        system.handler = std::move (h);
        return &system;
    }
    void removeMonitor (void* handle) override
    {
        EXPECT_EQ (handle, &system);
        --system.installed;
        system.handler = nullptr;
    }

private:
    ScriptedSystem& system;
};

class ScriptedDefaults : public brimza::platform::UserDefaults
{
public:
    explicit ScriptedDefaults (ScriptedSystem& s) : system (s) {}
    bool getBool (const juce::String& key) override { return system.defaults[key]; }
    void setBool (const juce::String& key, bool value) override { system.defaults[key] = value; }

private:
    ScriptedSystem& system;
};

struct Key
{
    wchar_t key;
    bool down;
    int modifiers;
    bool operator== (const Key& o) const { return key == o.key && down == o.down && modifiers == o.modifiers; }
};

std::ostream& operator<< (std::ostream& os, const Key& k)
{
    return os << "{" << (int) k.key << ", " << (k.down ? "down" : "up") << ", " << k.modifiers << "}";
}

struct MonitorFixture
{
    std::unique_ptr<GlobalHotkeyMonitor> make()
    {
        return std::make_unique<GlobalHotkeyMonitor> (
            [this] (wchar_t k, bool down, juce::ModifierKeys m) { keys.push_back ({ k, down, m.getRawFlags() }); },
            std::make_unique<ScriptedObserver> (system), std::make_unique<ScriptedDefaults> (system));
    }

    ScriptedSystem system;
    std::vector<Key> keys;
};

GlobalKeyEvent event (const juce::String& characters, bool down, bool shift = false, bool control = false, bool alt = false,
                      bool command = false)
{
    GlobalKeyEvent e;
    e.characters = characters;
    e.keyDown = down;
    e.shift = shift;
    e.control = control;
    e.alt = alt;
    e.command = command;
    return e;
}
} // namespace

TEST (GlobalHotkeys, WithPermissionOneMonitorIsInstalledAndRemoved)
{
    MonitorFixture f;
    auto monitor = f.make();
    EXPECT_FALSE (monitor->isInstalled());
    EXPECT_EQ (f.system.installed, 0);

    EXPECT_FALSE (monitor->setEnabled (false)); // nothing installed: nothing happens
    EXPECT_EQ (f.system.installs, 0);

    EXPECT_TRUE (monitor->setEnabled (true));
    EXPECT_TRUE (monitor->setEnabled (true));
    EXPECT_EQ (f.system.installs, 1);
    EXPECT_EQ (f.system.installed, 1);

    EXPECT_FALSE (monitor->setEnabled (false));
    EXPECT_EQ (f.system.installed, 0);
    EXPECT_TRUE (monitor->setEnabled (true));
    EXPECT_EQ (f.system.installed, 1);
    EXPECT_EQ (f.system.prompts, 0);
    EXPECT_FALSE (f.system.defaults[GlobalHotkeyMonitor::promptShownKey]);

    // Destroying the owner removes the system monitor before the callback goes.
    monitor.reset();
    EXPECT_EQ (f.system.installed, 0);
    EXPECT_EQ (f.system.handler, nullptr);
}

TEST (GlobalHotkeys, WithoutPermissionThePromptIsAskedForOncePerUser)
{
    MonitorFixture f;
    f.system.trusted = false;
    {
        auto monitor = f.make();
        EXPECT_FALSE (monitor->setEnabled (true));
        EXPECT_TRUE (f.system.defaults[GlobalHotkeyMonitor::promptShownKey]);
        EXPECT_EQ (f.system.prompts, 1);
        EXPECT_FALSE (monitor->setEnabled (true));
        EXPECT_EQ (f.system.prompts, 1);
        EXPECT_EQ (f.system.installs, 0);
    }

    // After a restart the flag still holds; once the permission is granted
    // the next switch-on installs the monitor.
    auto monitor = f.make();
    EXPECT_FALSE (monitor->setEnabled (true));
    EXPECT_EQ (f.system.prompts, 1);
    f.system.trusted = true;
    EXPECT_TRUE (monitor->setEnabled (true));
    EXPECT_EQ (f.system.installed, 1);
    monitor->setEnabled (false);
    EXPECT_TRUE (f.system.defaults[GlobalHotkeyMonitor::promptShownKey]); // never cleared
}

TEST (GlobalHotkeys, NoHandleFromTheSystemMeansKeysAreOff)
{
    MonitorFixture f;
    f.system.giveHandle = false;
    auto monitor = f.make();
    EXPECT_FALSE (monitor->setEnabled (true));
    EXPECT_FALSE (monitor->isInstalled());
}

TEST (GlobalHotkeys, KeyEventsBecomeKeyDownAndShiftCtrlAltModifiers)
{
    using MK = juce::ModifierKeys;
    MonitorFixture f;
    auto monitor = f.make();
    ASSERT_TRUE (monitor->setEnabled (true));

    const std::vector<std::pair<GlobalKeyEvent, std::vector<Key>>> cases {
        // Control+Command+1: ctrl only; Command is not passed on.
        { event ("1", true, false, true, false, true), { { L'1', true, MK::ctrlModifier } } },
        { event ("1", false, false, true, false, true), { { L'1', false, MK::ctrlModifier } } },
        // Shift+Option with a letter.
        { event ("A", true, true, false, true), { { L'A', true, MK::shiftModifier | MK::altModifier } } },
        { event ("q", true), { { L'q', true, 0 } } },
        // Repeats of a held key are not filtered.
        { event ("q", true), { { L'q', true, 0 } } },
        // A key outside the Basic Multilingual Plane: its first UTF-16 unit.
        { event (juce::String::charToString ((juce::juce_wchar) 0x1F600), true), { { (wchar_t) 0xD83D, true, 0 } } },
        // Several characters: the first.
        { event ("xy", true), { { L'x', true, 0 } } },
        // No characters (a modifier alone, a function key): dropped.
        { event ("", true, true), {} },
    };

    for (const auto& [e, expected] : cases)
    {
        f.keys.clear();
        f.system.handler (e);
        EXPECT_EQ (f.keys, expected) << e.characters;
    }
}

TEST (GlobalHotkeys, AnEmptyCallbackDropsEvents)
{
    ScriptedSystem system;
    GlobalHotkeyMonitor monitor ({}, std::make_unique<ScriptedObserver> (system), std::make_unique<ScriptedDefaults> (system));
    ASSERT_TRUE (monitor.setEnabled (true));
    system.handler (event ("a", true)); // must not throw or crash
}

TEST (GlobalHotkeys, ThePromptFlagIsKeptInTheApplicationsPropertiesFile)
{
    // A user never asked (the test program's user has been).
    brimza::test::homeFolder().getChildFile (".config/BrimzaPlugKORVANE.settings").deleteFile();
    {
        auto defaults = brimza::platform::applicationUserDefaults();
        EXPECT_FALSE (defaults->getBool (GlobalHotkeyMonitor::promptShownKey));
        defaults->setBool (GlobalHotkeyMonitor::promptShownKey, true);
    }
    const auto file = brimza::test::homeFolder().getChildFile (".config/BrimzaPlugKORVANE.settings");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains (GlobalHotkeyMonitor::promptShownKey));
    EXPECT_TRUE (brimza::platform::applicationUserDefaults()->getBool (GlobalHotkeyMonitor::promptShownKey));
}

// The real X11 observer on a virtual X server of its own, with keys made by
// the XTest extension: a press and release in "another application" (this
// process has no focused window) reach the callback with the shift state.
TEST (GlobalHotkeys, X11KeysFromAnotherApplicationReachTheCallback)
{
    if (juce::File ("/usr/bin/Xvfb").existsAsFile() == false)
        GTEST_SKIP() << "Xvfb is not installed";

    // Find a free display number and start the server.
    int number = 90 + (int) (juce::Time::getMillisecondCounter() % 100);
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    const auto displayName = ":" + juce::String (number);
    juce::ChildProcess server;
    ASSERT_TRUE (server.start (juce::StringArray { "/usr/bin/Xvfb", displayName, "-nolisten", "tcp", "-screen", "0", "320x240x24" }, 0));
    struct Stop
    {
        juce::ChildProcess& p;
        ~Stop() { p.kill(); }
    } stop { server };

    Display* injector = nullptr;
    for (int i = 0; i < 400 && injector == nullptr; ++i)
    {
        injector = XOpenDisplay (displayName.toRawUTF8());
        if (injector == nullptr)
            juce::Thread::sleep (50);
    }
    ASSERT_NE (injector, nullptr) << "the virtual X server did not start";
    int ev, err, major, minor;
    if (! XTestQueryExtension (injector, &ev, &err, &major, &minor))
    {
        XCloseDisplay (injector);
        GTEST_SKIP() << "no XTest extension";
    }

    const auto previousDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    setenv ("DISPLAY", displayName.toRawUTF8(), 1);

    // The user has allowed it in the application's question.
    brimza::platform::applicationUserDefaults()->setBool (brimza::platform::globalKeysAllowedKey, true);

    std::vector<Key> keys;
    {
        GlobalHotkeyMonitor monitor ([&] (wchar_t k, bool down, juce::ModifierKeys m) { keys.push_back ({ k, down, m.getRawFlags() }); });
        ASSERT_TRUE (monitor.setEnabled (true));

        auto press = [&] (KeySym sym, bool down) {
            XTestFakeKeyEvent (injector, XKeysymToKeycode (injector, sym), down ? True : False, CurrentTime);
            XFlush (injector);
        };
        press (XK_a, true);
        press (XK_a, false);
        press (XK_Shift_L, true);
        press (XK_1, true);
        press (XK_1, false);
        press (XK_Shift_L, false);

        brimza::test::pumpMessagesUntil ([&] { return keys.size() >= 4; }, 20000);
        brimza::test::pumpMessages (100);

        EXPECT_FALSE (monitor.setEnabled (false));
        press (XK_b, true);
        press (XK_b, false);
        brimza::test::pumpMessages (200);
    }

    if (previousDisplay.isEmpty())
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", previousDisplay.toRawUTF8(), 1);
    XCloseDisplay (injector);

    const std::vector<Key> expected {
        { L'a', true, 0 },
        { L'a', false, 0 },
        { L'!', true, juce::ModifierKeys::shiftModifier },
        { L'!', false, juce::ModifierKeys::shiftModifier },
    };
    EXPECT_EQ (keys, expected);
}
