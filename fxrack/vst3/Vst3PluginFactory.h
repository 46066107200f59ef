#pragma once

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <array>
#include <string>
#include <vector>

namespace BrimzaPlugTorvix
{
using ClassID = std::array<Steinberg::int8, 16>;

// What a plug-in factory says about one of its classes, with texts in UTF-8.
class ClassInfo
{
public:
    ClassInfo() = default;
    explicit ClassInfo (const Steinberg::PClassInfo& info);
    explicit ClassInfo (const Steinberg::PClassInfo2& info);
    explicit ClassInfo (const Steinberg::PClassInfoW& info);

    const ClassID& ID() const { return classId; }
    const std::string& name() const { return className; }
    const std::string& category() const { return classCategory; }
    const std::string& vendor() const { return classVendor; }
    const std::string& version() const { return classVersion; }
    const std::string& sdkVersion() const { return classSdkVersion; }
    // The sub-categories as the factory gives them, separated by '|'.
    const std::string& subCategoriesString() const { return subCategories; }
    Steinberg::int32 cardinality() const { return classCardinality; }
    Steinberg::uint32 classFlags() const { return flags; }

private:
    ClassID classId {};
    std::string className, classCategory, classVendor, classVersion, classSdkVersion, subCategories;
    Steinberg::int32 classCardinality = 0;
    Steinberg::uint32 flags = 0;
};

// A plug-in bundle's factory: lists its classes and creates instances.
class PluginFactory
{
public:
    PluginFactory() = default;
    explicit PluginFactory (const Steinberg::IPtr<Steinberg::IPluginFactory>& factory);

    // The factory's classes in its own order, read through the richest
    // factory interface the plug-in offers.
    std::vector<ClassInfo> classInfos() const;

    // A new instance of the class as the interface I, or empty.
    template <typename I>
    Steinberg::IPtr<I> createInstance (const ClassID& classId) const
    {
        I* object = nullptr;
        if (factory == nullptr
            || factory->createInstance (reinterpret_cast<const char*> (classId.data()),
                                        reinterpret_cast<const char*> (I::iid.toTUID()),
                                        reinterpret_cast<void**> (&object)) != Steinberg::kResultOk)
            return {};
        return Steinberg::owned (object);
    }

    // Gives the factory the host context when it understands one.
    void setHostContext (Steinberg::FUnknown* context) const;

    Steinberg::IPluginFactory* get() const { return factory.get(); }

private:
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
};
} // namespace BrimzaPlugTorvix
