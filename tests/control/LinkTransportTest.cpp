// The link host over real loopback sockets: status texts, commands reaching
// the callback, status lines reaching the controller, the newest controller
// winning, malformed input, and the discovery announcement.
#include "control/BrimzaLink.h"
#include "support/LinkTestClient.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
using brimza::BrimzaLink;
using brimza::test::LinkTestClient;

// Collects what the link's connection threads hand to the command callback.
struct Received
{
    std::mutex mutex;
    std::vector<juce::StringArray> commands; // word first, then the arguments

    void install (BrimzaLink& link)
    {
        link.setCommandCallback ([this] (const juce::String& word, const juce::StringArray& args) {
            juce::StringArray all (word);
            all.addArray (args);
            const std::lock_guard<std::mutex> g (mutex);
            commands.push_back (all);
        });
    }

    std::vector<juce::StringArray> snapshot()
    {
        const std::lock_guard<std::mutex> g (mutex);
        return commands;
    }

    // Waits until the last command is `word`.
    bool waitForLast (const juce::String& word, int timeoutMs = 10000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            {
                const std::lock_guard<std::mutex> g (mutex);
                if (! commands.empty() && commands.back()[0] == word)
                    return true;
            }
            juce::Thread::sleep (5);
        }
        return false;
    }
};

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

juce::String hostText (const BrimzaLink& link) { return "LINK HOST " + juce::String (link.getHostPort()); }

struct HostedLink
{
    HostedLink()
    {
        received.install (link);
        link.toggleHost();
    }

    BrimzaLink link;
    Received received;
};
} // namespace

TEST (LinkTransport, HostToggleOpensAndClosesTheServer)
{
    BrimzaLink link;
    EXPECT_EQ (link.getStatusText(), "LINK OFF");
    EXPECT_EQ (link.getHostPort(), -1);

    link.toggleHost();
    const auto port = link.getHostPort();
    ASSERT_GT (port, 0);
    EXPECT_EQ (link.getMode(), 1);
    EXPECT_EQ (link.getStatusText(), "LINK HOST " + juce::String (port));

    LinkTestClient client;
    ASSERT_TRUE (client.connect (port));
    EXPECT_TRUE (waitFor ([&] { return link.getStatusText() == "LINK CONTROLLER CONNECTED"; }));

    link.toggleHost();
    EXPECT_EQ (link.getStatusText(), "LINK OFF");
    EXPECT_EQ (link.getMode(), 0);
    EXPECT_EQ (link.getHostPort(), -1);
    EXPECT_TRUE (client.waitUntilClosedByPeer());

    LinkTestClient late;
    EXPECT_FALSE (late.connect (port));

    link.disconnect(); // nothing open: harmless
    EXPECT_EQ (link.getStatusText(), "LINK OFF");
}

