#include "platform/SafeFile.h"

#include <cstdio>

namespace brimza::files
{
namespace
{
const juce::String partialMarker (".partial-");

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

    juce::TemporaryFile temp (target, temporaryFileFor (target));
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
    // Readers drop a byte-order mark at the start of a file: text that itself
    // begins with U+FEFF gets one in front, so that the reader drops that one
    // and keeps the character.
    const bool startsWithMark = normalised[0] == (juce::juce_wchar) 0xfeff;
    return replaceUsing (target, [&] (juce::FileOutputStream& out) {
        if (startsWithMark && ! out.write ("\xef\xbb\xbf", 3))
            return false;
        return out.writeText (normalised, false, false, nullptr);
    });
}

bool replaceWithData (const juce::File& target, const void* data, size_t numBytes)
{
    return replaceUsing (target, [&] (juce::FileOutputStream& out) { return out.write (data, numBytes); });
}

bool copyWhole (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
    {
        report ("BrimzaPlugKORVANE: cannot read " + source.getFullPathName());
        return false;
    }
    return replaceUsing (target, [&] (juce::FileOutputStream& out) {
        return out.writeFromInputStream (in, -1) == source.getSize() && in.isExhausted();
    });
}

juce::File temporaryFileFor (const juce::File& target)
{
    const auto prefix = "." + target.getFileName() + partialMarker;
    for (;;)
    {
        const auto number = (juce::uint32) juce::Random::getSystemRandom().nextInt();
        const auto candidate = target.getSiblingFile (prefix + juce::String::toHexString (number));
        if (! candidate.exists())
            return candidate;
    }
}

int removeInterruptedSaves (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".*" + partialMarker + "*"))
    {
        const auto name = file.getFileName();
        const auto marker = name.lastIndexOf (partialMarker);
        const auto suffix = name.substring (marker + partialMarker.length());
        // Only our own names: a hidden file, the marker, then hex digits.
        if (marker > 1 && suffix.isNotEmpty() && suffix.containsOnly ("0123456789abcdef") && file.deleteFile())
            ++removed;
    }
    return removed;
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
