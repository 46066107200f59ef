#include "platform/SafeFile.h"

#include <cstdio>

namespace brimza::files
{
namespace
{
void report (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}

template <typename Writer>
bool replaceUsing (const juce::File& target, Writer&& write)
{
    if (! target.getParentDirectory().createDirectory())
    {
        report ("BrimzaPlugKORVANE: cannot create the folder of " + target.getFullPathName());
        return false;
    }

    juce::TemporaryFile temp (target);
    bool written = false;
    juce::int64 bytes = 0;
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.openedOk())
        {
            written = write (out);
            out.flush();
            written = written && out.getStatus().wasOk();
            bytes = out.getPosition();
        }
    }

    // The stream does not report a short write of its last buffered bytes
    // (disk full, file size limit): a truncated file must never replace a
    // whole one, so the size on disk has to match.
    written = written && temp.getFile().getSize() == bytes;

    if (! written || ! temp.overwriteTargetFileWithTemporary())
    {
        report ("BrimzaPlugKORVANE: could not save " + target.getFullPathName());
        return false;
    }
    return true;
}
} // namespace

bool replaceWithText (const juce::File& target, const juce::String& text)
{
    const auto normalised = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return replaceUsing (target, [&] (juce::FileOutputStream& out) {
        return out.writeText (normalised, false, false, nullptr);
    });
}

bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    return replaceUsing (target, [&] (juce::FileOutputStream& out) { return out.write (data, numBytes); });
}

juce::File setAsideUnreadable (const juce::File& file, const juce::String& reason)
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto aside = file.getSiblingFile (file.getFileNameWithoutExtension() + ".unreadable-" + stamp + file.getFileExtension());
    aside = aside.getNonexistentSibling (false);

    if (file.moveFileTo (aside))
    {
        report ("BrimzaPlugKORVANE: " + file.getFullPathName() + " " + reason + "; kept as " + aside.getFullPathName()
                + " and starting empty");
        return aside;
    }

    report ("BrimzaPlugKORVANE: " + file.getFullPathName() + " " + reason + " and could not be moved aside");
    return {};
}
} // namespace brimza::files