TEST (LinkTransport, CommandPayloadsReachTheCallbackAsWordAndArguments)
{
    HostedLink host;
    LinkTestClient client;
    ASSERT_TRUE (client.connect (host.link.getHostPort()));

    // payload -> what the callback gets ("" marks nothing)
    const std::vector<std::pair<juce::String, juce::StringArray>> cases {
        { "CMD\tPAD\t3\t1", juce::StringArray { "PAD", "3", "1" } },
        { "CMD", {} },                                  // no tab: ignored
        { "CMD\t", juce::StringArray { "" } },          // empty word, no arguments
        { "CMD\tX\t\t", juce::StringArray { "X", "", "" } },
        { "STATE\tMAC\tBPM=120.00", {} },              // a status line sent to the host
        { "cmd\tPAD\t1", {} },                          // the type is case-sensitive
        { "", {} },                                     // empty payload
        { "HELLO\tWORLD", {} },
        { juce::String::fromUTF8 ("CMD\tNAME\t\xc3\xa9t\xc3\xa9"), juce::StringArray { "NAME", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9") } },
        { "CMD\tEND", juce::StringArray { "END" } },
    };

    std::vector<juce::StringArray> expected;
    for (const auto& [payload, result] : cases)
    {
        ASSERT_TRUE (client.sendPayload (payload));
        if (! result.isEmpty())
            expected.push_back (result);
    }

    ASSERT_TRUE (host.received.waitForLast ("END"));
    EXPECT_EQ (host.received.snapshot(), expected);
    EXPECT_EQ (host.link.getStatusText(), "LINK CONTROLLER CONNECTED");
}

TEST (LinkTransport, StatusLinesGoToTheServedControllerOnly)
{
    HostedLink host;
    EXPECT_FALSE (host.link.sendStatusLine ("MAC\tBPM=120.00"));

    LinkTestClient client;
    ASSERT_TRUE (client.connect (host.link.getHostPort()));
    ASSERT_TRUE (waitFor ([&] { return host.link.hasController(); }));

    EXPECT_TRUE (host.link.sendStatusLine ("MAC\tBPM=120.00"));
    auto payload = client.readPayload();
    ASSERT_NE (payload, nullptr);
    EXPECT_EQ (*payload, "STATE\tMAC\tBPM=120.00");

    // The controller leaving sends the host back to waiting.
    client.close();
    EXPECT_TRUE (waitFor ([&] { return host.link.getStatusText() == hostText (host.link); }));
    EXPECT_FALSE (host.link.hasController());
    EXPECT_FALSE (host.link.sendStatusLine ("MAC"));
}

TEST (LinkTransport, TheNewestControllerIsServedAndTheOlderOneCutOff)
{
    HostedLink host;
    LinkTestClient first, second;
    ASSERT_TRUE (first.connect (host.link.getHostPort()));
    ASSERT_TRUE (waitFor ([&] { return host.link.hasController(); }));

    ASSERT_TRUE (second.connect (host.link.getHostPort()));
    EXPECT_TRUE (first.waitUntilClosedByPeer());
    EXPECT_EQ (host.link.getStatusText(), "LINK CONTROLLER CONNECTED");

    ASSERT_TRUE (second.sendCommand ({ "FROM_SECOND" }));
    EXPECT_TRUE (host.received.waitForLast ("FROM_SECOND"));
    EXPECT_TRUE (host.link.sendStatusLine ("MAC"));
    auto payload = second.readPayload();
    ASSERT_NE (payload, nullptr);
    EXPECT_EQ (*payload, "STATE\tMAC");

    second.close();
    EXPECT_TRUE (waitFor ([&] { return host.link.getStatusText() == hostText (host.link); }));
}

TEST (LinkTransport, ControllersThatComeAndGoDoNotPileUp)
{
    HostedLink host;
    for (int i = 0; i < 30; ++i)
    {
        LinkTestClient client;
        ASSERT_TRUE (client.connect (host.link.getHostPort()));
        ASSERT_TRUE (client.sendCommand ({ "N", juce::String (i) }));
        ASSERT_TRUE (waitFor ([&] { return host.received.snapshot().size() == (size_t) i + 1; }));
        client.close();
        ASSERT_TRUE (waitFor ([&] { return ! host.link.hasController(); }));
    }
    // Ended connections are let go when the next one arrives.
    EXPECT_LE (host.link.getNumServerConnections(), 2);
    EXPECT_EQ (host.received.snapshot().size(), 30u);
}

TEST (LinkTransport, MalformedInputIsDroppedAndTheHostKeepsServing)
{
    using brimza::linkframes::magic;
    using brimza::linkframes::maxPayloadBytes;
    using brimza::test::frameHeader;

    auto bytes = [] (std::initializer_list<juce::MemoryBlock> parts) {
        juce::MemoryBlock all;
        for (auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    };
    auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
        bool hostCloses;   // the stream is out of step: the host hangs up
    };
    const std::vector<Case> cases {
        { "wrong magic", bytes ({ frameHeader (0x12345678u, 5), text ("CMD\tA") }), true },
        { "magic in the wrong byte order", bytes ({ frameHeader (juce::ByteOrder::swap (magic), 5), text ("CMD\tA") }), true },
        { "length just over the cap", frameHeader (magic, maxPayloadBytes + 1), true },
        { "length of 4 GiB", frameHeader (magic, 0xFFFFFFFFu), true },
        { "length of 2 GiB", frameHeader (magic, 0x80000000u), true },
        { "text instead of frames", text ("CMD\tPAD\t1\r\nCMD\tPAD\t2\r\n"), true },
        { "header cut short", juce::MemoryBlock (frameHeader (magic, 9).getData(), 5), false },
        { "payload cut short", bytes ({ frameHeader (magic, 11), text ("CMD\tPAD\t1") }), false },
    };

    HostedLink host;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkTestClient client;
        ASSERT_TRUE (client.connect (host.link.getHostPort()));
        ASSERT_TRUE (client.sendRaw (c.data.getData(), c.data.getSize()));
        if (c.hostCloses)
        {
            EXPECT_TRUE (client.waitUntilClosedByPeer());
            EXPECT_TRUE (waitFor ([&] { return host.link.getStatusText() == hostText (host.link); }));
        }
        else
        {
            juce::Thread::sleep (100);
            client.close();
            EXPECT_TRUE (waitFor ([&] { return ! host.link.hasController(); }));
        }
        EXPECT_TRUE (host.received.snapshot().empty()) << host.received.snapshot().front().joinIntoString (" ");
    }

    // The host still serves a well-behaved controller afterwards.
    LinkTestClient good;
    ASSERT_TRUE (good.connect (host.link.getHostPort()));
    ASSERT_TRUE (good.sendCommand ({ "PAD", "1" }));
    EXPECT_TRUE (host.received.waitForLast ("PAD"));
}

TEST (LinkTransport, FramesInPiecesAndAtTheSizeLimitArriveWhole)
{
    HostedLink host;
    LinkTestClient client;
    ASSERT_TRUE (client.connect (host.link.getHostPort()));

    // One frame dribbled out a byte at a time.
    const auto frame = brimza::linkframes::makeFrame (brimza::BrimzaLink::makePacket ("CMD", "SLOW\t42"));
    for (size_t i = 0; i < frame.getSize(); ++i)
    {
        ASSERT_TRUE (client.sendRaw (static_cast<const char*> (frame.getData()) + i, 1));
        juce::Thread::sleep (2);
    }
    ASSERT_TRUE (host.received.waitForLast ("SLOW"));
    EXPECT_EQ (host.received.snapshot().back()[1], "42");

    // A payload of exactly the largest accepted size.
    const juce::String head ("CMD\tBIG\t");
    const auto fill = (int) brimza::linkframes::maxPayloadBytes - head.length();
    ASSERT_TRUE (client.sendPayload (head + juce::String::repeatedString ("x", fill)));
    ASSERT_TRUE (host.received.waitForLast ("BIG"));
    EXPECT_EQ (host.received.snapshot().back()[1].length(), fill);
    EXPECT_EQ (host.link.getStatusText(), "LINK CONTROLLER CONNECTED");
}

TEST (LinkTransport, HostingIsAnnouncedByBroadcastEverySecondUntilSwitchedOff)
{
    juce::DatagramSocket listener (true);
    ASSERT_TRUE (listener.bindToPort (BrimzaLink::discoveryPort)) << "UDP port 49092 is taken";

    HostedLink host;
    const auto port = host.link.getHostPort();

    // Announcements of other hosts (tests running beside this one) are
    // told apart by their port.
    auto nextAnnouncement = [&] (int timeoutMs) -> std::unique_ptr<juce::XmlElement> {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            if (listener.waitUntilReady (true, 50) != 1)
                continue;
            char buffer[2048];
            const auto n = listener.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                continue;
            auto xml = juce::parseXML (juce::String::fromUTF8 (buffer, n));
            if (xml != nullptr && xml->getIntAttribute ("port") == port)
                return xml;
        }
        return nullptr;
    };

    auto first = nextAnnouncement (10000);
    ASSERT_NE (first, nullptr) << "no announcement arrived on UDP port 49092";
    EXPECT_EQ (first->getTagName(), BrimzaLink::serviceType);
    EXPECT_EQ (first->getStringAttribute ("name"), "BrimzaPlugKORVANE Mac");
    EXPECT_TRUE (first->getStringAttribute ("address").isNotEmpty());
    EXPECT_TRUE (first->getStringAttribute ("id").isNotEmpty());

    // The next one follows after a pause, not at once (a busy machine may
    // make the pause longer, never shorter).
    const auto t0 = juce::Time::getMillisecondCounter();
    auto second = nextAnnouncement (10000);
    ASSERT_NE (second, nullptr);
    EXPECT_GT (juce::Time::getMillisecondCounter() - t0, 500u);
    EXPECT_EQ (second->getStringAttribute ("id"), first->getStringAttribute ("id"));

    // Announcements sent before the switch may still wait in the socket.
    host.link.toggleHost();
    while (listener.waitUntilReady (true, 0) == 1)
    {
        char buffer[2048];
        if (listener.read (buffer, (int) sizeof (buffer), false) <= 0)
            break;
    }
    EXPECT_EQ (nextAnnouncement (2500), nullptr);
}
