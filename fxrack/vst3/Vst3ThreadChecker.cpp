#include "fxrack/vst3/Vst3ThreadChecker.h"

#include <cstdio>
#include <exception>

namespace BrimzaPlugTorvix
{
std::unique_ptr<ThreadChecker> ThreadChecker::create()
{
    return std::unique_ptr<ThreadChecker> (new ThreadChecker());
}

ThreadChecker::ThreadChecker() : owner (std::this_thread::get_id()) {}

bool ThreadChecker::test (const char* failMessage, bool exit) const
{
    if (std::this_thread::get_id() == owner)
        return true;

    if (failMessage != nullptr)
    {
        std::fputs (failMessage, stdout);
        std::fflush (stdout);
    }

    if (exit)
        std::terminate();

    return false;
}
} // namespace BrimzaPlugTorvix
