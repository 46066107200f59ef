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

// A window manager makes the atoms of its protocol with windows before any
// application starts; the framework only looks them up when it connects, and
// without them it cannot tell a window manager's close request from any other
// message. A bare server gets them here, on a connection kept open for the
// rest of the process (the server would forget them once its last client
// left).
void makeWindowManagerAtoms()
{
    static ::Display* keeper = XOpenDisplay (nullptr);
    if (keeper == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (keeper, name, False);
    XSync (keeper, False);
}

// Starts Xvfb on display :number; false when the number is taken or the
// server failed.
bool startVirtualServerOn (int number)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    // Everything the child needs is made before fork: it only execs.
    const auto fdText = std::to_string (fds[1]);
    const auto display = ":" + std::to_string (number);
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
        // With -displayfd the server writes the number once it accepts
        // clients; a server that cannot take the number ends without writing.
        ::execlp ("Xvfb", "Xvfb", display.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", "1280x800x24",
                  "-nolisten", "tcp", (char*) nullptr);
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

    std::string written;
    char c = 0;
    while (::read (fds[0], &c, 1) == 1 && c != '\n')
        written.push_back (c);
    ::close (fds[0]);

    if (written.empty())
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        return false;
    }

    server.pid = pid;
    ::setenv ("DISPLAY", display.c_str(), 1);
    makeWindowManagerAtoms();
    return true;
}

// Display numbers well away from :0, which the framework connects to when no
// DISPLAY is set: a headless test running beside this one must never reach
// this private server (it would lose its connection when the server ends).
bool startVirtualServer()
{
    for (int number = 300 + (int) (::getpid() % 100); number < 500; ++number)
        if (startVirtualServerOn (number))
            return true;
    return false;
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
