#pragma once

#include "control/LinkFrames.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace brimza
{
// The link through which one controller on the local network drives this
// instance and follows its state. Hosting runs a TCP server on a free port
// and announces it every second by UDP broadcast; the newest controller that
// connects is served: its "CMD" lines go to the command callback, and it is
// sent "STATE" lines.
//
// The framing is read by our own connection class rather than the
// framework's interprocess connection: that one lets the peer choose the
// size of a buffer it allocates, hands on a frame cut short by a closing
// peer as if it were whole, and ends its reader without reporting the loss
// when the stream goes out of step. Here a frame is never longer than
// linkframes::maxPayloadBytes, a partial frame is dropped, and a stream out of
// step closes the connection and is reported lost. Sending never blocks the
// caller and never raises SIGPIPE.
//
// Threads: toggleHost, disconnect and sendStatusLine run on the message
// thread; the server accepts on its own thread; each connection reads, sends
// and calls the command callback on its own thread. Every member below the
// callback is guarded by `lock`; blocking work happens outside it.
class BrimzaLink
{
public:
    using CommandCallback = std::function<void (const juce::String& command, const juce::StringArray& args)>;

    static constexpr int discoveryPort = 49092;
    static constexpr int announceIntervalMs = 1000;
    // The application's bundle identifier followed by ".link.v1"; controllers
    // listen for this element name.
    static constexpr const char* serviceType = "com.BrimzaPlug.BrimzaPlugKORVANE.link.v1";
    static constexpr const char* serviceDescription = "BrimzaPlugKORVANE Mac";

    BrimzaLink();
    ~BrimzaLink();

    void setCommandCallback (CommandCallback callback);

    static juce::MemoryBlock makePacket (const juce::String& type, const juce::String& payload);

    // Off -> hosting (or "LINK HOST FAILED" when the server cannot listen);
    // hosting -> off.
    void toggleHost();

    // Closes every connection, the server and the announcements; "LINK OFF".
    // Safe to call when nothing is open.
    void disconnect();

    // Sends one "STATE" line to the served controller. False when no
    // controller is served. A line that cannot be written at once waits for
    // the connection's thread; a newer line replaces one still waiting.
    bool sendStatusLine (const juce::String& line);

    int getMode() const;            // 0 off, 1 host
    int getHostPort() const;        // -1 when not hosting
    juce::String getStatusText() const;
    bool hasController() const;
    int getNumServerConnections() const;

    class Server;
    class Connection;

private:
    friend class Server;
    friend class Connection;

    // Server thread: keeps the connection when hosting, else refuses it.
    std::shared_ptr<Connection> acceptConnection (std::unique_ptr<juce::StreamingSocket> socket);

    // Connection threads.
    void connectionMade (Connection& connection);
    void connectionLost (Connection& connection);
    void messageReceived (const juce::MemoryBlock& payload);

    CommandCallback commandCallback;

    mutable juce::CriticalSection lock;
    int mode = 0;
    juce::String statusText { "LINK OFF" };
    int hostPort = -1;
    std::unique_ptr<Server> server;
    std::unique_ptr<juce::NetworkServiceDiscovery::Advertiser> advertiser;
    std::vector<std::shared_ptr<Connection>> serverConnections;
    std::shared_ptr<Connection> activeHostConnection;

    JUCE_DECLARE_NON_COPYABLE (BrimzaLink)
};
} // namespace brimza
