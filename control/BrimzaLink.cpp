#include "control/BrimzaLink.h"
#include "platform/SocketSend.h"

namespace brimza
{
//==============================================================================
// Accepts controllers on its own thread.
class BrimzaLink::Server : private juce::Thread
{
public:
    explicit Server (BrimzaLink& l) : juce::Thread ("Brimza link server"), link (l) {}
    ~Server() override { stop(); }

    bool listen()
    {
        return socket.createListener (0, {});
    }

    int getBoundPort() const { return socket.getBoundPort(); }

    void start() { startThread(); }

    void stop()
    {
        signalThreadShouldExit();
        socket.close(); // wakes a waiting accept
        stopThread (4000);
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (socket.waitForNextConnection());
            if (client == nullptr)
            {
                if (! socket.isConnected())
                    return;
                wait (10); // accept failed (out of descriptors?): try again shortly
                continue;
            }
            if (threadShouldExit())
                return;
            link.acceptConnection (std::move (client));
        }
    }

    BrimzaLink& link;
    juce::StreamingSocket socket;
};

//==============================================================================
// One accepted controller: reads frames, writes queued frames, all on its own
// thread, so the socket is only ever touched from there (and closed once the
// thread has ended).
class BrimzaLink::Connection : private juce::Thread
{
public:
    Connection (BrimzaLink& l, std::unique_ptr<juce::StreamingSocket> s)
        : juce::Thread ("Brimza link connection"), link (l), socket (std::move (s))
    {
    }

    ~Connection() override { disconnectQuietly(); }

    void start() { startThread(); }

    // Ends the connection without reporting it lost.
    void disconnectQuietly()
    {
        notifyWhenLost.store (false);
        signalThreadShouldExit();
        stopThread (2000);
        const juce::ScopedLock sl (sendLock);
        socket->close();
    }

    bool hasEnded() const noexcept { return ended.load(); }

    void queueFrame (juce::MemoryBlock frame)
    {
        const juce::ScopedLock sl (sendLock);
        waiting = std::move (frame);
    }

private:
    void run() override
    {
        // Reads below never block (they also leave the socket non-blocking,
        // so a write never stalls this thread either).
        char probe = 0;
        socket->read (&probe, 0, false);

        link.connectionMade (*this);

        char buffer[4096];
        while (! threadShouldExit())
        {
            if (! flushQueuedFrames())
                break;

            const auto ready = socket->waitUntilReady (true, 10);
            if (ready < 0)
                break;
            if (ready == 0)
                continue;

            const auto bytesRead = socket->read (buffer, (int) sizeof (buffer), false);
            if (bytesRead <= 0)
                break; // the peer closed (a frame cut short is dropped with it)

            const auto status = decoder.feed (buffer, (size_t) bytesRead, [this] (const juce::MemoryBlock& payload) {
                link.messageReceived (payload);
            });
            if (status != linkframes::Decoder::Status::ok)
                break; // out of step for good: nothing later can be trusted
        }

        if (notifyWhenLost.load() && ! threadShouldExit())
        {
            {
                const juce::ScopedLock sl (sendLock);
                socket->close();
            }
            link.connectionLost (*this);
        }
        ended.store (true);
    }

    // False when the connection broke.
    bool flushQueuedFrames()
    {
        const juce::ScopedLock sl (sendLock);
        if (sendOffset >= sending.getSize() && waiting.getSize() > 0)
        {
            sending = std::move (waiting);
            waiting.reset();
            sendOffset = 0;
        }
        while (sendOffset < sending.getSize())
        {
            const auto sent = platform::sendWithoutBlocking (*socket, static_cast<const char*> (sending.getData()) + sendOffset,
                                                             (int) (sending.getSize() - sendOffset));
            if (sent < 0)
                return false;
            if (sent == 0)
                break; // the peer is not reading: try again later
            sendOffset += (size_t) sent;
        }
        return true;
    }

    BrimzaLink& link;
    std::unique_ptr<juce::StreamingSocket> socket;
    linkframes::Decoder decoder;

    juce::CriticalSection sendLock;
    juce::MemoryBlock sending, waiting;
    size_t sendOffset = 0;

    std::atomic<bool> notifyWhenLost { true };
    std::atomic<bool> ended { false };
};

//==============================================================================
BrimzaLink::BrimzaLink() = default;
BrimzaLink::~BrimzaLink() { disconnect(); }

void BrimzaLink::setCommandCallback (CommandCallback callback)
{
    const juce::ScopedLock sl (lock);
    commandCallback = std::move (callback);
}

juce::MemoryBlock BrimzaLink::makePacket (const juce::String& type, const juce::String& payload)
{
    return linkframes::makePacket (type, payload);
}

