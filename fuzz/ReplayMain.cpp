// Without libFuzzer (the normal build) a fuzz target is a replay program: it
// runs every file named on its command line, or found in a named folder,
// through the target once. CI runs each over its seeds and the inputs of
// earlier findings.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

namespace
{
bool runFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's length, so that a read past the end is
    // one past the allocation (caught under AddressSanitizer).
    std::vector<std::uint8_t> input (bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput (input.data(), input.size());
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    int ran = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path (argv[i]);
        if (argv[i][0] == '-')
            continue; // libFuzzer's options, accepted and ignored here

        if (std::filesystem::is_directory (path))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator (path))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
            std::sort (files.begin(), files.end());
            for (const auto& file : files)
                ran += runFile (file) ? 1 : 0;
        }
        else if (! runFile (path))
        {
            std::fprintf (stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        else
            ++ran;
    }

    std::printf ("%d inputs ran\n", ran);
    return ran > 0 ? 0 : 1;
}
