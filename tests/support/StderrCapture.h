#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

namespace brimza::test
{
// Redirects the process's standard error stream into a temporary file for the
// capture's lifetime; text() returns what was written so far.
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        file = std::tmpfile();
        saved = dup (fileno (stderr));
        dup2 (fileno (file), fileno (stderr));
    }

    ~StderrCapture()
    {
        restore();
        if (file != nullptr)
            std::fclose (file);
    }

    std::string text()
    {
        std::fflush (stderr);
        std::string result;
        std::rewind (file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
            result.append (buffer, n);
        std::fseek (file, 0, SEEK_END);
        return result;
    }

    void restore()
    {
        if (saved >= 0)
        {
            std::fflush (stderr);
            dup2 (saved, fileno (stderr));
            close (saved);
            saved = -1;
        }
    }

private:
    std::FILE* file = nullptr;
    int saved = -1;
};
} // namespace brimza::test
