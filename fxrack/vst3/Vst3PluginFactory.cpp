#include "fxrack/vst3/Vst3PluginFactory.h"

#include <cstring>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

namespace
{
template <size_t N>
std::string fromAscii (const char8 (&text)[N])
{
    return std::string (text, strnlen (text, N));
}

// UTF-16 with surrogate pairs to UTF-8; unpaired surrogates become U+FFFD.
template <size_t N>
std::string fromUtf16 (const char16 (&text)[N])
{
    std::string result;
    for (size_t i = 0; i < N && text[i] != 0; ++i)
    {
        char32_t c = (char16_t) text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < N && (char16_t) text[i + 1] >= 0xDC00 && (char16_t) text[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + ((char16_t) text[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;

        if (c < 0x80)
            result += (char) c;
        else if (c < 0x800)
        {
            result += (char) (0xC0 | (c >> 6));
            result += (char) (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            result += (char) (0xE0 | (c >> 12));
            result += (char) (0x80 | ((c >> 6) & 0x3F));
            result += (char) (0x80 | (c & 0x3F));
        }
        else
        {
            result += (char) (0xF0 | (c >> 18));
            result += (char) (0x80 | ((c >> 12) & 0x3F));
            result += (char) (0x80 | ((c >> 6) & 0x3F));
            result += (char) (0x80 | (c & 0x3F));
        }
    }
    return result;
}

ClassID toClassId (const TUID cid)
{
    ClassID id;
    std::memcpy (id.data(), cid, id.size());
    return id;
}
} // namespace

ClassInfo::ClassInfo (const PClassInfo& info)
    : classId (toClassId (info.cid)),
      className (fromAscii (info.name)),
      classCategory (fromAscii (info.category)),
      classCardinality (info.cardinality)
{
}

ClassInfo::ClassInfo (const PClassInfo2& info)
    : classId (toClassId (info.cid)),
      className (fromAscii (info.name)),
      classCategory (fromAscii (info.category)),
      classVendor (fromAscii (info.vendor)),
      classVersion (fromAscii (info.version)),
      classSdkVersion (fromAscii (info.sdkVersion)),
      subCategories (fromAscii (info.subCategories)),
      classCardinality (info.cardinality),
      flags (info.classFlags)
{
}

ClassInfo::ClassInfo (const PClassInfoW& info)
    : classId (toClassId (info.cid)),
      className (fromUtf16 (info.name)),
      classCategory (fromAscii (info.category)),
      classVendor (fromUtf16 (info.vendor)),
      classVersion (fromUtf16 (info.version)),
      classSdkVersion (fromUtf16 (info.sdkVersion)),
      subCategories (fromAscii (info.subCategories)),
      classCardinality (info.cardinality),
      flags (info.classFlags)
{
}

PluginFactory::PluginFactory (const IPtr<IPluginFactory>& factoryToUse) : factory (factoryToUse) {}

std::vector<ClassInfo> PluginFactory::classInfos() const
{
    std::vector<ClassInfo> result;
    if (factory == nullptr)
        return result;

    FUnknownPtr<IPluginFactory3> factory3 (factory);
    FUnknownPtr<IPluginFactory2> factory2 (factory);
    const auto count = factory->countClasses();

    for (int32 i = 0; i < count; ++i)
    {
        if (factory3 != nullptr)
        {
            PClassInfoW info {};
            if (factory3->getClassInfoUnicode (i, &info) == kResultOk)
            {
                result.emplace_back (info);
                continue;
            }
        }

        if (factory2 != nullptr)
        {
            PClassInfo2 info {};
            if (factory2->getClassInfo2 (i, &info) == kResultOk)
            {
                result.emplace_back (info);
                continue;
            }
        }

        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk)
            result.emplace_back (info);
    }

    return result;
}

void PluginFactory::setHostContext (FUnknown* context) const
{
    if (FUnknownPtr<IPluginFactory3> factory3 { factory.get() })
        factory3->setHostContext (context);
}
} // namespace BrimzaPlugTorvix
