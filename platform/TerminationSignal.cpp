#include "platform/TerminationSignal.h"

#include <atomic>
#include <csignal>

namespace brimza::platform
{
namespace
{
volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void onTerminationSignal (int) { terminationRequested = 1; }
} // namespace

void installTerminationHandlers()
{
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);
}

bool consumeTerminationRequest()
{
    if (terminationRequested == 0)
        return false;
    terminationRequested = 0;
    return true;
}
} // namespace brimza::platform
