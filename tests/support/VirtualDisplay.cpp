#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/EditorWindows.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brimza::test
{
namespace
{
// The private X server: stopped when the test process ends (after the test
// main has shut the framework and its display connection down).
struct VirtualServer
{
    pid_t pid = -1;

    ~VirtualServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }
};

VirtualServer server;

bool startVirtualServer()
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    // Everything the child needs is made before fork: it only execs.
    const auto fdText = std::to_string (fds[1]);
    const int devNull = ::open ("/dev/null", O_WRONLY);

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A test process that crashes takes its server with it.
        ::prctl (PR_SET_PDEATHSIG, SIGTERM);
        ::close (fds[0]);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }
        // -displayfd: the server picks a free display and writes its number.
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                  (char*) nullptr);
        ::_exit (127);
    }

    ::close (fds[1]);
    if (devNull >= 0)
        ::close (devNull);
    if (pid < 0)
    {
        ::close (fds[0]);
        return false;
    }

    std::string number;
    char c = 0;
    while (::read (fds[0], &c, 1) == 1 && c != '\n')
        number.push_back (c);
    ::close (fds[0]);

    server.pid = pid;
    if (number.empty())
        return false;

    ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

// The framework installs its X error handlers only in a standalone
// application; without them Xlib ends the process on the first harmless
// error (for example an atom a bare X server without window manager lacks).
// The test program does what the application does.
int ignoreXError (::Display*, XErrorEvent*) { return 0; }

bool installXErrorHandler()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;
    juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
    return true;
}
} // namespace

bool prepareEditorWindows()
{
    static const bool ready = []
    {
        const char* display = std::getenv ("DISPLAY");
        const bool haveDisplay = (display != nullptr && *display != 0 && std::strcmp (display, noDisplay) != 0)
                                 || startVirtualServer();
        return haveDisplay && installXErrorHandler();
    }();
    return ready;
}
} // namespace brimza::test
