#pragma once

#include <memory>
#include <thread>

namespace BrimzaPlugTorvix
{
// Remembers the thread it was created on and tells whether the caller runs on
// that thread. Messages between a plug-in's component and controller are only
// passed on the thread that connected them.
class ThreadChecker
{
public:
    static std::unique_ptr<ThreadChecker> create();

    // True on the creating thread. Otherwise prints failMessage (when given)
    // on the standard output and, when exit is set, terminates the program.
    bool test (const char* failMessage = nullptr, bool exit = false) const;

private:
    ThreadChecker();

    std::thread::id owner;
};
} // namespace BrimzaPlugTorvix
