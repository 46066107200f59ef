#pragma once

#include <pluginterfaces/base/funknown.h>

#include <atomic>

namespace BrimzaPlugTorvix
{
// Reference count of the host's own VST3 objects: it starts at one (the
// creator's reference) and the object deletes itself when the last one goes.
class RefCounted
{
public:
    virtual ~RefCounted() = default;

protected:
    Steinberg::uint32 retainReference() noexcept { return ++references; }

    Steinberg::uint32 dropReference() noexcept
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<Steinberg::uint32> references { 1 };
};

// One step of a queryInterface: when iid names Interface, hands out self as
// that interface (reached through Via when Interface is ambiguous, as FUnknown
// is for an object with several interfaces) with a new reference.
template <typename Interface, typename Via = Interface, typename Self>
bool answerInterface (const Steinberg::TUID iid, Self* self, void** obj)
{
    if (! Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid))
        return false;

    self->addRef();
    *obj = static_cast<Interface*> (static_cast<Via*> (self));
    return true;
}

inline Steinberg::tresult noInterface (void** obj)
{
    *obj = nullptr;
    return Steinberg::kNoInterface;
}
} // namespace BrimzaPlugTorvix
