#include "platform/DataFolders.h"

namespace brimza::folders
{
namespace
{
juce::File applicationData()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace

juce::File performanceDataDirectory()
{
    return applicationData().getChildFile ("BrimzaPlug").getChildFile ("BrimzaPlugKORVANE");
}

juce::File korvaneLibraryDirectory() { return applicationData().getChildFile ("BrimzaPlugKORVANE"); }

juce::File recordedTagsDirectory() { return korvaneLibraryDirectory().getChildFile ("Recorded Tags"); }
} // namespace brimza::folders
