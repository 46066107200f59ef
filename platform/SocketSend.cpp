#include "platform/SocketSend.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/types.h>

namespace brimza::platform
{
int sendWithoutBlocking (juce::StreamingSocket& socket, const void* data, int numBytes)
{
    const auto handle = socket.getRawSocketHandle();
    if (handle < 0 || ! socket.isConnected())
        return -1;
    if (numBytes <= 0)
        return 0;

   #if defined (MSG_NOSIGNAL)
    constexpr int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
   #else
    // macOS has no MSG_NOSIGNAL: the option is set on the socket instead.
    const int on = 1;
    ::setsockopt (handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
    constexpr int flags = MSG_DONTWAIT;
   #endif

    for (;;)
    {
        const auto sent = ::send (handle, data, (size_t) numBytes, flags);
        if (sent >= 0)
            return (int) sent;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        return -1;
    }
}
} // namespace brimza::platform