void BrimzaLink::toggleHost()
{
    int currentMode;
    {
        const juce::ScopedLock sl (lock);
        currentMode = mode;
    }
    disconnect();
    if (currentMode == 1)
        return;

    auto newServer = std::make_unique<Server> (*this);
    if (! newServer->listen())
    {
        newServer.reset();
        const juce::ScopedLock sl (lock);
        statusText = "LINK HOST FAILED";
        return;
    }

    // Hosting must be on before the first connection can arrive, or it
    // would be refused.
    const auto port = newServer->getBoundPort();
    {
        const juce::ScopedLock sl (lock);
        mode = 1;
        hostPort = port;
        statusText = "LINK HOST " + juce::String (port);
    }
    newServer->start();
    auto newAdvertiser = std::make_unique<juce::NetworkServiceDiscovery::Advertiser> (
        serviceType, serviceDescription, discoveryPort, port, juce::RelativeTime::milliseconds (announceIntervalMs));

    const juce::ScopedLock sl (lock);
    server = std::move (newServer);
    advertiser = std::move (newAdvertiser);
}

void BrimzaLink::disconnect()
{
    std::unique_ptr<Server> oldServer;
    std::unique_ptr<juce::NetworkServiceDiscovery::Advertiser> oldAdvertiser;
    std::vector<std::shared_ptr<Connection>> oldConnections;
    {
        const juce::ScopedLock sl (lock);
        oldServer = std::move (server);
        oldAdvertiser = std::move (advertiser);
        oldConnections.swap (serverConnections);
        activeHostConnection.reset();
        mode = 0;
        hostPort = -1;
        statusText = "LINK OFF";
    }

    if (oldServer != nullptr)
        oldServer->stop();
    for (auto& c : oldConnections)
        c->disconnectQuietly();
    while (! oldConnections.empty())
        oldConnections.pop_back();
    oldAdvertiser.reset();
    oldServer.reset();
}

bool BrimzaLink::sendStatusLine (const juce::String& line)
{
    std::shared_ptr<Connection> target;
    {
        const juce::ScopedLock sl (lock);
        target = activeHostConnection;
    }
    if (target == nullptr)
        return false;
    target->queueFrame (linkframes::makeFrame (makePacket ("STATE", line)));
    return true;
}

std::shared_ptr<BrimzaLink::Connection> BrimzaLink::acceptConnection (std::unique_ptr<juce::StreamingSocket> socket)
{
    auto connection = std::make_shared<Connection> (*this, std::move (socket));
    std::vector<std::shared_ptr<Connection>> finished;
    {
        const juce::ScopedLock sl (lock);
        if (mode != 1)
            return {}; // refused: the socket closes with the connection

        // Connections that have ended are let go here, so a controller that
        // reconnects again and again cannot make the list grow.
        for (auto it = serverConnections.begin(); it != serverConnections.end();)
        {
            if ((*it)->hasEnded() && *it != activeHostConnection)
            {
                finished.push_back (std::move (*it));
                it = serverConnections.erase (it);
            }
            else
            {
                ++it;
            }
        }
        serverConnections.push_back (connection);
    }
    connection->start();
    return connection;
}

void BrimzaLink::connectionMade (Connection& connection)
{
    std::shared_ptr<Connection> previous;
    {
        const juce::ScopedLock sl (lock);
        if (mode != 1)
            return;
        for (auto& c : serverConnections)
        {
            if (c.get() == &connection)
            {
                previous = std::exchange (activeHostConnection, c);
                statusText = "LINK CONTROLLER CONNECTED";
                break;
            }
        }
    }
    if (previous != nullptr && previous.get() != &connection)
        previous->disconnectQuietly();
}

void BrimzaLink::connectionLost (Connection& connection)
{
    const juce::ScopedLock sl (lock);
    if (activeHostConnection.get() != &connection)
        return;
    activeHostConnection.reset();
    if (mode == 1)
        statusText = "LINK HOST " + juce::String (hostPort);
}

void BrimzaLink::messageReceived (const juce::MemoryBlock& payload)
{
    const auto fields = linkframes::splitPayload (payload);
    if (fields.size() < 2 || fields[0] != "CMD")
        return;

    CommandCallback callback;
    {
        const juce::ScopedLock sl (lock);
        callback = commandCallback;
    }
    if (callback == nullptr)
        return;

    juce::StringArray args;
    for (int i = 2; i < fields.size(); ++i)
        args.add (fields[i]);
    callback (fields[1], args);
}

int BrimzaLink::getMode() const
{
    const juce::ScopedLock sl (lock);
    return mode;
}

int BrimzaLink::getHostPort() const
{
    const juce::ScopedLock sl (lock);
    return hostPort;
}

juce::String BrimzaLink::getStatusText() const
{
    const juce::ScopedLock sl (lock);
    return statusText;
}

bool BrimzaLink::hasController() const
{
    const juce::ScopedLock sl (lock);
    return activeHostConnection != nullptr;
}

int BrimzaLink::getNumServerConnections() const
{
    const juce::ScopedLock sl (lock);
    return (int) serverConnections.size();
}
} // namespace brimza
