#include "fxrack/vst3/Vst3HostMessage.h"

#include <algorithm>
#include <cstring>

namespace BrimzaPlugTorvix
{
using namespace Steinberg;

const HostAttributeList::Value* HostAttributeList::find (AttrID id, Value::Kind kind) const
{
    if (id == nullptr)
        return nullptr;
    const auto it = values.find (id);
    if (it == values.end() || it->second.kind != kind)
        return nullptr;
    return &it->second;
}

tresult PLUGIN_API HostAttributeList::setInt (AttrID id, int64 value)
{
    if (id == nullptr)
        return kInvalidArgument;
    auto& v = values[id] = {};
    v.kind = Value::Kind::integer;
    v.integer = value;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getInt (AttrID id, int64& value)
{
    const auto* v = find (id, Value::Kind::integer);
    if (v == nullptr)
        return kResultFalse;
    value = v->integer;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setFloat (AttrID id, double value)
{
    if (id == nullptr)
        return kInvalidArgument;
    auto& v = values[id] = {};
    v.kind = Value::Kind::floating;
    v.floating = value;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getFloat (AttrID id, double& value)
{
    const auto* v = find (id, Value::Kind::floating);
    if (v == nullptr)
        return kResultFalse;
    value = v->floating;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setString (AttrID id, const Vst::TChar* string)
{
    if (id == nullptr || string == nullptr)
        return kInvalidArgument;
    auto& v = values[id] = {};
    v.kind = Value::Kind::string;
    v.string = std::u16string (reinterpret_cast<const char16_t*> (string));
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes)
{
    const auto* v = find (id, Value::Kind::string);
    if (v == nullptr || string == nullptr)
        return kResultFalse;

    const auto capacity = sizeInBytes / sizeof (Vst::TChar);
    if (capacity == 0)
        return kResultFalse;

    const auto count = std::min<size_t> (v->string.size(), capacity - 1);
    std::memcpy (string, v->string.data(), count * sizeof (Vst::TChar));
    string[count] = 0;
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::setBinary (AttrID id, const void* data, uint32 sizeInBytes)
{
    if (id == nullptr || (data == nullptr && sizeInBytes > 0))
        return kInvalidArgument;
    auto& v = values[id] = {};
    v.kind = Value::Kind::binary;
    const auto* bytes = static_cast<const char*> (data);
    v.binary.assign (bytes, bytes + sizeInBytes);
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::getBinary (AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto* v = find (id, Value::Kind::binary);
    if (v == nullptr)
        return kResultFalse;
    data = v->binary.data();
    sizeInBytes = (uint32) v->binary.size();
    return kResultTrue;
}

tresult PLUGIN_API HostAttributeList::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IAttributeList> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}

HostMessage::HostMessage() = default;
HostMessage::~HostMessage() = default;

FIDString PLUGIN_API HostMessage::getMessageID()
{
    return hasId ? messageId.c_str() : nullptr;
}

void PLUGIN_API HostMessage::setMessageID (FIDString id)
{
    hasId = id != nullptr;
    messageId = hasId ? id : "";
}

Vst::IAttributeList* PLUGIN_API HostMessage::getAttributes()
{
    if (attributes == nullptr)
        attributes = owned (new HostAttributeList());
    return attributes.get();
}

tresult PLUGIN_API HostMessage::queryInterface (const TUID iid, void** obj)
{
    if (answerInterface<FUnknown> (iid, this, obj) || answerInterface<Vst::IMessage> (iid, this, obj))
        return kResultOk;
    return noInterface (obj);
}
} // namespace BrimzaPlugTorvix
