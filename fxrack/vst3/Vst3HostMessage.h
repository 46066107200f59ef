#pragma once

#include "fxrack/vst3/Vst3RefCounting.h"

#include <pluginterfaces/vst/ivstattributes.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <map>
#include <string>
#include <vector>

namespace BrimzaPlugTorvix
{
// Named values of a message between a plug-in's component and controller.
class HostAttributeList final : public Steinberg::Vst::IAttributeList, public RefCounted
{
public:
    Steinberg::tresult PLUGIN_API setInt (AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat (AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat (AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString (AttrID id, const Steinberg::Vst::TChar* string) override;
    Steinberg::tresult PLUGIN_API getString (AttrID id, Steinberg::Vst::TChar* string, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary (AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary (AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

private:
    struct Value
    {
        enum class Kind { integer, floating, string, binary } kind = Kind::integer;
        Steinberg::int64 integer = 0;
        double floating = 0.0;
        std::u16string string;
        std::vector<char> binary;
    };

    const Value* find (AttrID id, Value::Kind kind) const;

    std::map<std::string, Value> values;
};

// A message between a plug-in's component and controller, created for the
// plug-in through the host context.
class HostMessage final : public Steinberg::Vst::IMessage, public RefCounted
{
public:
    HostMessage();
    ~HostMessage() override;

    Steinberg::FIDString PLUGIN_API getMessageID() override;
    void PLUGIN_API setMessageID (Steinberg::FIDString id) override;
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return retainReference(); }
    Steinberg::uint32 PLUGIN_API release() override { return dropReference(); }

private:
    std::string messageId;
    bool hasId = false;
    Steinberg::IPtr<HostAttributeList> attributes;
};
} // namespace BrimzaPlugTorvix
