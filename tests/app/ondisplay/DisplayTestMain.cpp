// Entry point of the tests that need a display: a private virtual X server is
// started first, so that the framework connects to it when it starts; it ends
// with the program (it also quits by itself when its last client is gone).
#include "support/TestEnvironment.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Starts Xvfb on display :number; its pid once it accepts clients, else -1
// (the number is taken, or the server failed).
pid_t startServer (int number)
{
    int fds[2];
    if (pipe (fds) != 0)
        return -1;

    const auto display = ":" + std::to_string (number);
    const auto fd = std::to_string (fds[1]);
    const char* args[] = { "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                           "-nolisten", "tcp", "-terminate", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    // Its complaints about a taken display number would only be noise.
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto spawned = posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (args), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    if (spawned != 0)
    {
        close (fds[0]);
        return -1;
    }

    // The server writes its display number once it is ready; a server that
    // cannot take the number ends without writing.
    std::string written;
    char c;
    while (read (fds[0], &c, 1) == 1 && c != '\n')
        written += c;
    close (fds[0]);
    if (written.empty())
    {
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
        return -1;
    }
    setenv ("DISPLAY", display.c_str(), 1);
    return pid;
}

// Display numbers well away from :0, which the framework connects to when no
// DISPLAY is set (as in the main test program, which must stay headless), and
// from the numbers xvfb-run picks.
pid_t startVirtualDisplay()
{
    for (int number = 200; number < 300; ++number)
        if (const auto pid = startServer (number); pid > 0)
            return pid;
    return -1;
}

// The framework installs a forgiving X error handler only inside an
// application object; without a window manager some of its window properties
// name atoms that do not exist, which Xlib's default handler treats as fatal.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// Whether the program is only asked for its tests' names, as the build asks
// it to register them.
bool onlyListing (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}
} // namespace

int main (int argc, char** argv)
{
    // Listing needs no display: started for it, the server and the
    // framework's connection to it only add a shutdown that, on a loaded
    // machine, once held the build's listing past its time limit.
    if (onlyListing (argc, argv))
        return brimza::test::runTestProgram (argc, argv);

    XSetErrorHandler (ignoreXError);

    const auto server = startVirtualDisplay();
    if (server < 0)
    {
        std::fprintf (stderr, "could not start Xvfb\n");
        return 2;
    }

    const auto result = brimza::test::runTestProgram (argc, argv);
    kill (server, SIGTERM);
    waitpid (server, nullptr, 0);
    return result;
}
