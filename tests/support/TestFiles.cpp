#include "support/TestFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace brimza::test
{
juce::File testFolder (const juce::String& name)
{
    auto folder = homeFolder().getChildFile ("test-files").getChildFile (name);
    folder.createDirectory();
    return folder;
}

juce::File encode (const juce::File& wav, const juce::String& format, const juce::StringArray& extraArguments)
{
    const auto target = wav.withFileExtension (format);
    target.deleteFile();

    juce::StringArray command;
    if (format == "mp3")
        command.addArray ({ "lame", "--quiet", "-b", "192" });
    else if (format == "flac")
        command.addArray ({ "flac", "--silent", "-f" });
    else if (format == "ogg")
        command.addArray ({ "oggenc", "--quiet", "-q", "5" });

    command.addArray (extraArguments);
    if (format == "mp3")
        command.addArray ({ wav.getFullPathName(), target.getFullPathName() });
    else
        command.addArray ({ "-o", target.getFullPathName(), wav.getFullPathName() });

    juce::String output;
    const int code = runCommand (command, &output);
    EXPECT_EQ (code, 0) << command.joinIntoString (" ") << "\n" << output;
    EXPECT_TRUE (target.existsAsFile()) << command.joinIntoString (" ");
    return target;
}
} // namespace brimza::test
